// Texts of the run controls: plan and goal actions.
export default {
  'plan.cancel': 'Cancel plan',
  'goal.resume': 'Resume',
  'goal.cancel': 'Cancel',
  'goal.dismiss': 'Dismiss',
  'goal.view_report': 'View report',
};
