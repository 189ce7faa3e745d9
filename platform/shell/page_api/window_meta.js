// File: window_meta.js
// What the page API needs to know about its webview before any page script
// runs: the label. The shell replaces the token with the label as a JSON string.
(function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__OVSHELL_META__')) return;
  Object.defineProperty(window, '__OVSHELL_META__', {
    value: Object.freeze({ label: __OVSHELL_LABEL_JSON__ }),
  });
})();
