// Texts of the local integrations of the plug-in hub.
export default {
  'connections.chrome_copy': 'Copy path',
  'connections.chrome_desc': 'Record and replay browser actions for the Agent in Google Chrome',
  'connections.chrome_name': 'Chrome Extension',
  'connections.chrome_open_folder': 'Open folder',
  'connections.chrome_open_settings': 'Open Chrome extensions',
  'connections.excel_desc': 'Let the Agent read and edit the open workbook in Excel',
  'connections.excel_name': 'Excel Add-in',
  'connections.install_failed': 'Installation failed: {0}',
  'connections.ppt_desc': 'Let the Agent build and edit slides in PowerPoint',
  'connections.ppt_name': 'PowerPoint Add-in',
  'connections.remove_confirm': 'Remove {0}?',
  'connections.remove_failed': 'Removal failed: {0}',
  'connections.word_desc': 'Let the Agent write and revise the open document in Word',
};
