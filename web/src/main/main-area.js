// The area beside the sidebar: the chat, or one view over it (settings, plug-in hub,
// scheduler, entity editor). Views register how they show and hide; only this module shows
// or hides the chat's parts (message list, composer, router binding prompt), so closing any
// view gives the chat back as it was.

const CHAT_PARTS = { messages: 'messages-shell', composer: 'input-area', bindArea: 'router-bind-area' };

// root: the document. markNav(name): marks the sidebar's navigation entry (null: none).
export function createMainArea({ root = document, markNav = () => {} } = {}) {
  const views = new Map();
  const chatShownListeners = new Set();
  let current = null;
  // What the open conversation shows besides its messages; the routing view decides both
  // while the router conversation is open.
  const parts = { composer: true, bindArea: false };

  function applyChatParts() {
    const chatShown = current === null;
    const shown = { messages: chatShown, composer: chatShown && parts.composer, bindArea: chatShown && parts.bindArea };
    for (const [part, id] of Object.entries(CHAT_PARTS)) root.getElementById(id)?.classList.toggle('hidden', !shown[part]);
  }

  function open(name, options = {}) {
    const view = views.get(name);
    if (!view) throw new Error(`No view "${name}" in the main area`);
    const previous = current;
    current = name;
    if (previous !== null && previous !== name) views.get(previous).hide();
    applyChatParts();
    if (previous !== name) view.show(options);
    markNav(options.nav !== undefined ? options.nav : view.nav);
  }

  function close(name) {
    if (current === null || (name !== undefined && current !== name)) return;
    const view = views.get(current);
    current = null;
    view.hide();
    applyChatParts();
    markNav(null);
    for (const listener of chatShownListeners) listener();
  }

  // view: { show(options), hide(), nav } — nav is the navigation entry marked while the view
  // is open (null: none); open(name, { nav }) may choose another one for that opening.
  function register(name, view) {
    views.set(name, { nav: null, ...view });
    return {
      open: (options) => open(name, options),
      close: () => close(name),
      toggle: (options) => (current === name ? close(name) : open(name, options)),
      isOpen: () => current === name,
    };
  }

  return {
    register,
    open,
    close,
    // Closes whichever view is open: the chat is shown.
    showChat: () => close(),
    openView: () => current,
    chatShown: () => current === null,
    // composer / bindArea: whether the open conversation shows them; applied at once when the
    // chat is shown, else when the view over it closes.
    setChatParts(changes) {
      for (const key of ['composer', 'bindArea']) if (typeof changes[key] === 'boolean') parts[key] = changes[key];
      applyChatParts();
    },
    chatParts: () => ({ ...parts }),
    // listener() runs after a view closed and gave the chat back; returns its release.
    onChatShown(listener) {
      chatShownListeners.add(listener);
      return () => chatShownListeners.delete(listener);
    },
  };
}
