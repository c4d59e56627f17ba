import { startMainWindow } from '../main/bootstrap.js';

startMainWindow();
