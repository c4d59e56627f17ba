// Browser and desktop tests reach into a page through hooks that exist only while the test
// switch is on: "kestrine-test-hooks" stored as "1" in the page's local storage.

export function testHooksEnabled() {
  try {
    return localStorage.getItem('kestrine-test-hooks') === '1';
  } catch {
    return false;
  }
}

// Publishes window.__kestrine<Name> for every entry of hooks (name -> what the tests call).
export function installTestHooks(hooks) {
  if (!testHooksEnabled()) return;
  for (const [name, hook] of Object.entries(hooks)) window[`__kestrine${name}`] = hook;
}
