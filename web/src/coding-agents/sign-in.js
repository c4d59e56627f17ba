// The command a person runs to sign a coding-agent tool in; the settings page and the sidebar
// both copy it. Antigravity is started through its installed path under PowerShell on
// Windows and by its name elsewhere.

const WINDOWS_AGY_SIGN_IN = '& "$env:LOCALAPPDATA\\agy\\bin\\agy.exe"';

const isWindows = (platform) => /^win/i.test(String(platform ?? ''));

// The sign-in command of a driver, or null for a tool that signs in some other way.
export function signInCommand(driverId, platform = globalThis.navigator?.platform) {
  if (driverId === 'agy') return isWindows(platform) ? WINDOWS_AGY_SIGN_IN : 'agy';
  if (driverId === 'claude') return 'claude';
  return null;
}
