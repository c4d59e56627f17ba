// Texts of the browser pane.
export default {
  'browser.address_placeholder': 'Enter an address',
  'browser.back': 'Back',
  'browser.forward': 'Forward',
  'browser.reload': 'Reload',
};
