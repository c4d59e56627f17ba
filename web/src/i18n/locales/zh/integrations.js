// 插件中心本地集成的文字。
export default {
  'connections.chrome_copy': '复制路径',
  'connections.chrome_desc': '在 Google Chrome 中为 Agent 录制和回放浏览器操作',
  'connections.chrome_name': 'Chrome 扩展',
  'connections.chrome_open_folder': '打开文件夹',
  'connections.chrome_open_settings': '打开 Chrome 扩展页',
  'connections.excel_desc': '让 Agent 读取和编辑 Excel 中打开的工作簿',
  'connections.excel_name': 'Excel 插件',
  'connections.install_failed': '安装失败：{0}',
  'connections.ppt_desc': '让 Agent 在 PowerPoint 中生成和编辑幻灯片',
  'connections.ppt_name': 'PowerPoint 插件',
  'connections.remove_confirm': '确定移除{0}吗？',
  'connections.remove_failed': '移除失败：{0}',
  'connections.word_desc': '让 Agent 撰写和修改 Word 中打开的文档',
};
