// Injected into the top frame of the program's own page before the page's script runs. It
// gives the page window.__MESALO__ and carries its calls to the program through the message
// handler "mesalo" as JSON text; the program answers {ok, value} or {ok, error}.
(() => {
  'use strict';
  if (window.top !== window) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.mesalo;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);

  const asText = (error) => {
    if (typeof error === 'string') return error;
    if (error && typeof error.message === 'string') return error.message;
    return String(error);
  };

  const stringify = JSON.stringify;

  // What JSON cannot hold is refused rather than left out or turned into null: a call carries
  // its arguments whole or not at all.
  const plainData = (key, value) => {
    switch (typeof value) {
      case 'function':
        throw new TypeError('contêm uma função');
      case 'symbol':
        throw new TypeError('contêm um Symbol');
      case 'object': {
        if (value === null || Array.isArray(value)) return value;
        const prototype = Object.getPrototypeOf(value);
        if (prototype === Object.prototype || prototype === null) return value;
        const name = prototype.constructor && prototype.constructor.name;
        throw new TypeError(`contêm um objeto ${name || 'sem nome'}`);
      }
      default:
        return value;
    }
  };

  // Messages go as JSON text made here, never as objects for WebKit to copy: WebKit drops a
  // message it cannot copy without a word, and its promise would never settle.
  const call = (text) =>
    post(text).then(
      (answer) => {
        if (answer && answer.ok === true) return answer.value === undefined ? null : answer.value;
        throw answer && typeof answer.error === 'string' ? answer.error : 'resposta inválida do programa';
      },
      (error) => {
        throw asText(error);
      });

  // Arguments that cannot be written (the values above, a cycle, a BigInt, nesting deeper than
  // the engine writes) reject the call at once. Deep nesting the engine does write reaches the
  // program, whose reader refuses it in its answer.
  const invoke = (cmd, args = {}) => {
    const name = String(cmd);
    let text;
    try {
      text = stringify({kind: 'invoke', cmd: name, args}, plainData);
    } catch (error) {
      const why = asText(error);
      return Promise.reject(`chamada recusada: os argumentos de ${name} não podem ir como JSON (${why})`);
    }
    return call(text);
  };

  const listeners = new Map();

  const listen = (event, handler) => {
    const name = String(event);
    if (typeof handler !== 'function') return Promise.reject('handler must be a function');
    // Registered before the program hears of it, so an event it delivers right after the
    // answer (a held deep link) finds its handler.
    const entry = (delivered) => handler(delivered);
    if (!listeners.has(name)) listeners.set(name, new Set());
    listeners.get(name).add(entry);
    const unlisten = () => {
      const set = listeners.get(name);
      if (set) set.delete(entry);
    };
    return call(stringify({kind: 'listen', event: name})).then(
      () => unlisten,
      (error) => {
        unlisten();
        throw error;
      });
  };

  // The program calls this with the event's name and its payload as JSON text.
  const deliver = (event, payloadJson) => {
    const set = listeners.get(event);
    if (!set) return;
    for (const entry of [...set]) {
      try {
        entry({event, payload: JSON.parse(payloadJson)});
      } catch (error) {
        console.error(error);
      }
    }
  };

  const service = (name, command) => (args = {}) => invoke(`plugin:${name}|${command}`, args);

  const api = Object.freeze({
    core: Object.freeze({invoke}),
    event: Object.freeze({listen}),
    autostart: Object.freeze({
      enable: service('autostart', 'enable'),
      disable: service('autostart', 'disable'),
      isEnabled: service('autostart', 'is_enabled'),
    }),
    deepLink: Object.freeze({getCurrent: service('deep-link', 'get_current')}),
    notification: Object.freeze({
      isPermissionGranted: service('notification', 'is_permission_granted'),
      requestPermission: service('notification', 'request_permission'),
      sendNotification: (options) => invoke('plugin:notification|notify', {options}),
    }),
    opener: Object.freeze({openUrl: (url) => invoke('plugin:opener|open_url', {url})}),
    updater: Object.freeze({check: service('updater', 'check')}),
  });

  Object.defineProperty(window, '__MESALO__', {value: api, enumerable: true});
  Object.defineProperty(window, '__MESALO_DELIVER__', {value: deliver});
})();
