// 浏览器面板的文字。
export default {
  'browser.launch_failed': '调试浏览器未能启动',
  'browser.address_placeholder': '输入网址',
  'browser.back': '后退',
  'browser.forward': '前进',
  'browser.reload': '刷新',
};
