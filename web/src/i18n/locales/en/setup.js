// Texts of the setup wizard.
export default {
  'setup.apikey_required': '* Required',
  'setup.finish': 'Get Started',
  'setup.finish_done': 'Setup Complete',
  'setup.name_placeholder': 'Name your assistant',
  'setup.next': 'Next',
  'setup.persona_hint': 'Describe the assistant\'s personality and tone (optional)',
  'setup.prev': 'Previous',
  'setup.save_failed': 'Setup save failed: {0}',
  'setup.saving': 'Saving...',
  'setup.step_assistant': 'AI Assistant',
  'setup.step_brain': 'AI Brain',
  'setup.step_cloud': 'Enterprise',
  'setup.step_remote': 'Remote Control',
  'setup.subtitle': 'Just a few steps to get set up',
  'setup.welcome': 'Welcome to Kestrine',
};
