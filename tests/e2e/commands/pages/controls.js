// File: controls.js
// Scenario "controls" of the main window: the bridge without a speech
// client, the window commands read back through the window getters, and the
// updater's refusals with the test changing the download folder in between.
(async () => {
  if (new URLSearchParams(location.search).get('scenario') !== 'controls') return;
  const { report, call, until, go, sleep, countCalls, pongs } = window.ovTest;
  const scenario = 'controls';

  // No speech client: one probe, no pong.
  const seen = pongs();
  const counter = await countCalls();
  window.postMessage({ type: 'orvex.tts.ping' }, '*');
  await until(() => counter.calls.length === 1, 'the probe');
  const direct = await counter.real('tts_available', {});
  await sleep(200);
  counter.stop();
  await report({ scenario, step: 'bridge', calls: counter.calls.slice(), direct, pongs: seen.slice() });

  // Window commands on this window, read back through the getters.
  const get = async (cmd) => (await call('plugin:window|' + cmd, { label: 'main' })).ok;
  const state = async () => ({
    size: await get('inner_size'), maximized: await get('is_maximized'), fullscreen: await get('is_fullscreen'),
    decorated: await get('is_decorated'), position: await get('outer_position'), outer: await get('outer_size'),
  });
  const ctl = (op, extra) => call('orvex_window_ctl', Object.assign({ op }, extra || {}));
  const settle = async (what, pred) => {
    try {
      return await until(async () => { const s = await state(); return pred(s) ? s : null; }, what, 10000);
    } catch (e) {
      return { timeout: what, last: await state() };
    }
  };
  const sized = (w, h) => (s) => s.size.width === w && s.size.height === h && !s.maximized && !s.fullscreen;
  const win = {};
  win.start = await settle('maximized at start', (s) => s.maximized);
  win.fullscreenReply = await ctl('fullscreen');
  win.fullscreen = await settle('fullscreen', (s) => s.fullscreen);
  win.sizeReply = await ctl('size');
  win.sizeDefault = await settle('1280x800', sized(1280, 800));
  win.maximizeReply = await ctl('maximize');
  win.maximized = await settle('maximized', (s) => s.maximized);
  // The main window's own minimum (480x360) stays above the lower clamp.
  win.sizeSmallReply = await ctl('size', { width: 100, height: 10 });
  win.sizeSmall = await settle('480x360', sized(480, 360));
  win.sizeBigReply = await ctl('size', { width: 99999, height: 99999 });
  win.sizeBig = await settle('7680x4320', sized(7680, 4320));
  win.sizeGivenReply = await ctl('size', { width: 1000, height: 700 });
  win.sizeGiven = await settle('1000x700', sized(1000, 700));
  win.framelessReply = await ctl('frameless');
  win.frameless = await settle('frameless', (s) => !s.decorated);
  win.framedReply = await ctl('framed');
  win.framed = await settle('framed', (s) => s.decorated);
  win.frontReply = await ctl('front');
  win.unknown = [await ctl('Size'), await ctl(''), await ctl('size '), await call('orvex_window_ctl', {})];
  // A window that closes itself.
  const labels = async () => (await call('plugin:window|get_all_windows', {})).ok.sort();
  win.openCloser = await call('orvex_open_window', { url: location.origin + '/closer.html', label: 'orvex-battle-closer' });
  win.closed = await until(async () => { const l = await labels(); return l.length === 1 ? l : null; },
    'the window to close itself').catch((e) => String(e));
  await report({ scenario, step: 'window', win });

  // The updater's refusals; the test checks the disk between the steps.
  const up = {};
  up.zip = await call('orvex_update_begin', { filename: 'setup.zip', total: 3 });
  up.noName = await call('orvex_update_begin', { total: 3 });
  await report({ scenario, step: 'u1', up });
  await go('u2');
  up.beginA = await call('orvex_update_begin', { filename: 'a.appimage', total: 10 });
  up.chunkA = await call('orvex_update_chunk', { data: 'QUJD' });
  up.mismatch = await call('orvex_update_install', {});
  up.beginB = await call('orvex_update_begin', { filename: 'b.appimage' });
  up.chunkB = await call('orvex_update_chunk', { data: 'QUJD' });
  await report({ scenario, step: 'u2', up });
  await go('u3');  // the test has deleted b.appimage
  up.incomplete = await call('orvex_update_install', {});
  await report({ scenario, step: 'u3', up });
  await go('u4');  // the folder is a symbolic link
  up.symlink = await call('orvex_update_begin', { filename: 'c.appimage' });
  await report({ scenario, step: 'u4', up });
  await go('u5');  // the folder can be written by others
  up.writable = await call('orvex_update_begin', { filename: 'c.appimage' });
  await report({ scenario, step: 'u5', up });
  await go('u6');  // the folder belongs to another user (when the test can arrange it)
  up.foreign = await call('orvex_update_begin', { filename: 'c.appimage' });
  await report({ scenario, step: 'u6', up });
  await go('u7');  // the file is a symbolic link
  up.fileLink = await call('orvex_update_begin', { filename: 'd.appimage' });
  await report({ scenario, step: 'u7', up });
})();
