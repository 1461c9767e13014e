// The scenes of the real-screen corpus. A scene is a desktop: a wallpaper,
// windows bottom to top with their places, and the format the picture is
// written in. Rectangles are fractions of the screen, so one table serves
// 1920x1080 and 3840x2160. The class names the layout, which is what
// decides how hard a screen is to cut into lines.
//
// `tune` is the set to tune against; `heldout` is kept aside: other seeds,
// other combinations, never looked at while tuning.

const page = (kind, theme, rect, extra = {}) => ({ app: 'page', kind, theme, rect, ...extra });
const term = (rect, extra = {}) => ({ app: 'xterm', rect, ...extra });
const dialog = (form, at, extra = {}) => ({ app: 'zenity', form, at, ...extra });

const FULL = [0, 0, 1, 1];
const LEFT = [0, 0, 0.5, 1];
const RIGHT = [0.5, 0, 0.5, 1];

const tune = [
  // one maximised window
  { name: 'max-article-light', class: 'maximised', wallpaper: 'black', format: 'jpeg', windows: [page('article', 'light', FULL)] },
  { name: 'max-sheet-dark', class: 'maximised', wallpaper: '#3a6ea5', format: 'png', windows: [page('sheet', 'dark', FULL)] },
  { name: 'max-code-dark', class: 'maximised', wallpaper: 'black', format: 'jpeg', windows: [page('code', 'dark', FULL)] },
  { name: 'max-terminal', class: 'maximised', wallpaper: 'black', format: 'jpeg', windows: [term(FULL, { font: 9 })] },
  { name: 'max-slides-light', class: 'maximised', wallpaper: 'gradient', format: 'jpeg', windows: [page('slides', 'light', FULL)] },
  // one floating window smaller than the screen
  { name: 'float-chat-light-black', class: 'floating', wallpaper: 'black', format: 'jpeg', windows: [page('chat', 'light', [0.38, 0.08, 0.55, 0.78])] },
  { name: 'float-mail-dark-busy', class: 'floating', wallpaper: 'busy', format: 'jpeg', windows: [page('mail', 'dark', [0.1, 0.12, 0.62, 0.7])] },
  { name: 'float-form-light-solid', class: 'floating', wallpaper: '#5b7553', format: 'png', windows: [page('form', 'light', [0.2, 0.15, 0.45, 0.65])] },
  { name: 'float-dashboard-dark-gradient', class: 'floating', wallpaper: 'gradient', format: 'jpeg', windows: [page('dashboard', 'dark', [0.15, 0.1, 0.7, 0.75])] },
  { name: 'float-terminal-busy', class: 'floating', wallpaper: 'busy', format: 'jpeg', windows: [term([0.3, 0.2, 0.45, 0.5], { font: 8 })] },
  { name: 'float-dialog-gradient', class: 'floating', wallpaper: 'gradient', format: 'jpeg', windows: [dialog('info', [0.35, 0.35])] },
  // several overlapping windows
  { name: 'overlap-docs-terminal-dialog', class: 'overlapping', wallpaper: 'busy', format: 'jpeg', windows: [
    page('docs', 'light', [0.05, 0.05, 0.6, 0.8]), term([0.45, 0.4, 0.5, 0.5], { font: 9 }), dialog('forms', [0.25, 0.55])] },
  { name: 'overlap-settings-chat', class: 'overlapping', wallpaper: '#202020', format: 'png', windows: [
    page('settings', 'dark', [0.02, 0.04, 0.55, 0.75]), page('chat', 'light', [0.4, 0.2, 0.55, 0.75])] },
  { name: 'overlap-sheet-mail-question', class: 'overlapping', wallpaper: 'gradient', format: 'jpeg', windows: [
    page('sheet', 'light', [0.0, 0.0, 0.7, 0.7]), page('mail', 'light', [0.3, 0.3, 0.68, 0.68]), dialog('question', [0.1, 0.6])] },
  { name: 'overlap-code-terminal', class: 'overlapping', wallpaper: 'black', format: 'jpeg', windows: [
    page('code', 'light', [0.05, 0.05, 0.55, 0.85]), term([0.35, 0.15, 0.6, 0.7], { font: 10, dark: true })] },
  // tiled side by side
  { name: 'tile-article-code', class: 'tiled', wallpaper: 'black', format: 'jpeg', windows: [
    page('article', 'dark', LEFT), page('code', 'light', RIGHT)] },
  { name: 'tile-three', class: 'tiled', wallpaper: '#777777', format: 'png', windows: [
    page('docs', 'dark', [0, 0, 0.34, 1]), page('form', 'light', [0.34, 0, 0.33, 1]), term([0.67, 0, 0.33, 1], { font: 9 })] },
  { name: 'tile-quarters', class: 'tiled', wallpaper: 'busy', format: 'jpeg', windows: [
    page('dashboard', 'light', [0, 0, 0.5, 0.5]), page('settings', 'light', [0.5, 0, 0.5, 0.5]),
    page('slides', 'dark', [0, 0.5, 0.5, 0.5]), term([0.5, 0.5, 0.5, 0.5], { font: 8 })] },
  { name: 'float-poster-dark-busy', class: 'floating', wallpaper: 'busy', format: 'jpeg', windows: [page('poster', 'dark', [0.1, 0.1, 0.7, 0.75])] },
  // HiDPI: 3840x2160, browser at scale 2
  { name: 'hidpi-max-docs', class: 'hidpi', size: '3840x2160', wallpaper: 'black', format: 'jpeg', windows: [page('docs', 'light', FULL)] },
  { name: 'hidpi-float-chat-dark', class: 'hidpi', size: '3840x2160', wallpaper: 'busy', format: 'jpeg', windows: [page('chat', 'dark', [0.2, 0.1, 0.6, 0.8])] },
  { name: 'hidpi-overlap', class: 'hidpi', size: '3840x2160', wallpaper: 'gradient', format: 'png', windows: [
    page('mail', 'light', [0.02, 0.05, 0.62, 0.8]), term([0.5, 0.4, 0.45, 0.5], { font: 16 })] },
  // sway (tiles every window; no borders, no titles)
  { name: 'sway-page', class: 'sway', desktop: 'sway', format: 'jpeg', windows: [page('article', 'light', FULL)] },
  // KWin (X11 applications through XWayland, KWin's own title bars)
  { name: 'kwin-overlap-docs-chat', class: 'kwin', desktop: 'kwin', format: 'jpeg', windows: [
    page('docs', 'light', [0.03, 0.05, 0.6, 0.85]), page('chat', 'dark', [0.45, 0.2, 0.5, 0.7])] },
  { name: 'sway-page-terminal', class: 'sway', desktop: 'sway', format: 'png', windows: [page('chat', 'dark', LEFT), term(RIGHT, { font: 9 })] },
];

const heldout = [
  { name: 'max-mail-light', class: 'maximised', wallpaper: 'black', format: 'jpeg', windows: [page('mail', 'light', FULL, { seed: 101 })] },
  { name: 'max-dashboard-light', class: 'maximised', wallpaper: 'gradient', format: 'png', windows: [page('dashboard', 'light', FULL, { seed: 102 })] },
  { name: 'float-article-scrolled-busy', class: 'floating', wallpaper: 'busy', format: 'jpeg', windows: [page('article', 'light', [0.25, 0.1, 0.5, 0.8], { seed: 103, scroll: 140 })] },
  { name: 'float-slides-dark-solid', class: 'floating', wallpaper: '#8a3b12', format: 'jpeg', windows: [page('slides', 'dark', [0.12, 0.12, 0.6, 0.6], { seed: 104 })] },
  { name: 'overlap-form-docs-dialog', class: 'overlapping', wallpaper: 'black', format: 'jpeg', windows: [
    page('form', 'dark', [0.05, 0.1, 0.5, 0.7], { seed: 105 }), page('docs', 'light', [0.4, 0.05, 0.55, 0.8], { seed: 106 }), dialog('entry', [0.6, 0.6])] },
  { name: 'overlap-terminal-sheet', class: 'overlapping', wallpaper: 'busy', format: 'png', windows: [
    term([0.02, 0.05, 0.55, 0.6], { font: 9, seed: 107 }), page('sheet', 'dark', [0.3, 0.3, 0.65, 0.65], { seed: 108 })] },
  { name: 'tile-chat-settings', class: 'tiled', wallpaper: 'gradient', format: 'jpeg', windows: [
    page('chat', 'light', LEFT, { seed: 109 }), page('settings', 'dark', RIGHT, { seed: 110 })] },
  { name: 'hidpi-tile', class: 'hidpi', size: '3840x2160', wallpaper: 'black', format: 'jpeg', windows: [
    page('code', 'dark', LEFT, { seed: 111 }), page('form', 'light', RIGHT, { seed: 112 })] },
  { name: 'sway-docs-terminal', class: 'sway', desktop: 'sway', format: 'jpeg', windows: [page('docs', 'dark', LEFT, { seed: 113 }), term(RIGHT, { font: 10, seed: 114 })] },
  { name: 'kwin-float-terminal-mail', class: 'kwin', desktop: 'kwin', format: 'jpeg', windows: [
    page('mail', 'light', [0.1, 0.1, 0.65, 0.75], { seed: 122 }), term([0.5, 0.45, 0.45, 0.45], { font: 9, seed: 123 })] },
  { name: 'max-poster-light', class: 'maximised', wallpaper: 'black', format: 'png', windows: [page('poster', 'light', FULL, { seed: 115 })] },
  { name: 'max-chat-dark', class: 'maximised', wallpaper: 'busy', format: 'jpeg', windows: [page('chat', 'dark', FULL, { seed: 116 })] },
  { name: 'float-question-black', class: 'floating', wallpaper: 'black', format: 'png', windows: [dialog('question', [0.4, 0.3])] },
  { name: 'tile-mail-terminal', class: 'tiled', wallpaper: '#3a6ea5', format: 'jpeg', windows: [
    page('mail', 'dark', [0, 0, 0.6, 1], { seed: 117 }), term([0.6, 0, 0.4, 1], { font: 8, seed: 118, dark: true })] },
  { name: 'hidpi-float-sheet-busy', class: 'hidpi', size: '3840x2160', wallpaper: 'busy', format: 'jpeg', windows: [page('sheet', 'light', [0.15, 0.1, 0.6, 0.7], { seed: 119 })] },
  { name: 'sway-code-settings', class: 'sway', desktop: 'sway', format: 'png', windows: [page('code', 'light', LEFT, { seed: 120 }), page('settings', 'dark', RIGHT, { seed: 121 })] },
];

// The integration subset: one scene per class, small enough to commit
// beside the tests.
export const SUBSET = ['max-sheet-dark', 'float-chat-light-black', 'overlap-docs-terminal-dialog',
                       'tile-article-code', 'hidpi-max-docs', 'sway-page-terminal', 'kwin-overlap-docs-chat'];

export const SETS = { tune, heldout };
