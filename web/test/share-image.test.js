// Sharing as an image: only the list's own user and assistant messages can be ticked.
import { beforeEach, describe, expect, it } from 'vitest';
import { enterShareSelection, exitShareSelection } from '../src/share/share-image.js';

describe('share selection', () => {
  beforeEach(() => {
    document.body.innerHTML = `<div id="messages">
      <div class="message user" data-message-id="u1"><div class="message-bubble">Question</div></div>
      <section class="agent-activity"><div class="agent-activity-item category-guidance"><div class="message user"><div class="message-bubble">Steer</div></div></div></section>
      <div class="progress-card">working</div>
      <div class="message assistant" data-message-id="a1"><div class="message-bubble">Answer</div></div>
      <div id="typing-indicator" class="typing-container"></div>
    </div>`;
  });

  it('offers the user and assistant messages of the list, not those inside activity sections', () => {
    enterShareSelection();
    const offered = [...document.querySelectorAll('.share-selectable')].map((node) => node.dataset.messageId ?? node.id);
    expect(offered).toEqual(['u1', 'a1']);
    exitShareSelection();
  });
});
