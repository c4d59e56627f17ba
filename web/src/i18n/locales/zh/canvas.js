// Texts of the design canvas window.
export default {
  'canvas.btn_annotate': '✏ 框选',
  'canvas.empty_sub': '拖入图片或使用左侧工具开始创作<br>选中元素后可发送给 Agent',
  'canvas.insert_failed': '插入画布失败',
  'canvas.not_ready': '画布未就绪',
  'canvas.window_title': '设计画布',
  'canvas.add_text': 'T 文字',
  'canvas.prompt_placeholder': '描述要生成或修改的内容',
  'canvas.send_prompt': '发送给 Agent',
  'canvas.text_placeholder': '文字',
};
