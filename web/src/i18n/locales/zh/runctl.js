// Texts of the run controls: plan and goal actions.
export default {
  'plan.cancel': '取消计划',
  'goal.resume': '继续',
  'goal.cancel': '取消',
  'goal.dismiss': '关闭',
  'goal.view_report': '查看报告',
};
