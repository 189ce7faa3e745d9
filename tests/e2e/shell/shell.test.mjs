// File: shell.test.mjs
// The window shell in a real WebKitGTK webview: the command channel, origins
// from the browser, plugins, events, the navigation facade, local assets and
// how the loop ends.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { runProgram, screenshot, sourceDir, startDisplay, startStub, stopAll } from '../harness/harness.mjs';

const here = () => path.join(sourceDir(), 'tests/e2e/shell');

describe('window shell', () => {
  let display;
  let stub;
  let frameStub;

  before(async () => {
    display = await startDisplay();
    stub = await startStub({ port: 27443, pages: path.join(here(), 'pages') });
    frameStub = await startStub({ port: 27444, pages: path.join(here(), 'frame_pages') });
  });
  after(stopAll);

  test('page commands round trip, with the caller classified by its own origin', async () => {
    await stub.reset();
    const run = await runProgram({
      display: display.display,
      args: [stub.url('/channel.html'), '--init', path.join(here(), 'init.js')],
    });
    const [r] = await stub.waitForReports(1, { what: 'the channel report' });
    screenshot(display.display, 'shell-channel');

    // JSON arguments arrive intact and the reply comes back as JSON.
    assert.deepEqual(r.echo, {
      ok: true,
      value: {
        command: 'echo', webview: 'main', window: 'main',
        json: { text: 'h\u00e9llo "q" \\ \u2028 \u06a9', n: [1, 2, { x: null }] },
      },
    });
    assert.deepEqual(r.bytes.value.bytes, [0, 1, 255]);
    assert.equal(r.async.value.main_thread, false);
    assert.equal(r.async.value.json.k, 1);

    // The shell's texts, as bare strings.
    assert.deepEqual(r.acl, { ok: false, error: 'Command not_granted not allowed by ACL' });
    assert.deepEqual(r.frame_only_top, { ok: false, error: 'Command frame_only not allowed by ACL' });
    assert.deepEqual(r.not_found, { ok: false, error: 'Command unknown_cmd not found' });
    assert.deepEqual(r.dropped, { ok: false, error: 'Command drop was not answered' });
    assert.deepEqual(r.tray, { ok: false, error: 'plugin tray not found' });
    assert.deepEqual(r.menu, { ok: false, error: 'plugin:menu|popup is not supported on this platform' });

    // Plugins and the page API.
    assert.deepEqual(r.app_name, { ok: true, value: 'Shell Test' });
    assert.deepEqual(r.title, { ok: true, value: 'Shell Test Window' });
    assert.deepEqual(r.visible, { ok: true, value: true });
    assert.equal(r.label, 'main');
    assert.deepEqual(r.windows, { ok: true, value: ['main'] });
    assert.deepEqual(r.join, { ok: true, value: 'b/c' });
    assert.equal(r.frozen, true);

    // A wrong-typed or bytes argument fails in the shell's texts; it never
    // stands for the calling window.
    const invalid = (key, cmd, reason) => ({ ok: false, error: `invalid args \`${key}\` for command \`${cmd}\`: ${reason}` });
    assert.deepEqual(r.plugin_args, [
      invalid('label', 'plugin:window|title', 'invalid type: integer `5`, expected a string'),
      { ok: false, error: 'command plugin:window|title expected a value for key label but the IPC call used a bytes payload' },
      { ok: true, value: 'Shell Test Window' },
      invalid('label', 'plugin:webview|webview_size', 'invalid type: boolean `false`, expected a string'),
      invalid('event', 'plugin:event|listen', 'invalid type: integer `7`, expected a string'),
      invalid('eventId', 'plugin:event|unlisten', 'invalid type: string "one", expected u64'),
      invalid('target', 'plugin:event|emit_to', 'invalid type: integer `5`, expected a string or a target object'),
      invalid('target', 'plugin:event|emit_to', 'command plugin:event|emit_to missing required key target'),
      invalid('paths', 'plugin:path|join', 'invalid type: integer `1`, expected a string'),
      invalid('paths', 'plugin:path|join', 'invalid type: string "a", expected a sequence'),
      invalid('ext', 'plugin:path|basename', 'invalid type: integer `1`, expected a string'),
      invalid('directory', 'plugin:path|resolve_directory', 'invalid type: string "home", expected u64'),
    ]);

    // An event raised from a worker thread reaches the page's listener.
    assert.equal(r.listen.ok, true);
    assert.deepEqual(r.event, { event: 'test://ping', payload: { a: '</script>"\'\n' } });
    await run.waitForOutput(/^APP EVENT \{"x":1\}$/m);

    // The initialization script ran first, beside the page API, in both frames.
    assert.deepEqual(r.init, { href: stub.url('/channel.html'), scriptsBefore: 0, pageApi: 'object' });
    const child = r.frames.child;
    assert.deepEqual(child.init, { href: 'https://localhost:27444/child.html', scriptsBefore: 0, pageApi: 'object' });
    // The child frame is judged by its own origin, not the top page's.
    assert.equal(child.origin, 'https://localhost:27444');
    assert.equal(child.frame_only.ok, true);
    assert.equal(child.frame_only.value.json.from, 'child');
    assert.deepEqual(child.echo, { ok: false, error: 'Command echo not allowed by ACL' });

    // Calls without a real Origin never run anything.
    assert.equal(r.no_cors.ok, true);
    assert.notEqual(r.frames.sandboxed.result, 'status 200');
    assert.doesNotMatch(run.stdout, /SIDE EFFECT/);
    assert.match(run.stdout, /^DUPLICATE a webview with label `main` already exists$/m);
    assert.match(run.stdout, /^NAV 1 0$/m);
    await run.stop();
  });

  test('pages at the local origin are served from the assets and called local', async () => {
    await stub.reset();
    const run = await runProgram({ display: display.display, args: ['local.html'] });
    const [r] = await stub.waitForReports(1, { what: 'the local page report' });
    assert.equal(r.href, 'ovapp://localhost/local.html');
    assert.equal(r.local_only.ok, true);
    assert.equal(r.local_only.value.json.from, 'local');
    assert.deepEqual(r.frame_only, { ok: false, error: 'Command frame_only not allowed by ACL' });
    assert.deepEqual(r.missing, { ok: true, value: 404 });
    assert.deepEqual(r.self, { ok: true, value: 200 });
    await run.stop();
  });

  test('a maximized window is maximized by the window manager and fills the screen', async (t) => {
    if (!display.windowManager) {
      t.skip('no window manager installed');
      return;
    }
    await stub.reset();
    const run = await runProgram({ display: display.display, args: [stub.url('/window.html'), '--maximized'] });
    const [r] = await stub.waitForReports(1, { what: 'the window report' });
    screenshot(display.display, 'shell-maximized');
    assert.equal(r.maximized, true);
    assert.equal(r.visible, true);
    assert.ok(r.size.width > 1500 && r.size.height > 800, JSON.stringify(r.size));
    await run.stop();
  });

  test('a refused connection completes the navigation with status 12', async () => {
    const run = await runProgram({
      display: display.display,
      args: ['https://127.0.0.1:27449/', '--error-page-off'],
    });
    await run.waitForOutput(/^NAV 0 12$/m);
    screenshot(display.display, 'shell-refused');
    assert.doesNotMatch(run.stdout, /^NAV 1/m);
    await run.stop();
  });

  test('the loop ends with the code asked for, or 0 when the last window closes', async () => {
    await stub.reset();
    await stub.config({ 'GET /hang': { hang: true } });
    const cases = [
      { page: '/exit.html', code: 7 },
      { page: '/close.html', code: 0 },
      { page: '/close_loading.html', code: 0 },
    ];
    for (const c of cases) {
      const run = await runProgram({ display: display.display, args: [stub.url(c.page)] });
      const info = await Promise.race([
        run.exited,
        run.waitForOutput(/^EXIT -?\d+$/m, { timeoutMs: 30000 }).then(() => run.exited),
      ]);
      assert.equal(info.code, c.code, `${c.page}: ${run.stderr}`);
      assert.match(run.stdout, new RegExp(`^EXIT ${c.code}$`, 'm'));
      await run.stop();
    }
  });
});
