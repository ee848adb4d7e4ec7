(function () {
  "use strict";
  var mh = window.webkit && window.webkit.messageHandlers;
  var handler = mh && mh.velkamo;
  if (!handler || window.__VELKAMO_IPC__) return;
  var listeners = new Map();
  var nextId = 1;
  // The program answers only the view's current document; this one's stamp.
  var doc = typeof window.__VELKAMO_DOC__ === "number" ? window.__VELKAMO_DOC__ : 0;

  // What a command message may be: deeper nesting crashes the web process
  // while it is serialised, and the native side has no use for it either.
  var MAX_DEPTH = 100;
  var MAX_NODES = 1000000;
  var MAX_CHARS = 256 * 1024 * 1024;

  // Walks the value without recursion, so the check itself cannot overflow.
  function messageProblem(value) {
    var stack = [[value, 1]];
    var nodes = 0;
    var chars = 0;
    while (stack.length) {
      var top = stack.pop();
      var v = top[0];
      var depth = top[1];
      if (++nodes > MAX_NODES) return "command message too large (more than " + MAX_NODES + " values)";
      if (typeof v === "string") {
        chars += v.length;
      } else if (v !== null && typeof v === "object") {
        if (depth > MAX_DEPTH) return "command message nested too deeply (more than " + MAX_DEPTH + " levels)";
        if (ArrayBuffer.isView(v) || v instanceof ArrayBuffer) {
          chars += v.byteLength;
        } else {
          var keys = Object.keys(v);
          for (var i = 0; i < keys.length; i++) {
            chars += keys[i].length;
            stack.push([v[keys[i]], depth + 1]);
          }
        }
      }
      if (chars > MAX_CHARS) return "command message too large (more than " + MAX_CHARS + " characters)";
    }
    return null;
  }

  // Arguments and answers cross as JSON text: an object posted as it is
  // reaches the other side with its members in an order of the engine's own,
  // and the order of a stored document's members is part of its meaning.
  function invoke(cmd, args) {
    var value = args === undefined || args === null ? {} : args;
    var problem = messageProblem(value);
    if (problem) return Promise.reject(problem);
    var argsJson;
    try {
      argsJson = JSON.stringify(value);
    } catch (e) {
      return Promise.reject("command arguments are not JSON: " + (e instanceof Error ? e.message : String(e)));
    }
    var message = { cmd: String(cmd), argsJson: argsJson === undefined ? "{}" : argsJson, doc: doc };
    return handler.postMessage(message).then(
      function (answer) { return typeof answer === "string" ? JSON.parse(answer) : answer === undefined ? null : answer; },
      function (err) { throw err instanceof Error ? err.message : err; }
    );
  }

  function addListener(event, fn) {
    var id = nextId++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, fn);
    return id;
  }

  function removeListener(event, id) {
    var set = listeners.get(event);
    return !!set && set.delete(id);
  }

  function dispatch(event, payloadJson) {
    var set = listeners.get(event);
    if (!set) return;
    var payload = JSON.parse(payloadJson);
    Array.from(set.values()).forEach(function (fn) {
      try {
        fn(payload);
      } catch (e) {
        setTimeout(function () { throw e; }, 0);
      }
    });
  }

  Object.defineProperty(window, "__VELKAMO_IPC__", {
    value: Object.freeze({ invoke: invoke, addListener: addListener, removeListener: removeListener, dispatch: dispatch }),
    writable: false,
    configurable: false,
    enumerable: false
  });
})();
