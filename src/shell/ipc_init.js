(function () {
  "use strict";
  var mh = window.webkit && window.webkit.messageHandlers;
  var handler = mh && mh.velkamo;
  if (!handler || window.__VELKAMO_IPC__) return;
  var listeners = new Map();
  var nextId = 1;

  function invoke(cmd, args) {
    var message = { cmd: String(cmd), args: args === undefined || args === null ? {} : args };
    return handler.postMessage(message).then(
      function (value) { return value === undefined ? null : value; },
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
