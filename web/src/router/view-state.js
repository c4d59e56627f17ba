// Opening any other conversation leaves the router conversation: the composer returns and
// the binding prompt goes.
export function leaveRouterConversation(state, mainArea) {
  state.routerActive = false;
  document.body.classList.remove('router-active');
  mainArea?.setChatParts({ composer: true, bindArea: false });
}
