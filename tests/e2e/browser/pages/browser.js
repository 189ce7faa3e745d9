// File: browser.js
// The panel page of the browser tests. Every load reports itself, every
// change of the viewport width (zoom) and of the selection (find). The
// first load also opens a popup with window.open and, once that one is
// gone, another through a link with a target; later loads keep Ctrl+R to
// themselves.
(async () => {
  const first = !sessionStorage.getItem('ov-loaded');
  sessionStorage.setItem('ov-loaded', '1');
  await ovTest.report({ step: 'load', first, api: typeof window.__OVSHELL__, width: innerWidth });
  let width = innerWidth;
  setInterval(() => {
    if (innerWidth === width) return;
    width = innerWidth;
    ovTest.report({ step: 'width', width });
  }, 50);
  document.addEventListener('selectionchange', () => ovTest.report({ step: 'selection', text: String(getSelection()) }));
  if (!first) {
    window.addEventListener('keydown', (e) => {
      if (e.ctrlKey && e.key === 'r') {
        e.preventDefault();
        ovTest.report({ step: 'kept ctrl+r' });
      }
    });
    return;
  }
  await ovTest.report({ step: 'main', reply: await ovTest.bareCall() });
  const popup = window.open('/popup.html', '_blank', 'width=520,height=410');
  await ovTest.report({ step: 'opened', proxy: popup !== null && popup !== window });
  await ovTest.until(() => popup.document.readyState === 'complete' && popup.document.title === 'popup', 'the popup');
  await ovTest.report({ step: 'popup seen', title: popup.document.title });
  await ovTest.until(() => popup.closed, 'the popup to close');
  await ovTest.report({ step: 'popup closed' });
  await ovTest.go('link');
  const link = document.createElement('a');
  link.href = '/popup.html?via=link';
  link.target = '_blank';
  document.body.appendChild(link);
  link.click();
})();
