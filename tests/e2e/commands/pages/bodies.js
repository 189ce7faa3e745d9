// File: bodies.js
// Scenario "bodies" of the main window: command bodies WebKit cannot hand to
// the shell (Blob, File, multipart with a file), sent from the page, a worker
// and a form; the page API under patched built-ins; a body over the limit.
// Each must get an error reply, and the program must answer the next call.
(async () => {
  if (new URLSearchParams(location.search).get('scenario') !== 'bodies') return;
  const { report, call, sleep } = window.ovTest;
  const URL_READY = 'ovipc://localhost/orvex_app_ready';
  const json = { 'content-type': 'application/json' };
  const send = async (init) => {
    try {
      const r = await fetch(URL_READY, Object.assign({ method: 'POST' }, init));
      return { status: r.status, text: await r.text() };
    } catch (e) {
      return { err: String(e) };
    }
  };
  const withFile = () => {
    const form = new FormData();
    form.append('note', 'x');
    form.append('file', new File(['{"a":1}'], 'a.json', { type: 'application/json' }));
    return form;
  };

  const direct = {};
  direct.blob = await send({ body: new Blob(['{}']) });
  direct.typedBlob = await send({ headers: json, body: new Blob(['{}'], { type: 'application/json' }) });
  direct.fileForm = await send({ body: withFile() });
  direct.string = await send({ headers: json, body: '{}' });

  // A dedicated worker has no page API; its Blob body must not get through.
  const worker = new Worker(URL.createObjectURL(new Blob([`
    fetch(${JSON.stringify(URL_READY)}, { method: 'POST', body: new Blob(['{}'], { type: 'application/json' }) })
      .then(async (r) => postMessage({ status: r.status, text: await r.text() }),
            (e) => postMessage({ err: String(e) }));
  `], { type: 'text/javascript' })));
  const fromWorker = await new Promise((resolve) => { worker.onmessage = (e) => resolve(e.data); });
  worker.terminate();

  // A form with a file, posted straight at the command scheme.
  const sink = document.createElement('iframe');
  sink.name = 'sink';
  document.body.appendChild(sink);
  const form = document.createElement('form');
  form.method = 'post';
  form.enctype = 'multipart/form-data';
  form.action = URL_READY;
  form.target = 'sink';
  const input = document.createElement('input');
  input.type = 'file';
  input.name = 'file';
  const picked = new DataTransfer();
  picked.items.add(new File(['{}'], 'a.json', { type: 'application/json' }));
  input.files = picked.files;
  form.appendChild(input);
  document.body.appendChild(form);
  form.submit();
  await sleep(1000);
  const afterForm = await call('orvex_app_ready', {});

  // The page API keeps its own built-ins: patched ones cannot make it send a Blob.
  const realIsView = ArrayBuffer.isView;
  const realStringify = JSON.stringify;
  ArrayBuffer.isView = () => true;
  JSON.stringify = () => new Blob(['{}']);
  const patched = await call('orvex_app_ready', new Blob(['{}']));
  ArrayBuffer.isView = realIsView;
  JSON.stringify = realStringify;
  const bytes = await call('orvex_app_ready', new Uint8Array([123, 125]));

  const tooLarge = await call('orvex_app_ready', { data: 'A'.repeat(64 * 1024 * 1024) });
  const last = await call('orvex_app_ready', {});
  await report({ scenario: 'bodies', direct, fromWorker, afterForm, patched, bytes, tooLarge, last });
})();
