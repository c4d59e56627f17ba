// Texts of shared words, status line texts and the debug panel.
export default {
  'common.error': '错误',
  'common.save_config': '保存配置',
  'common.save_success': '保存成功',
  'common.test_connection': '测试连接',
  'common.unknown_error': '未知错误',
  'status.llm_unavailable': '模型服务不可用',
  'status.recognizing': '识别中...',
  'status.stats': '+{0} −{1}',
  'misc.delete_session': '归档会话',
  'debug.clear': '清空日志',
  'debug.log_lines': '条日志',
};
