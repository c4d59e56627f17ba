// Texts of the design canvas window.
export default {
  'canvas.btn_annotate': '✏ Box',
  'canvas.empty_sub': 'Drop images or use the tools on the left to start<br>Select elements to send them to the Agent',
  'canvas.insert_failed': 'Could not insert into the canvas',
  'canvas.not_ready': 'Canvas is not ready',
  'canvas.window_title': 'Design Canvas',
  'canvas.add_text': 'T Text',
  'canvas.prompt_placeholder': 'Describe what to generate or change',
  'canvas.send_prompt': 'Send to Agent',
  'canvas.text_placeholder': 'Text',
};
