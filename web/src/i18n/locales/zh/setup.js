// Texts of the setup wizard.
export default {
  'setup.apikey_required': '*必填',
  'setup.finish': '开始使用',
  'setup.finish_done': '完成设置',
  'setup.name_placeholder': '给你的助手起个名字',
  'setup.next': '下一步',
  'setup.persona_hint': '描述助手的性格与说话风格（可选）',
  'setup.prev': '上一步',
  'setup.save_failed': '设置保存失败: {0}',
  'setup.saving': '保存中...',
  'setup.step_assistant': 'AI 助手',
  'setup.step_brain': 'AI 大脑',
  'setup.step_cloud': '企业端',
  'setup.step_remote': '远程操控',
  'setup.subtitle': '只需几步即可完成配置',
  'setup.welcome': '欢迎使用 Kestrine',
};
