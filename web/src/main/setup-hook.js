// The first-run wizard registers how it is opened; start-up waits for it when the
// gateway asks for setup.
let openWizard = null;

export function registerSetupWizard(open) {
  openWizard = open;
}

export async function runSetupWizard(client) {
  if (!openWizard) {
    console.warn('[Init] The gateway asks for setup, but no setup wizard is available');
    return;
  }
  await openWizard(client);
}
