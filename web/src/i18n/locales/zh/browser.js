// 浏览器面板的文字。
export default {
  'browser.address_placeholder': '输入网址',
  'browser.back': '后退',
  'browser.forward': '前进',
  'browser.reload': '刷新',
};
