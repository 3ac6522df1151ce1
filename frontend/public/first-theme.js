/* global window, document */
// Paint the first frame in the theme the user last picked. A file of its own, not inline: the
// page's policy runs no inline script.
(function () {
  var theme = 'light';
  try {
    if (window.localStorage.getItem('mendrel-theme') === 'dark') theme = 'dark';
  } catch {
    // No storage: the light theme.
  }
  document.documentElement.setAttribute('data-theme', theme);
})();
