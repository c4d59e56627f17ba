// Texts of the browser pane.
export default {
  'browser.launch_failed': 'The debug browser did not start',
  'browser.address_placeholder': 'Enter an address',
  'browser.back': 'Back',
  'browser.forward': 'Forward',
  'browser.reload': 'Reload',
};
