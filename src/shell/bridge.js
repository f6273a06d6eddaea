// Injected into the top frame of the program's own page before the page's script runs. It
// gives the page window.__MESALO__ and carries its calls to the program through the message
// handler "mesalo"; the program answers {ok, value} or {ok, error}.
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

  const call = (message) =>
    post(message).then(
      (answer) => {
        if (answer && answer.ok === true) return answer.value === undefined ? null : answer.value;
        throw answer && typeof answer.error === 'string' ? answer.error : 'resposta inválida do programa';
      },
      (error) => {
        throw asText(error);
      });

  const invoke = (cmd, args = {}) => call({kind: 'invoke', cmd: String(cmd), args});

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
    return call({kind: 'listen', event: name}).then(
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
