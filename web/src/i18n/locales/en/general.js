// Texts of shared words, status line texts and the debug panel.
export default {
  'common.error': 'Error',
  'common.save_config': 'Save Configuration',
  'common.save_success': 'Saved successfully',
  'common.test_connection': 'Test Connection',
  'common.unknown_error': 'Unknown error',
  'status.llm_unavailable': 'Model service unavailable',
  'status.recognizing': 'Recognizing...',
  'status.stats': '+{0} −{1}',
  'misc.delete_session': 'Archive conversation',
  'debug.clear': 'Clear logs',
  'debug.log_lines': 'log lines',
};
