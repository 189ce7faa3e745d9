// File: page_api.js
// The shell's page API, published as the frozen global `__OVSHELL__`: the
// command channel (core.invoke) and small modules over the shell's plugins.
// Runs at document start in every frame; a second run in a frame does nothing.
(function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__OVSHELL__')) return;

  // Captured now, so that later page code cannot reroute the channel or
  // watch what it sends. Only this script knows the channel token; the shell
  // reads a body only when the token vouches that it is a string or bytes
  // made here (WebKit cannot hand a Blob body to the shell).
  const CHANNEL_TOKEN = '__OVSHELL_CHANNEL_TOKEN__';
  const IPC = 'ovipc://localhost/';
  const apply = Reflect.apply;
  const create = Object.create;
  const ownKeys = Reflect.ownKeys;
  const getOwn = Object.getOwnPropertyDescriptor;
  const protoOf = Object.getPrototypeOf;
  const fetchFn = window.fetch;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const encode = encodeURIComponent;
  const toText = String;
  const toLower = String.prototype.toLowerCase;
  const Bytes = Uint8Array;
  const typedArray = protoOf(Uint8Array.prototype);
  const getter = (proto, name) => getOwn(proto, name).get;
  const bufferLength = getter(ArrayBuffer.prototype, 'byteLength');
  const viewGetters = [typedArray, DataView.prototype].map((proto) =>
    ['buffer', 'byteOffset', 'byteLength'].map((name) => getter(proto, name)));
  const setBytes = typedArray.set;
  const responseText = Response.prototype.text;
  const responseOk = getter(Response.prototype, 'ok');
  let mockHandler = null;

  // A fresh copy of a genuine ArrayBuffer, typed array or DataView, told
  // apart by the engine's own getters; null for anything else.
  function copy_bytes(x) {
    if (x === null || (typeof x !== 'object' && typeof x !== 'function')) return null;
    let source = null;
    try {
      source = new Bytes(x, 0, apply(bufferLength, x, []));
    } catch (e) {
      for (let i = 0; i < viewGetters.length && source === null; i++) {
        const g = viewGetters[i];
        try {
          source = new Bytes(apply(g[0], x, []), apply(g[1], x, []), apply(g[2], x, []));
        } catch (e2) { /* not this kind */ }
      }
    }
    if (source === null) return null;
    const out = new Bytes(apply(viewGetters[0][2], source, []));
    apply(setBytes, out, [source]);
    return out;
  }

  // core ---------------------------------------------------------------
  async function invoke(cmd, args = {}, options = {}) {
    if (mockHandler) return mockHandler(cmd, args);
    const headers = create(null);
    const extra = options && options.headers;
    if (extra && typeof extra === 'object') {
      const names = ownKeys(extra);
      for (let i = 0; i < names.length; i++) {
        const name = names[i];
        if (typeof name !== 'string') continue;
        const lower = apply(toLower, name, []);
        if (lower !== 'content-type' && lower !== 'x-ov-channel-token') headers[name] = toText(extra[name]);
      }
    }
    let body = copy_bytes(args);
    if (body !== null) {
      headers['Content-Type'] = 'application/octet-stream';
    } else {
      body = apply(stringify, null, [args === undefined ? {} : args]);
      if (typeof body !== 'string') throw new TypeError('the arguments cannot be written as JSON');
      headers['Content-Type'] = 'application/json';
    }
    headers['X-OV-Channel-Token'] = CHANNEL_TOKEN;
    const init = create(null);
    init.method = 'POST';
    init.body = body;
    init.headers = headers;
    const response = await apply(fetchFn, window, [IPC + apply(encode, null, [toText(cmd)]), init]);
    const text = await apply(responseText, response, []);
    let value;
    try {
      value = apply(parse, null, [text]);
    } catch (e) {
      value = text;
    }
    if (!apply(responseOk, response, [])) throw value;  // the bare error text
    return value;
  }
  const core = { invoke, isShell: () => true };

  // event --------------------------------------------------------------
  // Local handlers per event; the shell only decides whether this webview
  // hears an event at all.
  const handlers = new Map();  // event -> Map(localId -> handler)
  let nextLocal = 1;

  function deliver(text) {
    let message;
    try {
      message = JSON.parse(text);
    } catch (e) {
      return;
    }
    const list = handlers.get(message.event);
    if (!list) return;
    for (const [id, fn] of Array.from(list)) {
      try {
        fn({ event: message.event, id, payload: message.payload });
      } catch (e) {
        setTimeout(() => { throw e; });
      }
    }
  }
  Object.defineProperty(window, '__OVSHELL_RECEIVE__', { value: deliver });

  async function listen(event, handler, options = {}) {
    const localId = nextLocal++;
    if (!handlers.has(event)) handlers.set(event, new Map());
    handlers.get(event).set(localId, handler);
    let eventId;
    try {
      eventId = await invoke('plugin:event|listen', { event, target: options.target || null });
    } catch (e) {
      handlers.get(event).delete(localId);
      throw e;
    }
    return async function unlisten() {
      const list = handlers.get(event);
      if (list) list.delete(localId);
      await invoke('plugin:event|unlisten', { event, eventId });
    };
  }

  async function once(event, handler, options) {
    let fired = false;
    let unlisten = null;
    unlisten = await listen(event, (e) => {
      if (fired) return;
      fired = true;
      if (unlisten) unlisten();
      handler(e);
    }, options);
    if (fired) unlisten();  // it came before the registration was confirmed
    return unlisten;
  }

  const event = {
    listen,
    once,
    emit: (name, payload) => invoke('plugin:event|emit', { event: name, payload }),
    emitTo: (target, name, payload) => invoke('plugin:event|emit_to', { target, event: name, payload }),
  };

  // dpi ----------------------------------------------------------------
  class LogicalSize {
    constructor(width, height) { this.type = 'Logical'; this.width = width; this.height = height; }
    toPhysical(scale) { return new PhysicalSize(this.width * scale, this.height * scale); }
  }
  class PhysicalSize {
    constructor(width, height) { this.type = 'Physical'; this.width = width; this.height = height; }
    toLogical(scale) { return new LogicalSize(this.width / scale, this.height / scale); }
  }
  class LogicalPosition {
    constructor(x, y) { this.type = 'Logical'; this.x = x; this.y = y; }
    toPhysical(scale) { return new PhysicalPosition(this.x * scale, this.y * scale); }
  }
  class PhysicalPosition {
    constructor(x, y) { this.type = 'Physical'; this.x = x; this.y = y; }
    toLogical(scale) { return new LogicalPosition(this.x / scale, this.y / scale); }
  }
  const dpi = { LogicalSize, PhysicalSize, LogicalPosition, PhysicalPosition };

  // app ----------------------------------------------------------------
  const appCall = (cmd) => () => invoke('plugin:app|' + cmd);
  const app = {
    getName: appCall('name'),
    getVersion: appCall('version'),
    getIdentifier: appCall('identifier'),
    getShellVersion: appCall('shell_version'),
    getBundleType: appCall('bundle_type'),
    supportsMultipleWindows: appCall('supports_multiple_windows'),
  };

  // window -------------------------------------------------------------
  const meta = window.__OVSHELL_META__ || { label: null };

  class Window {
    constructor(label) { this.label = label; }
    get(cmd) { return invoke('plugin:window|' + cmd, { label: this.label }); }
    title() { return this.get('title'); }
    async innerSize() { const s = await this.get('inner_size'); return new PhysicalSize(s.width, s.height); }
    async outerSize() { const s = await this.get('outer_size'); return new PhysicalSize(s.width, s.height); }
    async innerPosition() { const p = await this.get('inner_position'); return new PhysicalPosition(p.x, p.y); }
    async outerPosition() { const p = await this.get('outer_position'); return new PhysicalPosition(p.x, p.y); }
    isMaximized() { return this.get('is_maximized'); }
    isMinimized() { return this.get('is_minimized'); }
    isFullscreen() { return this.get('is_fullscreen'); }
    isFocused() { return this.get('is_focused'); }
    isVisible() { return this.get('is_visible'); }
    isDecorated() { return this.get('is_decorated'); }
    isResizable() { return this.get('is_resizable'); }
    scaleFactor() { return this.get('scale_factor'); }
    theme() { return this.get('theme'); }
    toggleMaximize() { return this.get('internal_toggle_maximize'); }
    listen(name, handler) { return listen(name, handler, { target: this.label }); }
    once(name, handler) { return once(name, handler, { target: this.label }); }
    emit(name, payload) { return event.emit(name, payload); }
    emitTo(target, name, payload) { return event.emitTo(target, name, payload); }
  }
  async function getAllWindows() {
    const labels = await invoke('plugin:window|get_all_windows');
    return labels.map((l) => new Window(l));
  }
  const windowModule = {
    Window,
    getCurrentWindow: () => new Window(meta.label),
    getAllWindows,
  };

  // webview ------------------------------------------------------------
  class Webview {
    constructor(label) { this.label = label; }
    async size() {
      const s = await invoke('plugin:webview|webview_size', { label: this.label });
      return new PhysicalSize(s.width, s.height);
    }
    async position() {
      const p = await invoke('plugin:webview|webview_position', { label: this.label });
      return new PhysicalPosition(p.x, p.y);
    }
  }
  const webview = {
    Webview,
    getCurrentWebview: () => new Webview(meta.label),
    getAllWebviews: async () =>
      (await invoke('plugin:webview|get_all_webviews')).map((w) => new Webview(w.label)),
  };
  const webviewWindow = {
    WebviewWindow: Window,
    getCurrentWebviewWindow: () => new Window(meta.label),
    getAllWebviewWindows: getAllWindows,
  };

  // path ---------------------------------------------------------------
  const BaseDirectory = Object.freeze({
    Audio: 1, Cache: 2, Config: 3, Data: 4, LocalData: 5, Document: 6, Download: 7, Picture: 8,
    Public: 9, Video: 10, Temp: 12, AppConfig: 13, AppData: 14, AppLocalData: 15, AppCache: 16,
    AppLog: 17, Desktop: 18, Home: 21, Runtime: 22, Template: 23,
  });
  const pathCall = (cmd, args) => invoke('plugin:path|' + cmd, args);
  const dir = (directory) => () => pathCall('resolve_directory', { directory, path: null });
  const path = {
    BaseDirectory,
    sep: () => '/',
    delimiter: () => ':',
    join: (...paths) => pathCall('join', { paths }),
    resolve: (...paths) => pathCall('resolve', { paths }),
    normalize: (p) => pathCall('normalize', { path: p }),
    dirname: (p) => pathCall('dirname', { path: p }),
    basename: (p, ext) => pathCall('basename', { path: p, ext: ext === undefined ? null : ext }),
    extname: (p) => pathCall('extname', { path: p }),
    isAbsolute: (p) => pathCall('is_absolute', { path: p }),
    resolveResource: (p) => Promise.reject('resources are not bundled on this platform: ' + p),
    appDataDir: dir(BaseDirectory.AppData),
    appConfigDir: dir(BaseDirectory.AppConfig),
    appCacheDir: dir(BaseDirectory.AppCache),
    appLogDir: dir(BaseDirectory.AppLog),
    cacheDir: dir(BaseDirectory.Cache),
    configDir: dir(BaseDirectory.Config),
    dataDir: dir(BaseDirectory.Data),
    downloadDir: dir(BaseDirectory.Download),
    homeDir: dir(BaseDirectory.Home),
    tempDir: dir(BaseDirectory.Temp),
  };

  // image, menu, tray: thin calls; the shell answers what it can serve ---
  const image = {
    Image: {
      new: (rgba, width, height) => invoke('plugin:image|new', { rgba: Array.from(rgba), width, height }),
      fromBytes: (bytes) => invoke('plugin:image|from_bytes', { bytes: Array.from(bytes) }),
      fromPath: (p) => invoke('plugin:image|from_path', { path: p }),
    },
  };
  const menu = {
    Menu: { new: (options) => invoke('plugin:menu|new', { kind: 'Menu', options: options || {} }) },
  };
  const tray = {
    TrayIcon: { new: (options) => invoke('plugin:tray|new', { options: options || {} }) },
  };

  // mocks: replace the channel in page tests --------------------------
  const mocks = {
    mockIPC: (fn) => { mockHandler = async (cmd, args) => fn(cmd, args); },
    clearMocks: () => { mockHandler = null; },
  };

  const modules = {
    app, core, dpi, event, image, menu, mocks, path, tray, webview, webviewWindow, window: windowModule,
  };
  for (const m of Object.values(modules)) Object.freeze(m);
  Object.defineProperty(window, '__OVSHELL__', { value: Object.freeze(modules), enumerable: false });
})();
