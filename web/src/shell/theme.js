export const THEME_STORAGE_KEY = 'kestrine-theme';

export function storedTheme() {
  try {
    const value = localStorage.getItem(THEME_STORAGE_KEY);
    return value === 'light' || value === 'dark' ? value : null;
  } catch {
    return null;
  }
}

export function currentTheme() {
  return document.documentElement.getAttribute('data-theme') === 'light' ? 'light' : 'dark';
}

function showTheme(theme) {
  const light = theme === 'light';
  if (light) document.documentElement.setAttribute('data-theme', 'light');
  else document.documentElement.removeAttribute('data-theme');
  document.querySelector('#theme-toggle .icon-sun')?.classList.toggle('hidden', light);
  document.querySelector('#theme-toggle .icon-moon')?.classList.toggle('hidden', !light);
  const select = document.getElementById('settings-theme-select');
  if (select) select.value = light ? 'light' : 'dark';
}

export function applyTheme(theme) {
  showTheme(theme);
  try {
    localStorage.setItem(THEME_STORAGE_KEY, theme === 'light' ? 'light' : 'dark');
  } catch {
    // storage unavailable: the theme holds for this page life
  }
}

// At start: the stored theme, else light without storing it, so a brand may still pick one.
export function applyInitialTheme() {
  showTheme(storedTheme() ?? 'light');
}

export function wireThemeControls() {
  const toggle = document.getElementById('theme-toggle');
  const select = document.getElementById('settings-theme-select');
  const onToggle = () => applyTheme(currentTheme() === 'light' ? 'dark' : 'light');
  const onSelect = () => applyTheme(select.value === 'dark' ? 'dark' : 'light');
  toggle?.addEventListener('click', onToggle);
  select?.addEventListener('change', onSelect);
  return () => {
    toggle?.removeEventListener('click', onToggle);
    select?.removeEventListener('change', onSelect);
  };
}
