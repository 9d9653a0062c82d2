// Page-side bridge: inserted into every served HTML page, it stands in for the mobile app's native
// module. It builds `QorModule` over the web view's native-call transport, answers synchronous getters
// from a cache kept fresh by native events and earlier calls, adds tracks optimistically, tells the page
// when clip data changed, forwards page errors to the native log and turns vertical wheel movement into
// horizontal scrolling where the page needs it. Everything except the documented globals stays private.
(function () {
  "use strict";

  globalThis.__qorIsDesktop = true;

  // ---- native calls -------------------------------------------------------------------------------

  var juce = (typeof window !== "undefined" && window.__JUCE__) || null;
  var backend = (juce && juce.backend) || null;
  var pending = new Map();
  var lastId = 0;

  function noop() {}

  function parsePayload(payload) {
    if (typeof payload !== "string") return payload;
    try {
      return JSON.parse(payload);
    } catch (e) {
      return undefined;
    }
  }

  function callNative(name, args) {
    if (!backend) return Promise.resolve(null);
    var id = lastId++;
    return new Promise(function (resolve) {
      pending.set(id, resolve);
      try {
        backend.emitEvent("__juce__invoke", { name: name, params: args || [], resultId: id });
      } catch (err) {
        // A call the transport refused will never be answered: don't leave it pending.
        pending.delete(id);
        throw err;
      }
    });
  }

  if (backend) {
    backend.addEventListener("__juce__complete", function (payload) {
      var msg = parsePayload(payload);
      if (!msg || typeof msg !== "object") return;
      var resolve = pending.get(msg.promiseId);
      if (!resolve) return;
      pending.delete(msg.promiseId);
      resolve(msg.result);
    });
  }
  globalThis.__qorCallNative = callNative;

  function log(kind, msg) {
    try {
      callNative("qor_log", [kind + " | " + String(msg)]).catch(noop);
    } catch (e) {
      // logging must never break the page
    }
  }

  function reasonText(reason, preferMessage) {
    if (reason && reason.stack) return String(reason.stack);
    if (preferMessage && reason && reason.message) return String(reason.message);
    return String(reason);
  }

  window.addEventListener("error", function (e) {
    var text = (e && e.message) || "erro desconhecido";
    if (e && e.filename) text += " @ " + e.filename + ":" + (e.lineno || 0);
    log("JS-ERROR", text);
  });
  window.addEventListener("unhandledrejection", function (e) {
    log("JS-PROMISE", reasonText(e && e.reason, false));
  });

  // ---- caches ---------------------------------------------------------------------------------------

  var STATUS_KEY = "getDawStatus:[]";
  var MAX_DAW_TRACKS = 32;

  var cache = new Map();
  var missing = new Set();
  var reqSeq = Object.create(null);
  var staleKeys = new Set();
  var staleGen = Object.create(null);
  var fetchPending = Object.create(null);
  var methodCache = new Map();
  var lastDawStatusObj = null;
  var lastNativeRev = null;
  var ioListeners = [];
  var clipsTimer = null;

  function bumpSeq(key) {
    reqSeq[key] = (reqSeq[key] || 0) + 1;
    return reqSeq[key];
  }

  function startsWithAny(key, prefixes) {
    for (var i = 0; i < prefixes.length; i++) {
      if (key.indexOf(prefixes[i]) === 0) return true;
    }
    return false;
  }
  function isHeavyKey(key) {
    return startsWithAny(key, ["dawGetTrackClips", "dawGetClipNotes", "getClipWaveformJson", "dawGetAllTrackClips"]);
  }
  function isClipsKey(key) {
    return startsWithAny(key, ["dawGetTrackClips", "dawGetAllTrackClips"]);
  }
  function isNotesKey(key) {
    return startsWithAny(key, ["dawGetClipNotes"]);
  }

  // Nothing is deleted: readers keep the old value until the refreshed one arrives.
  function markStale(filter) {
    cache.forEach(function (value, key) {
      if (!filter(key)) return;
      staleKeys.add(key);
      staleGen[key] = (staleGen[key] || 0) + 1;
    });
  }
  function invalidateHeavyCaches() {
    markStale(isHeavyKey);
  }
  function markClipsStale() {
    markStale(isClipsKey);
  }

  function notifyClips() {
    if (clipsTimer !== null) return;
    clipsTimer = setTimeout(function () {
      clipsTimer = null;
      window.dispatchEvent(new Event("qor-daw-clips"));
    }, 16);
  }

  function notifyNotes(key) {
    window.dispatchEvent(new CustomEvent("qor-daw-notes", { detail: key }));
  }

  function isUnhandled(result) {
    return !!result && typeof result === "object" && result.__unhandled === true;
  }

  function reportMissing(name) {
    if (missing.has(name)) return;
    missing.add(name);
    log("NAO IMPLEMENTADO", name);
  }

  function cachedStatus() {
    if (!cache.has(STATUS_KEY)) return null;
    var st = cache.get(STATUS_KEY);
    if (typeof st === "string") st = parsePayload(st);
    return st && typeof st === "object" ? st : null;
  }

  // lastDawStatusObj always mirrors the stored status, optimistic edits included, so the next engine
  // status merges against what the page was last shown.
  function storeStatus(st) {
    lastDawStatusObj = st;
    cache.set(STATUS_KEY, JSON.stringify(st));
    bumpSeq(STATUS_KEY);
  }

  function nextRev(st) {
    return (typeof st.rev === "number" ? st.rev : 0) + 1;
  }

  function slotsOf(st) {
    var slots = [];
    if (!st || !Array.isArray(st.tr)) return slots;
    st.tr.forEach(function (t) {
      if (t && typeof t.i === "number") slots.push(t.i);
    });
    return slots;
  }

  // ---- DAW status ---------------------------------------------------------------------------------

  function onDawStatus(payload) {
    try {
      var st = parsePayload(payload);
      if (!st || typeof st !== "object") return;
      if (typeof st.rev === "number") {
        // The engine changed structure on its own (a load finished): clip lists must be re-read.
        if (lastNativeRev !== null && lastNativeRev !== st.rev) {
          markClipsStale();
          notifyClips();
        }
        lastNativeRev = st.rev;
      }
      var prev = lastDawStatusObj;
      if (prev && Array.isArray(prev.tr) && Array.isArray(st.tr)) {
        var reported = slotsOf(st);
        var kept = false;
        prev.tr.forEach(function (t) {
          if (t && t.__optim && reported.indexOf(t.i) < 0) {
            st.tr.push(t);
            kept = true;
          }
        });
        if (kept) st.rev = nextRev(st);
      }
      storeStatus(st);
    } catch (e) {
      // a malformed status is ignored
    }
  }

  if (backend) backend.addEventListener("qor_daw_status", onDawStatus);

  // ---- hardware -------------------------------------------------------------------------------------

  if (globalThis.__qorIO === undefined) globalThis.__qorIO = null;

  function toInt(v) {
    var n = Number(v);
    return isFinite(n) ? Math.trunc(n) : 0;
  }
  function orDefault(v, d) {
    return v === undefined || v === null ? d : v;
  }

  function onHardware(payload) {
    if (!payload) return;
    var hw = parsePayload(payload);
    if (!hw || typeof hw !== "object") return;
    var numIn = toInt(hw.numInputs);
    var numOut = toInt(hw.numOutputs);
    var inDevs = Array.isArray(hw.inputDevices) ? hw.inputDevices : [];
    var outDevs = Array.isArray(hw.outputDevices) ? hw.outputDevices : [];
    var inputName = orDefault(hw.inputName, "");
    var outputName = orDefault(hw.outputName, "");
    var sampleRate = orDefault(hw.sampleRate, 0);
    var bufferSize = orDefault(hw.bufferSize, 0);
    var bitDepth = orDefault(hw.bitDepth, 0);

    var entries = [
      ["getHardwareInfo:[]", {
        inputName: inputName, outputName: outputName, sampleRate: sampleRate, bufferSize: bufferSize,
        bitDepth: bitDepth, numInputs: numIn, numOutputs: numOut, inputs: numIn, outputs: numOut
      }],
      ["getAvailableInputDevices:[]", inDevs],
      ["getAvailableDevices:[]", outDevs],
      ["getNumInputChannels:[]", numIn],
      ["getNumOutputChannels:[]", numOut]
    ];
    entries.forEach(function (kv) {
      cache.set(kv[0], kv[1]);
      bumpSeq(kv[0]);
    });

    var snapshot = {
      inputName: inputName, outputName: outputName, numInputs: numIn, numOutputs: numOut,
      sampleRate: sampleRate, bufferSize: bufferSize, bitDepth: bitDepth, inputs: inDevs, outputs: outDevs
    };
    globalThis.__qorIO = snapshot;
    ioListeners.slice().forEach(function (cb) {
      try {
        cb(snapshot);
      } catch (e) {
        // one faulty subscriber must not starve the others
      }
    });
  }

  if (backend) backend.addEventListener("qor_hardware", onHardware);

  globalThis.__qorOnIO = function (cb) {
    if (typeof cb !== "function") return noop;
    ioListeners.push(cb);
    if (globalThis.__qorIO !== undefined && globalThis.__qorIO !== null) {
      try {
        cb(globalThis.__qorIO);
      } catch (e) {
        // subscriber errors stay with the subscriber
      }
    }
    return function () {
      var i = ioListeners.indexOf(cb);
      if (i >= 0) ioListeners.splice(i, 1);
    };
  };

  // ---- command tables -------------------------------------------------------------------------------

  var SYNC_RETURN = new Set([
    "getChannelLevel", "getTunerFrequency", "getMetroBeat", "getGlobalScenePad", "getPadProgress",
    "getPadIsPlaying", "getPadIsQueued", "getPadGridJson", "getBatchPadStatus", "getNumInputChannels",
    "getNumOutputChannels", "getAvailableDevices", "getAvailableInputDevices", "getHardwareInfo",
    "getEngineLog", "getMidiLog", "getLoadedMidiInstruments", "getCCValue", "getLastReceivedCC",
    "getDawStatus", "dawGetLastLoadLog", "dawGetTrackClips", "dawGetClipNotes", "getClipWaveformJson",
    "dawGetTunerFrequency", "dawIsInstalled", "dawGetAllTrackClips"
  ]);
  var HEAVY_GETTERS = new Set(["dawGetTrackClips", "dawGetClipNotes", "getClipWaveformJson", "dawGetAllTrackClips"]);
  var ASYNC_RETURN = new Set([
    "dawAddMidiClip", "dawAddAudioClip", "dawUpdateClipNotes", "dawRemoveClip", "dawMoveClip",
    "dawResizeMidiClip", "dawTrimClip", "dawSplitClip", "dawSetClipGain", "dawSetClipFades",
    "dawImportMidiProject", "dawStopMidiCapture", "dawStopAudioRecording", "dawStartPreview",
    "dawLoadTrackInstrument", "stopRecording", "qor_pick_audio", "dawExportWav", "dawExportMp3",
    "dawPreloadInstruments", "qor_save_file", "exportProjectMidi", "exportPadMidi", "encodeWavToMp3",
    "loadPadAudioFile", "getPadAudioWaveform", "loadSFZSync", "exportLivePadsWav", "exportLivePadsMp3",
    "dawStopMasterRec", "dawGetClipWaveformFull", "getPadAudioFileSeconds"
  ]);
  var MUTATORS = new Set([
    "dawAddMidiClip", "dawAddAudioClip", "dawUpdateClipNotes", "dawRemoveClip", "dawMoveClip",
    "dawResizeMidiClip", "dawStretchMidiClip", "dawStretchAudioClip", "dawTrimClip", "dawSplitClip",
    "dawSetClipGain", "dawSetClipFades", "dawSetClipStretch", "dawClearTrackClips", "dawClearAllTracks",
    "dawSetClipReverse", "dawSetClipPan", "dawSetClipMute", "dawImportMidiProject", "dawStopMidiCapture",
    "dawStopAudioRecording", "dawAddMidiTrack", "dawAddAudioTrack", "dawRemoveTrack"
  ]);
  var SLOT_CREATORS = new Set(["dawAddMidiTrack", "dawAddAudioTrack"]);

  function defaultFor(name) {
    if (name === "dawIsInstalled") return true;
    if (name === "getBatchPadStatus") return "{\"p\":[],\"q\":[]}";
    if (name === "dawGetAllTrackClips") return "{}";
    if (name === "dawGetTrackClips" || name === "dawGetClipNotes") return "[]";
    if (/Json$/.test(name)) return "[]";
    if (name === "getDawStatus") return "{\"tr\":[]}";
    if (name === "getAvailableDevices" || name === "getAvailableInputDevices" || name === "getLoadedMidiInstruments") return [];
    if (name === "getHardwareInfo") return {};
    if (name === "getEngineLog" || name === "getMidiLog" || name === "dawGetLastLoadLog") return "";
    if (name === "getPadIsPlaying" || name === "getPadIsQueued") return false;
    if (name.indexOf("get") === 0 || name.indexOf("dawGet") === 0) return 0;
    return "";
  }

  function cachedOrDefault(key, name) {
    return cache.has(key) ? cache.get(key) : defaultFor(name);
  }

  function onMutationSent(name) {
    // Calls run in order on the native side, so any read sent after this one sees the change.
    if (MUTATORS.has(name)) invalidateHeavyCaches();
  }
  function onMutationDone(name) {
    if (!MUTATORS.has(name)) return;
    invalidateHeavyCaches();
    notifyClips();
  }

  // The slot the engine will give a new track: the one after the highest, or the lowest free slot
  // once the last slot is in use.
  function proximoSlotLivre() {
    try {
      var st = cachedStatus();
      if (!st) return 0;
      var taken = slotsOf(st);
      var highest = taken.length ? Math.max.apply(null, taken) : -1;
      if (highest + 1 < MAX_DAW_TRACKS) return highest + 1;
      for (var s = 0; s < MAX_DAW_TRACKS; s++) {
        if (taken.indexOf(s) < 0) return s;
      }
      return 0;
    } catch (e) {
      return 0;
    }
  }

  function sendAndForget(name, args, onAnswer) {
    callNative("qor_call", [name, args]).then(function (result) {
      if (onAnswer) onAnswer();
      if (isUnhandled(result)) reportMissing(name);
    }, noop);
  }

  function callAsync(name, args) {
    onMutationSent(name);
    return callNative("qor_call", [name, args]).then(function (result) {
      if (MUTATORS.has(name)) {
        onMutationDone(name);
        // Audio clips finish loading in the background; later reads must ask again.
        if (name === "dawAddAudioClip" || name === "dawAddMidiClip") {
          [250, 600, 1200].forEach(function (ms) {
            setTimeout(invalidateHeavyCaches, ms);
          });
        }
      }
      if (isUnhandled(result)) {
        reportMissing(name);
        return -1;
      }
      return result;
    });
  }

  function addTrackOptimistically(name, args) {
    var slot = proximoSlotLivre();
    sendAndForget(name, args, invalidateHeavyCaches);
    var st = cachedStatus() || { tr: [] };
    if (!Array.isArray(st.tr)) st.tr = [];
    // With every slot in use the engine refuses the track: don't show a second track in a taken slot.
    if (slotsOf(st).indexOf(slot) < 0) {
      st.tr.push({ i: slot, ty: name === "dawAddAudioTrack" ? 1 : 0, __optim: true });
      st.rev = nextRev(st);
      storeStatus(st);
    }
    return slot;
  }

  function removeTrack(args) {
    var slot = typeof args[0] === "number" ? args[0] : parseInt(args[0], 10);
    sendAndForget("dawRemoveTrack", args, invalidateHeavyCaches);
    var st = cachedStatus();
    if (st && Array.isArray(st.tr) && typeof slot === "number" && !isNaN(slot)) {
      st.tr = st.tr.filter(function (t) {
        return !(t && t.i === slot);
      });
      st.rev = nextRev(st);
      storeStatus(st);
    }
    invalidateHeavyCaches();
    return undefined;
  }

  // Stale-while-revalidate: one fetch per key in flight, the old value served meanwhile.
  function readHeavy(name, args, key) {
    if (cache.has(key) && !staleKeys.has(key)) return cache.get(key);
    if (fetchPending[key]) return cachedOrDefault(key, name);
    fetchPending[key] = true;
    var gen = staleGen[key] || 0;
    callNative("qor_call", [name, args]).then(function (result) {
      delete fetchPending[key];
      if (isUnhandled(result)) return;
      // An empty waveform means it is still being computed: the next read asks again.
      if (name === "getClipWaveformJson" && (!result || result === "[]")) return;
      var hadPrev = cache.has(key);
      var prev = cache.get(key);
      cache.set(key, result);
      if ((staleGen[key] || 0) === gen) staleKeys.delete(key);
      if (isClipsKey(key) && prev !== result) notifyClips();
      if (isNotesKey(key) && hadPrev && prev !== result) notifyNotes(key);
    }, function () {
      delete fetchPending[key];
    });
    return cachedOrDefault(key, name);
  }

  function readSync(name, args, key) {
    var seq = bumpSeq(key);
    callNative("qor_call", [name, args]).then(function (result) {
      if (isUnhandled(result)) {
        reportMissing(name);
        return;
      }
      if (reqSeq[key] !== seq) return;
      if (result === null || result === undefined) return;
      cache.set(key, result);
    }, noop);
    return cachedOrDefault(key, name);
  }

  function makeMethod(name) {
    return function () {
      var args = Array.prototype.slice.call(arguments);
      if (ASYNC_RETURN.has(name)) return callAsync(name, args);
      if (SLOT_CREATORS.has(name)) return addTrackOptimistically(name, args);
      if (name === "dawRemoveTrack") return removeTrack(args);
      if (SYNC_RETURN.has(name)) {
        var key = name + ":" + JSON.stringify(args);
        return HEAVY_GETTERS.has(name) ? readHeavy(name, args, key) : readSync(name, args, key);
      }
      onMutationSent(name);
      sendAndForget(name, args, function () {
        onMutationDone(name);
      });
      return undefined;
    };
  }

  function methodFor(name) {
    var fn = methodCache.get(name);
    if (!fn) {
      fn = makeMethod(name);
      methodCache.set(name, fn);
    }
    return fn;
  }

  // ---- module object --------------------------------------------------------------------------------

  var qorModule = new Proxy({}, {
    get: function (target, prop) {
      // "then" must stay undefined or the module would be taken for a promise.
      if (typeof prop !== "string" || prop === "then" || prop === "toJSON") return undefined;
      if (prop === "addListener" || prop === "removeListeners") return noop;
      return methodFor(prop);
    },
    has: function () {
      return true;
    }
  });

  function installQorModule() {
    var expo = globalThis.expo;
    if (!expo) return false;
    if (!expo.modules) expo.modules = {};
    if (expo.modules.QorModule !== qorModule) expo.modules.QorModule = qorModule;
    if (globalThis.StudioEngine === undefined || globalThis.StudioEngine === null) globalThis.StudioEngine = qorModule;
    if (globalThis.DawEngine === undefined || globalThis.DawEngine === null) globalThis.DawEngine = qorModule;
    return true;
  }

  function tryInstall() {
    try {
      installQorModule();
    } catch (e) {
      // the page owns `expo`; a shape we cannot extend is left alone
    }
  }

  if (!globalThis.ExpoDomWebView || typeof globalThis.ExpoDomWebView !== "object") globalThis.ExpoDomWebView = {};

  if (globalThis.expo) {
    tryInstall();
  } else {
    try {
      var expoValue = globalThis.expo;
      Object.defineProperty(globalThis, "expo", {
        configurable: true,
        enumerable: true,
        get: function () {
          return expoValue;
        },
        set: function (v) {
          expoValue = v;
          tryInstall();
        }
      });
    } catch (e) {
      // a non-configurable `expo` leaves the timed retries below
    }
  }
  var installAttempts = 0;
  var installTimer = setInterval(function () {
    installAttempts++;
    tryInstall();
    if (installAttempts >= 101) clearInterval(installTimer);
  }, 50);

  // ---- wheel: vertical movement scrolls horizontal strips ------------------------------------------

  var WALK_LIMIT = 40;
  var WHEEL_LOG_INTERVAL_MS = 2000;
  var lastWheelNoticeAt = -Infinity;
  var wheelOkLogged = false;
  var snapSaved = new Map();
  var snapTimer = null;

  function activeFlag(v) {
    return typeof v === "number" && v > 0;
  }

  function elementOf(node) {
    if (!node) return null;
    if (node.nodeType === 1) return node;
    return node.parentElement || null;
  }

  function overflows(el, axis) {
    if (axis === "x") return el.scrollWidth - el.clientWidth > 2;
    return el.scrollHeight - el.clientHeight > 2;
  }

  function scrollsAlong(el, axis) {
    if (!overflows(el, axis)) return false;
    var cs = window.getComputedStyle(el);
    var ov = axis === "x" ? cs.overflowX : cs.overflowY;
    return ov === "auto" || ov === "scroll" || ov === "overlay";
  }

  function walkUp(start, visit) {
    var el = elementOf(start);
    for (var steps = 0; el && steps < WALK_LIMIT; steps++) {
      if (el === document.body || el === document.documentElement) return undefined;
      var verdict = visit(el);
      if (verdict !== undefined) return verdict;
      el = el.parentElement;
    }
    return undefined;
  }

  // Returns the element to scroll sideways, null when a vertical scroller owns the wheel, or
  // undefined when the walk found nothing either way.
  function scrollStripFrom(start) {
    return walkUp(start, function (el) {
      if (scrollsAlong(el, "y")) return null;
      if (scrollsAlong(el, "x")) return el;
      return undefined;
    });
  }

  function insideModal(target) {
    if (activeFlag(globalThis.__qorWheelBlock)) return true;
    var el = elementOf(target);
    return !!(el && el.closest && el.closest("[aria-modal=\"true\"],[role=\"dialog\"]"));
  }

  function findWheelTarget(e) {
    var found = scrollStripFrom(e.target);
    if (found !== undefined) return { el: found, forced: false };
    if (!insideModal(e.target) && typeof document.elementsFromPoint === "function") {
      var under = document.elementsFromPoint(e.clientX, e.clientY) || [];
      for (var i = 0; i < under.length; i++) {
        found = scrollStripFrom(under[i]);
        if (found !== undefined) return { el: found, forced: false };
      }
    }
    var forced = walkUp(e.target, function (el) {
      return overflows(el, "x") ? el : undefined;
    });
    return { el: forced || null, forced: !!forced };
  }

  function desc(el) {
    if (!el || el.nodeType !== 1) return "?";
    var s = String(el.tagName).toLowerCase();
    if (el.id) s += "#" + el.id;
    if (typeof el.className === "string") {
      var classes = el.className.split(/\s+/).filter(Boolean).slice(0, 2);
      if (classes.length) s += "." + classes.join(".");
    }
    var ox = window.getComputedStyle(el).overflowX;
    return s + "(ox:" + ox + ",sw:" + el.scrollWidth + ",cw:" + el.clientWidth + ")";
  }

  function wheelNoticeDue() {
    var now = Date.now();
    if (now - lastWheelNoticeAt < WHEEL_LOG_INTERVAL_MS) return false;
    lastWheelNoticeAt = now;
    return true;
  }

  function describeChain(node) {
    var parts = [desc(node)];
    var el = node ? node.parentElement : null;
    for (var i = 0; el && i < 5; i++, el = el.parentElement) parts.push(desc(el));
    return parts.join(" < ");
  }

  // Snap points would pull a strip back after every wheel step; they return once the wheel rests.
  function suspendSnapping(el) {
    var snap = window.getComputedStyle(el).scrollSnapType;
    if (snap && snap !== "none" && !snapSaved.has(el)) {
      snapSaved.set(el, el.style.scrollSnapType || "");
      el.style.scrollSnapType = "none";
    }
    if (snapTimer !== null) clearTimeout(snapTimer);
    snapTimer = setTimeout(function () {
      snapTimer = null;
      snapSaved.forEach(function (inline, saved) {
        saved.style.scrollSnapType = inline;
      });
      snapSaved.clear();
    }, 180);
  }

  function onWheel(e) {
    if (e.defaultPrevented) return;
    if (activeFlag(globalThis.__qorUiLock)) {
      e.preventDefault();
      return;
    }
    var delta = Math.abs(e.deltaX) > Math.abs(e.deltaY) ? e.deltaX : e.deltaY;
    if (e.deltaMode === 1) delta *= 40;
    else if (e.deltaMode === 2) delta *= 400;
    if (!delta) return;

    var found = findWheelTarget(e);
    var target = found.el;
    if (!target) {
      if (wheelNoticeDue()) log("WHEEL sem alvo", describeChain(e.target));
      return;
    }
    suspendSnapping(target);

    var before = target.scrollLeft;
    target.scrollLeft = before + delta;
    if (target.scrollLeft !== before) {
      e.preventDefault();
      if (!wheelOkLogged) {
        wheelOkLogged = true;
        log(found.forced ? "WHEEL ok (forcado)" : "WHEEL ok", desc(target));
      }
    } else if (found.forced && wheelNoticeDue()) {
      log("WHEEL alvo rigido", desc(target));
    }
  }

  window.addEventListener("wheel", onWheel, { capture: true, passive: false });
  log("SCROLL", "v3 instalado");

  // ---- second error pair, context menu, console -----------------------------------------------------

  window.addEventListener("error", function (e) {
    var what = (e && e.message) || (e && e.error);
    log("JS ERROR", what + "  @ " + ((e && e.filename) || "?") + ":" + ((e && e.lineno) || 0));
  });
  window.addEventListener("unhandledrejection", function (e) {
    log("PROMISE", reasonText(e && e.reason, true));
  });

  window.addEventListener("contextmenu", function (e) {
    e.preventDefault();
  });

  function argText(a) {
    if (typeof a === "string") return a;
    if (a instanceof Error) return a.stack || a.message || String(a);
    if (a && typeof a === "object") {
      try {
        return JSON.stringify(a);
      } catch (e) {
        return String(a);
      }
    }
    return String(a);
  }

  ["error", "warn"].forEach(function (level) {
    var original = console[level];
    console[level] = function () {
      var args = Array.prototype.slice.call(arguments);
      log("console." + level, args.map(argText).join(" "));
      if (typeof original === "function") return original.apply(console, args);
      return undefined;
    };
  });

  log("BOOT", "ponte QorModule v3 registrada; iniciando bundle");
})();
