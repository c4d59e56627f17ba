// The follow-up queue strip above the composer.

import './queue.css';
import { FollowUpQueueStrip } from './queue-strip.js';

export function mountQueueStrip(root, deps) {
  return new FollowUpQueueStrip(root, deps);
}
