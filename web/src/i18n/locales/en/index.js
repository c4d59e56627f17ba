// One module per area of the interface; an area adds its file and one line here.
import shell from './shell.js';
import conversation from './conversation.js';

export default {
  ...shell,
  ...conversation,
};
