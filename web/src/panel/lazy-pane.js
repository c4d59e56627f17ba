// A pane kind whose module loads when its first pane is mounted, so that a large library
// (the terminal's emulator) is not part of the page's start. Calls made while it loads are
// replayed in order once it has arrived.

export function lazyPaneProvider(descriptor, loadProvider) {
  let provider = null;
  let loading = null;
  const waiting = [];

  function load() {
    loading ??= Promise.resolve().then(loadProvider).then((loaded) => {
      provider = loaded;
      for (const call of waiting.splice(0)) call(provider);
    }, (error) => {
      waiting.length = 0;
      loading = null;
      console.error(`[Panel] Could not load the ${descriptor.kind} pane:`, error);
    });
    return loading;
  }

  function withProvider(call) {
    if (provider) return call(provider);
    waiting.push(call);
    load();
    return undefined;
  }

  return {
    ...descriptor,
    title: (pane) => provider?.title?.(pane),
    mount: (body, pane) => withProvider((loaded) => loaded.mount(body, pane)),
    unmount: (body, pane, reason) => withProvider((loaded) => loaded.unmount?.(body, pane, reason)),
    onVisibilityChange: (visible, pane) => withProvider((loaded) => loaded.onVisibilityChange?.(visible, pane)),
  };
}
