// One module per area of the interface; an area adds its file and one line here.
import shell from './shell.js';
import conversation from './conversation.js';
import settings from './settings.js';
import settingsPages from './settings-pages.js';
import setup from './setup.js';
import feedback from './feedback.js';
import sidebar from './sidebar.js';
import cloud from './cloud.js';
import agent from './agent.js';
import plan from './plan.js';
import runctl from './runctl.js';
import approval from './approval.js';
import composer from './composer.js';
import memory from './memory.js';
import voice from './voice.js';
import plugins from './plugins.js';
import scheduler from './scheduler.js';
import workspace from './workspace.js';
import canvas from './canvas.js';
import general from './general.js';
import browser from './browser.js';
import integrations from './integrations.js';
import update from './update.js';

export default {
  ...shell,
  ...conversation,
  ...settings,
  ...settingsPages,
  ...setup,
  ...feedback,
  ...sidebar,
  ...cloud,
  ...agent,
  ...plan,
  ...runctl,
  ...approval,
  ...composer,
  ...memory,
  ...voice,
  ...plugins,
  ...scheduler,
  ...workspace,
  ...canvas,
  ...general,
  ...browser,
  ...integrations,
  ...update,
};
