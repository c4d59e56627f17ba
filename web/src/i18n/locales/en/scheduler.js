// Texts of the scheduler page.
export default {
  'scheduler.pause': 'Pause',
  'scheduler.title': 'Scheduled Tasks',
  'scheduler.waiting_count_title': '{0} scheduled task(s) waiting to run',
};
