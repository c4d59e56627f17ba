// The artifacts pane: what the agent produced in the open conversation.

import './artifacts.css';

export { addArtifact, artifactsPaneHooks, clearArtifacts, loadSessionArtifacts } from './artifacts.js';
export { addedArtifactPaths, extractArtifacts } from './extract.js';
export { handleGatewayProgress, startArtifactTracking } from './tracking.js';
