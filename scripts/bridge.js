// File: bridge.js
// Run at document start in every frame of the program's windows, after the
// window's own globals are set. Two independent blocks: the desktop bridge
// (answers the page's "orvex.tts." messages through the shell's speech
// commands) and the launcher guard (sends the top frame back from the
// platform's launcher entry page to this window's panel address).
// The program writes the maker's domain in as a string literal when it
// renders this script (the one placeholder below).

// Desktop bridge.
(function () {
  if (window.__ORVEX_DESKTOP_BRIDGE_INSTALLED__) return;
  window.__ORVEX_DESKTOP_BRIDGE_INSTALLED__ = true;
  window.__ORVEX_DESKTOP__ = true;

  var MAX_TEXT = 400;
  var MAKER_DOMAIN = __OV_MAKER_DOMAIN__;
  var nativeTtsProbed = false;
  var nativeTtsAvailable = false;

  // Captured now, before the page's scripts, so that a page that patches
  // String.prototype cannot change what is spoken.
  var apply = Reflect.apply;
  var sliceText = String.prototype.slice;
  var trimText = String.prototype.trim;
  var unitAt = String.prototype.charCodeAt;
  var toWellFormed = typeof String.prototype.toWellFormed === "function" ? String.prototype.toWellFormed : null;

  function isHigh(unit) { return unit >= 0xd800 && unit <= 0xdbff; }
  function isLow(unit) { return unit >= 0xdc00 && unit <= 0xdfff; }

  // The first MAX_TEXT units, one fewer when the last would split a pair.
  function cutText(text) {
    if (text.length <= MAX_TEXT) return text;
    var end = MAX_TEXT;
    if (isHigh(apply(unitAt, text, [end - 1])) && isLow(apply(unitAt, text, [end]))) end--;
    return apply(sliceText, text, [0, end]);
  }

  // Lone surrogates become U+FFFD: the channel refuses arguments that are
  // not well-formed, and nothing would be spoken.
  function wellFormed(text) {
    if (toWellFormed) return apply(toWellFormed, text, []);
    var out = "";
    for (var i = 0; i < text.length; i++) {
      var unit = apply(unitAt, text, [i]);
      if (isHigh(unit) && isLow(apply(unitAt, text, [i + 1]))) {
        out += apply(sliceText, text, [i, i + 2]);
        i++;
      } else {
        out += isHigh(unit) || isLow(unit) ? "\ufffd" : apply(sliceText, text, [i, i + 1]);
      }
    }
    return out;
  }

  // Looked up at each call: the shell's page API may be added after us.
  function invoke(command, args) {
    try {
      var api = window.__OVSHELL__;
      if (api && api.core && typeof api.core.invoke === "function") {
        return api.core.invoke(command, args);
      }
    } catch (e) {}
    return null;
  }

  // Keeps a refused command from showing up as an unhandled rejection.
  function quietly(result) {
    try {
      if (result && typeof result.then === "function") result.then(null, function () {});
    } catch (e) {}
  }

  function isTrustedOrigin(origin) {
    if (origin === window.location.origin) return true;
    var host;
    try {
      host = new URL(origin).hostname;
    } catch (e) {
      return false;
    }
    var suffix = "." + MAKER_DOMAIN;
    return host === MAKER_DOMAIN ||
        host.slice(-suffix.length) === suffix ||
        host === "localhost" ||
        host === "127.0.0.1";
  }

  // One "tts_available" question per document; until its answer arrives
  // every further asker hears false.
  function probeNativeTts() {
    if (nativeTtsProbed) return Promise.resolve(nativeTtsAvailable);
    nativeTtsProbed = true;
    var reply = invoke("tts_available", {});
    if (!reply || typeof reply.then !== "function") {
      nativeTtsAvailable = false;
      return Promise.resolve(false);
    }
    return reply.then(function (value) {
      nativeTtsAvailable = !!value;
      return nativeTtsAvailable;
    }, function () {
      nativeTtsAvailable = false;
      return false;
    });
  }

  window.addEventListener("message", function (event) {
    var data = event.data;
    if (!data || typeof data.type !== "string" || data.type.indexOf("orvex.tts.") !== 0) return;
    if (!isTrustedOrigin(event.origin)) return;
    var type = data.type;

    if (type === "orvex.tts.speak") {
      // Cut first, then trim.
      var text = typeof data.text === "string" ? apply(trimText, wellFormed(cutText(data.text)), []) : "";
      if (!text) return;
      var lang = typeof data.lang === "string" ? wellFormed(data.lang) : "fa-IR";
      var rate = typeof data.rate === "number" && data.rate > 0 && data.rate <= 2 ? data.rate : 1.0;
      probeNativeTts().then(function (available) {
        if (available) quietly(invoke("tts_speak", { text: text, lang: lang, rate: rate }));
      });
    } else if (type === "orvex.tts.stop") {
      if (nativeTtsAvailable) quietly(invoke("tts_stop", {}));
    } else if (type === "orvex.tts.ping") {
      probeNativeTts().then(function (available) {
        if (!available) return;
        try {
          var target = event.source || window;
          target.postMessage({ type: "orvex.tts.pong" }, event.origin === "null" ? "*" : event.origin);
        } catch (e) {}
      });
    }
  });
})();

// Launcher guard.
(function () {
  if (window.__OV_SCOPE_GUARD__) return;
  window.__OV_SCOPE_GUARD__ = true;

  // Sign-in and hand-off addresses carry one of these; never bounce them.
  var KEEP_PARAMS = ["auth", "next", "redirect", "share", "orvex_sso", "signin", "login", "ticket"];
  var SCOPE_BOUNCE_KEY = "orvex.scope.bounce";
  var SCOPE_BOUNCE_WINDOW_MS = 15000;
  var SCOPE_BOUNCE_MAX = 3;
  var SCOPE_URL_BOUNCE_MAX = 2;

  function isLauncherEntry(path) {
    return path === "" || path === "/" || path === "/index.html" || path === "/index.htm" ||
        path === "/home";
  }

  // Where the top frame should go back to, or "".
  function scopeTarget(start, here, referrer) {
    var s, h;
    try {
      s = new URL(start);
      h = new URL(here);
    } catch (e) {
      return "";
    }
    if (h.origin !== s.origin) return "";
    var panel = /^\/app\/[^\/]+/.exec(s.pathname);
    if (!panel) return "";
    var own = panel[0];
    if (own === "/app/browser") return "";
    if (h.pathname === own || h.pathname.indexOf(own + "/") === 0) return "";
    for (var i = 0; i < KEEP_PARAMS.length; i++) {
      if (h.searchParams.has(KEEP_PARAMS[i])) return "";
    }
    if (isLauncherEntry(h.pathname)) return s.href;
    if (referrer) {
      var r = null;
      try {
        r = new URL(referrer);
      } catch (e) {
        r = null;
      }
      if (r && r.origin === s.origin && isLauncherEntry(r.pathname)) return s.href;
    }
    return "";
  }

  window.__ovScopeTarget = scopeTarget;

  try {
    if (window.self !== window.top) return;
    var start = window.__OV_PANEL_URL;
    if (typeof start !== "string" || !start) return;
    var here = String(window.location.href);
    var referrer = "";
    try {
      referrer = document.referrer ? String(document.referrer) : "";
    } catch (e) {
      referrer = "";
    }
    var target = scopeTarget(start, here, referrer);
    if (!target) return;

    var recorded = false;
    try {
      var n = 0;
      var stored = window.sessionStorage.getItem(SCOPE_BOUNCE_KEY);
      if (stored) {
        var record = JSON.parse(stored);
        if (record && typeof record === "object" && typeof record.t === "number" &&
            typeof record.n === "number" && Date.now() - record.t < SCOPE_BOUNCE_WINDOW_MS) {
          n = record.n | 0;
        }
      }
      if (n >= SCOPE_BOUNCE_MAX) return;
      window.sessionStorage.setItem(SCOPE_BOUNCE_KEY, JSON.stringify({ n: n + 1, t: Date.now() }));
      recorded = true;
    } catch (e) {
      recorded = false;
    }
    if (recorded) {
      window.location.replace(target);
      return;
    }

    // No usable session storage: count the bounces in the address instead.
    var seen = 0;
    try {
      var m = /[?&]ovb=(\d+)/.exec(here);
      if (m) seen = parseInt(m[1], 10) | 0;
    } catch (e) {
      seen = 0;
    }
    if (seen >= SCOPE_URL_BOUNCE_MAX) return;
    try {
      var next = new URL(target);
      next.searchParams.set("ovb", String(seen + 1));
      window.location.replace(next.href);
    } catch (e) {}
  } catch (e) {}
})();