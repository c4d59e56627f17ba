// Turns a tool call (name and arguments) into an icon, a translated label, a redacted
// command line and a short result summary.

import { t } from '../i18n/index.js';
import { toGatewayError } from '../gateway/errors.js';
import { formatFileSize } from '../util/format.js';

const text = (value) => (value === undefined || value === null ? '' : String(value));
const keyed = (key, value) => `${t(key)}: ${text(value)}`;

function cut(value, keep, limit) {
  const chars = Array.from(text(value));
  return chars.length > limit ? `${chars.slice(0, keep).join('')}...` : chars.join('');
}

function hostOf(url) {
  const rest = text(url).replace(/^https?:\/\//i, '');
  return rest.split('/')[0] || text(url);
}

function shortName(path) {
  const value = text(path);
  const last = value.split(/[\\/]/).pop() || value;
  return cut(last, 27, 30);
}

function extensionOf(path) {
  const last = text(path).split(/[\\/]/).pop();
  const dot = last.lastIndexOf('.');
  return (dot >= 0 ? last.slice(dot + 1) : last).toLowerCase();
}

const display = (icon, label) => ({ icon, text: label });

function windowsDisplay(action, sub, args) {
  const windowTitle = text(args.windowTitle);
  switch (action) {
    case 'system': return display('💻', t('tool.system_info'));
    case 'clipboard': return display('📋', t(sub === 'write' ? 'tool.clipboard_write' : 'tool.clipboard_read'));
    case 'notification': return display('🔔', keyed('tool.send_notification', args.title));
    case 'powershell': return display('', t('tool.powershell'));
    case 'window':
      if (sub === 'activate') return display('🪟', keyed('tool.window_activate', windowTitle));
      if (sub === 'list' || sub === 'find') return display('🔍', windowTitle ? keyed('tool.window_find', windowTitle) : t('tool.window_find'));
      if (sub === 'close') return display('', keyed('tool.window_close', windowTitle));
      return display('🪟', keyed('tool.window_op', windowTitle || sub));
    default: return display('🖥', t('tool.system_op'));
  }
}

function filesystemDisplay(action, args) {
  const path = text(args.path ?? args.dir);
  const name = shortName(path);
  switch (action) {
    case 'list': return display('📂', t('tool.browse_folder'));
    case 'read': return display('📖', keyed('tool.read_file', name));
    case 'write': return display('💾', `${t('tool.save_file')}${fileTypeWord(extensionOf(path))}: ${name}`);
    case 'delete': return display('🗑', keyed('tool.delete_file', name));
    case 'exists':
    case 'info': return display('🔍', keyed('tool.check_file', name));
    case 'mkdir': return display('📁', t('tool.create_folder'));
    case 'copy': return display('📄', keyed('tool.copy_file', name));
    case 'move': return display('📄', keyed('tool.move_file', name));
    default: return display('📄', `${t('tool.file_op')}(${action}): ${name}`);
  }
}

function processDisplay(action, args) {
  switch (action) {
    case 'run':
    case 'shell': return display('⚙️', commandLabel(args.command ?? args.name));
    case 'spawn': return display('⚙️', t('tool.spawn_process'));
    case 'list': return display('📋', t('tool.list_processes'));
    case 'kill': return display('', t('tool.kill_process'));
    default: return display('⚙️', t('tool.execute_op'));
  }
}

const browserActions = {
  screenshot: ['📸', 'tool.screenshot_web'], click: ['👆', 'tool.click_element'], type: ['⌨️', 'tool.type_content'],
  content: ['📃', 'tool.get_content'], snapshot: ['📃', 'tool.analyze_structure'], evaluate: ['💻', 'tool.execute_script'],
  scroll: ['📜', 'tool.scroll_page'], wait: ['', 'tool.wait_page'],
};

function browserDisplay(action, args) {
  if (action === 'navigate') return display('🌐', keyed('tool.open_web', hostOf(args.url)));
  const known = browserActions[action];
  return known ? display(known[0], t(known[1])) : display('🌐', keyed('tool.browser_op', action));
}

function desktopDisplay(action) {
  if (action === 'screen' || action === 'capture') return display('📸', t('tool.screenshot_screen'));
  if (action === 'keyboard') return display('⌨️', t('tool.keyboard_input'));
  if (action === 'mouse') return display('🖱', t('tool.mouse_op'));
  if (action === 'window') return display('🪟', t('tool.window_op'));
  return display('🖥', t('tool.desktop_op'));
}

const schedulerActions = {
  create: ['📅', 'tool.create_task'], list: ['📋', 'tool.list_tasks'], delete: ['🗑', 'tool.delete_task'], update: ['✏️', 'tool.update_task'],
};

function sessionsSpawnDisplay(args) {
  if (args.batch) return display('🚀', t('tool.parallel_subtasks', Array.isArray(args.batch) ? args.batch.length : 0));
  const agent = args.agentId ? ` ${text(args.agentId)}` : '';
  return display('🚀', `${t('tool.dispatch_subtask')}${agent}: ${cut(args.task, 22, 25)}`);
}

function sessionsSendDisplay(action) {
  if (action === 'status') return display('📊', t('tool.query_subtask'));
  if (action === 'waitAll') return display('', t('tool.wait_subtasks'));
  if (action === 'send') return display('💬', t('tool.send_to_subtask'));
  return display('📡', keyed('tool.collab_comm', action));
}

export function toolDisplay(tool, args) {
  const values = args && typeof args === 'object' ? args : {};
  const action = text(values.action);
  const sub = text(values.subAction);
  switch (tool) {
    case 'windows': return windowsDisplay(action, sub, values);
    case 'filesystem': return filesystemDisplay(action, values);
    case 'process': return processDisplay(action, values);
    case 'opencode': return display('⚙️', action === 'run' ? commandLabel(values.command) : t('tool.execute_code'));
    case 'spawn': return display('🔀', keyed('tool.subtask', cut(values.task, 27, 30)));
    case 'browser': return browserDisplay(action, values);
    case 'desktop': return desktopDisplay(action);
    case 'scheduler': {
      const known = schedulerActions[action] ?? ['📅', 'tool.manage_tasks'];
      return display(known[0], t(known[1]));
    }
    case 'web_search': return display('🔍', keyed('tool.search', cut(values.query, 40, 40)));
    case 'web_fetch': return display('📥', keyed('tool.fetch_web', hostOf(values.url)));
    case 'sessions_spawn': return sessionsSpawnDisplay(values);
    case 'sessions_send': return sessionsSendDisplay(action);
    default: return display('⚙️', `${t('tool.default_op')}: ${text(tool)}${action ? ` / ${action}` : ''}`);
  }
}

const shellTools = new Set(['shell', 'terminal', 'powershell', 'cmd', 'bash', 'exec', 'exec_command', 'shell_command']);
const firstGiven = (...values) => values.find((value) => value !== undefined && value !== null);

export function toolCommandText(tool, args) {
  const values = args && typeof args === 'object' ? args : {};
  const action = text(values.action).toLowerCase();
  let command;
  if (tool === 'windows' && action === 'powershell') command = firstGiven(values.script, values.command);
  else if (tool === 'process' && (action === 'run' || action === 'shell')) command = firstGiven(values.command, values.name);
  else if (tool === 'opencode' && action === 'run') command = values.command;
  else if (shellTools.has(tool)) command = firstGiven(values.command, values.cmd, values.script, values.name);
  return redactCommandText(command);
}

const secretPart = '(?:api_key|api-key|apikey|token|password|passwd|pwd|passcode|secret|authorization|cookie)';
const secretName = `[A-Za-z0-9]*(?:[_-][A-Za-z0-9]+)*`;
const redactionRules = [
  [/\b(Bearer\s+)(?!\[REDACTED\])[^\s"';]+/gi, '$1[REDACTED]'],
  [/(\b(?:proxy-authorization|authorization|set-cookie|cookie)\s*:\s*)[^"'\r\n]+/gi, '$1[REDACTED]'],
  [new RegExp(`((?<![A-Za-z0-9_$-])(?:\\$env:)?(?:${secretName}[_-])?${secretPart}(?:[_-]${secretName})?["']?\\s*[=:]\\s*)("(?:[^"\\\\]|\\\\.)*"|'[^']*'|[^\\s;,"']+)`, 'gi'), '$1[REDACTED]'],
  [new RegExp(`((?:^|\\s)--?(?:${secretName}[_-])?${secretPart}(?:[_-]${secretName})?(?:\\s+|=))("(?:[^"\\\\]|\\\\.)*"|'[^']*'|[^\\s;"']+)`, 'gi'), '$1[REDACTED]'],
  [/((?:^|\s)(?:-b|-u|--cookie|--user|--proxy-user)(?:\s+|=))("(?:[^"\\]|\\.)*"|'[^']*'|[^\s;"']+)/gi, '$1[REDACTED]'],
  // The password of "scheme://user:password@host".
  [/(\b[a-z][a-z0-9+.-]*:\/\/[^\s:/@]+:)[^\s@/]+@/gi, '$1[REDACTED]@'],
];

export function redactCommandText(value) {
  let result = text(value);
  if (result === '') return result;
  for (const [pattern, replacement] of redactionRules) result = result.replace(pattern, replacement);
  result = result.replace(/[\r\n\t]+/g, ' ').replace(/\s+/g, ' ').trim();
  const chars = Array.from(result);
  return chars.length > 600 ? `${chars.slice(0, 599).join('')}…` : result;
}

const pythonInlineRules = [
  [/pptx|Presentation/i, 'cmd.gen_ppt'],
  [/openpyxl|xlsxwriter|Workbook/i, 'cmd.gen_excel'],
  [/docx|Document/i, 'cmd.gen_word'],
  [/matplotlib|plotly|seaborn|chart/i, 'cmd.gen_chart'],
  [/PIL|Pillow|cv2|opencv/i, 'cmd.process_image'],
  [/requests|urllib|httpx|aiohttp/i, 'cmd.fetch_data'],
  [/pandas|numpy|scipy/i, 'cmd.data_processing'],
  [/pdf|reportlab|fpdf/i, 'cmd.gen_pdf'],
  [/selenium|playwright/i, 'cmd.automate_browser'],
  [/smtp|email/i, 'cmd.send_email'],
  [/sqlite|mysql|postgres/i, 'cmd.database_op'],
];

function pythonInlineLabel(command) {
  for (const [pattern, key] of pythonInlineRules) if (pattern.test(command)) return t(key);
  return t('cmd.run_python');
}

function packageManagerLabel(command) {
  if (/install/i.test(command)) return t('cmd.npm_install');
  if (/run\s+build/i.test(command)) return t('cmd.npm_build');
  if (/run\s+dev/i.test(command)) return t('cmd.npm_dev');
  if (/run\s+test/i.test(command)) return t('cmd.npm_test');
  return t('cmd.npm_cmd');
}

function gitLabel(command) {
  for (const verb of ['clone', 'pull', 'push', 'commit', 'status']) {
    if (new RegExp(verb, 'i').test(command)) return t(`cmd.git_${verb}`);
  }
  return t('cmd.git_op');
}

const fileCommands = [
  [/^(?:mkdir|md)\s/i, 'cmd.mkdir'], [/^(?:rmdir|rd)\s/i, 'cmd.rmdir'], [/^(?:del|rm)\s/i, 'cmd.del'],
  [/^(?:copy|cp|xcopy)\s/i, 'cmd.copy'], [/^(?:move|mv)\s/i, 'cmd.move'], [/^(?:dir|ls)\s/i, 'cmd.dir'],
  [/^(?:type|cat)\s/i, 'cmd.cat'], [/^(?:curl|wget)\s/i, 'cmd.download'], [/^chcp\s/i, 'cmd.chcp'],
];

export function commandLabel(command) {
  const value = text(command);
  const install = /^(?:pip3?|conda)\s+install\s*([^\s-]*)/i.exec(value);
  if (install) return install[1] ? keyed('cmd.install_dep', install[1]) : t('cmd.install_dep');
  if (/^python[23]?\s+-c\s/i.test(value)) return pythonInlineLabel(value);
  const script = /^python[23]?\s+(\S+\.py)\b/i.exec(value);
  if (script) return keyed('cmd.run_script', script[1].split(/[\\/]/).pop());
  if (/^node\s/i.test(value)) return t('cmd.run_node');
  if (/^(?:npm|pnpm|yarn)\s/i.test(value)) return packageManagerLabel(value);
  if (/^git\s/i.test(value)) return gitLabel(value);
  for (const [pattern, key] of fileCommands) if (pattern.test(value)) return t(key);
  return keyed('cmd.execute', cut(value.trim(), 57, 60));
}

const fileTypes = {
  script: ['py', 'js', 'ts', 'sh', 'bat'], ppt: ['pptx', 'ppt'], excel: ['xlsx', 'xls'], table: ['csv'],
  word: ['docx', 'doc'], pdf: ['pdf'], image: ['png', 'jpg', 'jpeg', 'gif', 'svg', 'webp'],
  video: ['mp4', 'webm', 'avi', 'mov'], audio: ['mp3', 'wav'], archive: ['zip', 'rar', '7z'],
  webpage: ['html'], stylesheet: ['css'], config: ['json', 'yaml', 'yml', 'toml'], document: ['md'], text: ['txt'],
};
const fileTypeByExt = new Map(Object.entries(fileTypes).flatMap(([word, exts]) => exts.map((ext) => [ext, word])));

export function fileTypeWord(ext) {
  return t(`filetype.${fileTypeByExt.get(text(ext).toLowerCase()) ?? 'file'}`);
}

// An error object says what went wrong in its message (or error, reason) field, else as JSON.
const errorSummary = (error) => (typeof error === 'object' ? toGatewayError(error).message : text(error));

const kilo = (length) => `${(length / 1000).toFixed(1)}K`;

export function toolResultSummary(tool, args, result) {
  if (!result || typeof result !== 'object') return '';
  if (result.error) return Array.from(errorSummary(result.error)).slice(0, 60).join('');
  const action = text(args?.action);
  switch (tool) {
    case 'filesystem': {
      if (action === 'write' && result.success !== false) {
        const size = result.size ?? result.bytesWritten;
        return size === undefined || size === null ? '' : formatFileSize(size);
      }
      if (action === 'read' && typeof result.content === 'string') return kilo(result.content.length);
      return '';
    }
    case 'web_search': return Array.isArray(result.results) ? `${result.results.length} results` : '';
    case 'web_fetch': {
      const body = result.content ?? result.text;
      return typeof body === 'string' ? kilo(body.length) : '';
    }
    case 'process':
    case 'opencode': {
      const code = result.exitCode ?? result.code;
      if (code !== undefined && code !== null && code !== 0) return `exit ${code}`;
      return result.pid !== undefined && result.pid !== null ? `PID: ${result.pid}` : '';
    }
    case 'browser': return action === 'navigate' && result.title ? Array.from(text(result.title)).slice(0, 30).join('') : '';
    case 'spawn': return result.output ? cut(result.output, 40, 40) : '';
    default: return '';
  }
}
