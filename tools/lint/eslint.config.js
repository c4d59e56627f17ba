// ESLint over the pages, their tests, the stand-in gateway, the browser tests, the test kit and
// the benches.
// Run from the repository root (scripts/lint), which is the base of the patterns below.
import js from '@eslint/js';
import globals from 'globals';

export default [
  { ignores: ['**/node_modules/', '**/dist/'] },
  js.configs.recommended,
  {
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    rules: {
      'no-unused-vars': ['error', { vars: 'all', args: 'after-used', caughtErrors: 'all', ignoreRestSiblings: true }],
      'no-implicit-globals': 'error',
    },
  },
  { files: ['web/src/**'], languageOptions: { globals: globals.browser } },
  { files: ['web/test/**'], languageOptions: { globals: { ...globals.browser, ...globals.node } } },
  { files: ['gateway/**', 'tools/texts/**', 'tests/kit/**'], languageOptions: { globals: globals.node } },
  // Browser tests and benches hand functions to the page, so both sets of names occur there.
  { files: ['tests/e2e/**', 'bench/**'], languageOptions: { globals: { ...globals.node, ...globals.browser } } },
];
