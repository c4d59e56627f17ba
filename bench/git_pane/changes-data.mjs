// The replies the changes-pane benches answer with: a long unified diff and a status.

export function diffText(bytes) {
  const parts = ['diff --git a/src/big.js b/src/big.js\nindex 1111111..2222222 100644\n--- a/src/big.js\n+++ b/src/big.js\n'];
  let size = parts[0].length;
  for (let hunk = 0; size < bytes; hunk += 1) {
    const start = hunk * 40 + 1;
    const lines = [`@@ -${start},12 +${start},13 @@ function block${hunk}() {`];
    for (let line = 0; line < 12; line += 1) {
      const prefix = line % 4 === 1 ? '-' : line % 4 === 2 ? '+' : ' ';
      lines.push(`${prefix}  const value${line} = compute(${hunk}, ${line}); // keeps the line long enough`);
    }
    lines.push('+  return value0 + value1;');
    const text = `${lines.join('\n')}\n`;
    parts.push(text);
    size += text.length;
  }
  return parts.join('').slice(0, bytes);
}

export const stats = (additions, deletions) => ({ additions, deletions, binary: false });

export function statusReply(entries) {
  return {
    root: '/bench/repo', branch: 'main', head_branch: 'main', upstream: null, ahead: 0, behind: 0, remotes: [],
    entries, stats: stats(entries.length, 0),
  };
}

export const fileEntry = (path, lineStats = stats(3, 1)) => ({
  path, original_path: null, index: ' ', worktree: 'M', stats: lineStats, staged_stats: null, unstaged_stats: lineStats,
});
