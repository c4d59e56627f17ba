// The feedback form's attachment limits and payload.
import { describe, expect, it } from 'vitest';
import { admitFiles, contentTypeOf, feedbackPayload, sizeText } from '../src/feedback/payload.js';

const MiB = 1024 * 1024;

describe('feedback form rules', () => {
  it('admits six of eight files and skips a too large one without stopping', () => {
    const eight = Array.from({ length: 8 }, (_, index) => ({ name: `f${index}`, size: 10 }));
    const many = admitFiles(0, eight);
    expect(many.admitted.map((file) => file.name)).toEqual(['f0', 'f1', 'f2', 'f3', 'f4', 'f5']);
    expect(many.errors).toEqual([{ key: 'feedback.err_too_many_files' }]);
    const mixed = admitFiles(0, [{ name: 'a', size: 1 }, { name: 'big', size: 12 * MiB }, { name: 'b', size: 10 * MiB }, { name: 'c', size: 1 }]);
    expect(mixed.admitted.map((file) => file.name)).toEqual(['a', 'b', 'c']);
    expect(mixed.errors).toEqual([{ key: 'feedback.err_file_too_large', name: 'big' }]);
    expect(admitFiles(6, [{ name: 'x', size: 1 }]).admitted).toEqual([]);
  });

  it('skips what the host says is no regular file, whose size of 0 says nothing', () => {
    const picked = admitFiles(0, [{ name: 'zero', size: 0, isFile: false }, { name: 'a', size: 1, isFile: true }, { name: 'picked', size: 1 }]);
    expect(picked.admitted.map((file) => file.name)).toEqual(['a', 'picked']);
    expect(picked.errors).toEqual([{ key: 'feedback.err_not_a_file', name: 'zero' }]);
  });

  it('leaves out an absent account, contact and version, and names the system', () => {
    expect(feedbackPayload({ type: 'bug_report', title: ' T ', content: ' C ', contact: '  ', platform: 'Linux x86_64', version: null, account: '' }))
      .toEqual({ feedback_type: 'bug_report', title: 'T', content: 'C', source: 'kestrine-desktop', client_platform: 'desktop', client_os: 'linux' });
    const full = feedbackPayload({ type: 'feature_request', title: 'T', content: 'C', contact: 'me@x', platform: 'MacIntel', version: '1.0', account: 'ann' });
    expect(Object.keys(full)).toEqual(['feedback_type', 'title', 'content', 'source', 'client_platform', 'client_os', 'app_version', 'corvane_account', 'contact']);
    expect(full.client_os).toBe('macos');
    expect(feedbackPayload({ platform: 'Win32' }).client_os).toBe('windows');
  });

  it('types files by extension and shows sizes in MB', () => {
    expect(['a.PNG', 'b.jpeg', 'c.log', 'd.tar.gz', 'noext'].map(contentTypeOf))
      .toEqual(['image/png', 'image/jpeg', 'text/plain', 'application/octet-stream', 'application/octet-stream']);
    expect(sizeText(1.25 * MiB)).toBe('(1.3MB)');
  });
});
