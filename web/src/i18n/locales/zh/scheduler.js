// Texts of the scheduler page.
export default {
  'scheduler.pause': '暂停',
  'scheduler.title': '定时任务',
  'scheduler.waiting_count_title': '{0} 个定时任务等待运行',
};
