// The import card's selection and payload rules.
import { describe, expect, it } from 'vitest';
import { ImportModel } from '../src/imports/selection.js';

const project = (id, fields = {}) => ({ id, name: id, workspace: `/w/${id}`, workspaceExists: true, sessionCount: 2, ...fields });
const preview = (ids, fields) => ({ codexHome: '/h/.codex', includeArchived: true, projects: ids.map((id) => project(id, fields?.[id])), warnings: [] });

describe('import selection', () => {
  it('selects every project of a first scan and keeps a remembered selection on a rescan', () => {
    const model = new ImportModel();
    model.acceptPreview(preview(['a', 'b', 'c', 'd', 'e']));
    expect([...model.selected]).toEqual(['a', 'b', 'c', 'd', 'e']);
    model.selectAll(false);
    model.toggleProject('b', true);
    model.toggleProject('d', true);
    expect(model.summary()).toEqual({ count: 2, sessions: 4 });
    expect(model.selectAllState()).toEqual({ disabled: false, checked: false, mixed: true });
    model.reset();
    model.acceptPreview(preview(['a', 'b', 'c', 'd', 'e']));
    expect([...model.selected]).toEqual(['b', 'd']);
  });

  it('sends the selection in preview order and overrides only non-blank replacements', () => {
    const model = new ImportModel();
    model.acceptPreview(preview(['a', 'b', 'c'], { a: { workspaceExists: false }, b: { workspaceExists: false } }));
    model.toggleProject('c', false);
    model.setOverride('a', '   ');
    expect(model.importPayload()).toEqual({ codexHome: '/h/.codex', includeArchived: true, projectIds: ['a', 'b'] });
    model.setOverride('b', '  /new/b ');
    model.setOverride('c', '/ignored');
    expect(model.importPayload().workspaceOverrides).toEqual({ b: '/new/b' });
  });

  it('typing a folder forgets the remembered selection; switching providers keeps each folder', () => {
    const model = new ImportModel();
    model.typeFolder('/codex-home');
    model.acceptPreview(preview(['a', 'b']));
    model.toggleProject('a', false);
    model.setProvider('claude');
    expect(model.preview).toBeNull();
    expect(model.previewPayload()).toEqual({});
    model.typeFolder(' /claude-home ');
    expect(model.previewPayload()).toEqual({ claudeHome: '/claude-home' });
    model.setProvider('codex');
    expect(model.previewPayload()).toEqual({ codexHome: '/codex-home', includeArchived: true });
    model.typeFolder('/other');
    model.acceptPreview(preview(['a', 'b']));
    expect([...model.selected]).toEqual(['a', 'b']);
  });

  it('drops a scan that a provider change overtook, and blocks import until something is selected', () => {
    const model = new ImportModel();
    const scan = model.begin('scan');
    model.setProvider('claude');
    expect(model.isCurrent(scan)).toBe(false);
    expect(model.busy).toBe(false);
    model.acceptPreview({ claudeHome: '/c', projects: [], warnings: [] });
    expect(model.canImport()).toBe(false);
    expect(model.selectAllState().disabled).toBe(true);
  });
});
