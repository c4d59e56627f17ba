// Private memory of process trees, from /proc/PID/smaps_rollup. Private_Dirty counts what a
// process alone holds; VmRSS would count WebKit's and chromium's shared pages in each of them.

import { readdirSync, readFileSync } from 'node:fs';

const read = (path) => {
  try {
    return readFileSync(path, 'utf8');
  } catch {
    return '';
  }
};

// The parent pid from /proc/PID/stat; the name in parentheses may hold spaces.
const parentOf = (stat) => Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);

export function descendants(root) {
  const children = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const parent = parentOf(read(`/proc/${name}/stat`));
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(Number(name));
  }
  const found = [];
  const frontier = [root];
  while (frontier.length) {
    for (const child of children.get(frontier.pop()) ?? []) {
      found.push(child);
      frontier.push(child);
    }
  }
  return found;
}

export function privateKib(pid) {
  const line = /^Private_Dirty:\s+(\d+) kB$/m.exec(read(`/proc/${pid}/smaps_rollup`));
  return line ? Number(line[1]) : 0;
}

export const processName = (pid) => read(`/proc/${pid}/comm`).trim();

export const commandLine = (pid) => read(`/proc/${pid}/cmdline`).replaceAll('\0', ' ');

// MiB of private memory per group; `groupOf(name, pid)` names a process's group or null to skip it.
export function privateMib(pids, groupOf) {
  const groups = {};
  for (const pid of pids) {
    const group = groupOf(processName(pid), pid);
    if (group) groups[group] = (groups[group] ?? 0) + privateKib(pid) / 1024;
  }
  return groups;
}

// The gateway child and its own children: every process below the application that is neither
// WebKit's nor the application itself.
export function gatewayProcesses(appPid) {
  return descendants(appPid).filter((pid) => {
    const name = processName(pid);
    return name !== 'kestrine' && !name.startsWith('WebKit');
  });
}
