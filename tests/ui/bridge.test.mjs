// The script the program injects into its page (src/shell/bridge.js), in chromium over a
// stand-in for WebKit's message handler: every call the page makes settles, whatever its
// arguments hold.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { novaPagina, usarNavegador } from './harness.mjs';

const aqui = path.dirname(fileURLToPath(import.meta.url));
const PONTE = readFileSync(path.resolve(aqui, '..', '..', 'src', 'shell', 'bridge.js'), 'utf8');

// WebKit's handler as the injected script meets it: a posted message is copied over to the
// program, which answers {ok, value}; a message WebKit cannot copy (a function, a Symbol, a DOM
// node, a cycle, very deep nesting) is dropped without a word, and its promise never settles.
// This program answers an invoke with the command and arguments it read, a listen with null.
function instalarCanal() {
  const recebidas = [];
  const copiavel = (chave, valor) => {
    if (typeof valor === 'function' || typeof valor === 'symbol') throw new TypeError('not copied');
    if (valor && typeof valor === 'object' && !Array.isArray(valor)) {
      const prototipo = Object.getPrototypeOf(valor);
      if (prototipo !== Object.prototype && prototipo !== null) throw new TypeError('not copied');
    }
    return valor;
  };
  const mesalo = {
    postMessage(mensagem) {
      let texto;
      try {
        texto = typeof mensagem === 'string' ? mensagem : JSON.stringify(mensagem, copiavel);
      } catch {
        return new Promise(() => {});
      }
      recebidas.push(mensagem);
      const lida = JSON.parse(texto);
      if (lida.kind === 'listen') return Promise.resolve({ ok: true, value: null });
      return Promise.resolve({ ok: true, value: { cmd: lida.cmd, args: lida.args ?? null } });
    },
  };
  window.webkit = { messageHandlers: { mesalo } };
  window.__recebidas = recebidas;
}

usarNavegador();

async function abrirPonte(t) {
  const page = await novaPagina(t);
  await page.addInitScript(instalarCanal);
  await page.addInitScript({ content: PONTE });
  await page.goto('data:text/html,<!doctype html><body><p>página</p></body>');
  return page;
}

// Calls `cmd` with the arguments built by `caso` (a name in the table below) and reports how the
// call stood once the page's pending work and one task more had run: the stand-in answers at
// once, so a call still open then was dropped and would stay open for good.
function chamar(page, caso, cmd = 'x') {
  return page.evaluate(
    async ([nome, comando]) => {
      const aninhado = (niveis, envolver) => {
        let valor = {};
        for (let i = 0; i < niveis; i += 1) valor = envolver(valor);
        return valor;
      };
      const construir = {
        'a function': () => ({ aoMudar: () => 1 }),
        'a function in a list': () => ({ lista: [1, () => 1] }),
        'a function as the arguments': () => () => 1,
        'a Symbol': () => ({ chave: Symbol('s') }),
        'a Symbol in a list': () => ({ lista: [Symbol('s')] }),
        'a DOM node': () => ({ no: document.body }),
        'a DOM node list': () => ({ nos: document.querySelectorAll('p') }),
        'a cycle': () => {
          const o = { nome: 'x' };
          o.eu = o;
          return o;
        },
        'a cycle through a list': () => {
          const lista = [];
          lista.push({ lista });
          return { lista };
        },
        'a BigInt': () => ({ n: 10n }),
        '50,000 levels of objects': () => aninhado(50000, (v) => ({ a: v })),
        '50,000 levels of lists': () => ({ a: aninhado(50000, (v) => [v]) }),
        '200,000 levels of lists': () => ({ a: aninhado(200000, (v) => [v]) }),
        'plain data': () => ({
          code: 'AB12', enabled: true, n: 3, nada: null, fora: undefined, lista: [1, 'dois', { tres: 3 }],
          quando: new Date(Date.UTC(2026, 2, 11)),
        }),
      }[nome];
      let estado = { settled: false };
      window.__MESALO__.core.invoke(comando, construir()).then(
        (value) => { estado = { settled: true, value }; },
        (error) => { estado = { settled: true, error }; },
      );
      await new Promise((fim) => setTimeout(fim, 0));
      return estado;
    },
    [caso, cmd],
  );
}

test('a call whose arguments JSON cannot hold is rejected at once, saying why', async (t) => {
  const page = await abrirPonte(t);
  const casos = [
    { caso: 'a function', motivo: 'contêm uma função' },
    { caso: 'a function in a list', motivo: 'contêm uma função' },
    { caso: 'a function as the arguments', motivo: 'contêm uma função' },
    { caso: 'a Symbol', motivo: 'contêm um Symbol' },
    { caso: 'a Symbol in a list', motivo: 'contêm um Symbol' },
    { caso: 'a DOM node', motivo: 'contêm um objeto HTMLBodyElement' },
    { caso: 'a DOM node list', motivo: 'contêm um objeto NodeList' },
    { caso: 'a cycle', motivo: /circular/ },
    { caso: 'a cycle through a list', motivo: /circular/ },
    { caso: 'a BigInt', motivo: /BigInt/ },
    { caso: '50,000 levels of objects', motivo: /call stack/ },
    { caso: '50,000 levels of lists', motivo: /call stack/ },
    { caso: '200,000 levels of lists', motivo: /call stack/ },
  ];
  const prefixo = 'chamada recusada: os argumentos de save_printer_selection não podem ir como JSON (';
  const falhas = [];
  for (const { caso, motivo } of casos) {
    const estado = await chamar(page, caso, 'save_printer_selection');
    if (!estado.settled) {
      falhas.push(`${caso}: the call never settled`);
      continue;
    }
    const texto = typeof estado.error === 'string' ? estado.error : '';
    const porque = texto.startsWith(prefixo) && texto.endsWith(')') ? texto.slice(prefixo.length, -1) : null;
    const certo = typeof motivo === 'string' ? porque === motivo : porque !== null && motivo.test(porque);
    if (!certo) falhas.push(`${caso}: ${JSON.stringify(estado)}`);
  }
  assert.deepEqual(falhas, []);
  assert.deepEqual(await page.evaluate(() => window.__recebidas), [], 'nothing refused reached the program');
});

test('plain arguments reach the program whole, as JSON text, and its answer comes back', async (t) => {
  const page = await abrirPonte(t);
  const estado = await chamar(page, 'plain data', 'save_printer_selection');
  const args = {
    code: 'AB12', enabled: true, n: 3, nada: null, lista: [1, 'dois', { tres: 3 }], quando: '2026-03-11T00:00:00.000Z',
  };
  assert.deepEqual(estado, { settled: true, value: { cmd: 'save_printer_selection', args } });
  const recebidas = await page.evaluate(() => window.__recebidas);
  assert.equal(recebidas.length, 1);
  assert.equal(typeof recebidas[0], 'string', 'posted as text, which WebKit always carries');
  assert.deepEqual(JSON.parse(recebidas[0]), { kind: 'invoke', cmd: 'save_printer_selection', args });

  // A listen goes the same way and still hands back its unlisten function.
  const ouvindo = await page.evaluate(async () => {
    const unlisten = await window.__MESALO__.event.listen('deep-link-pairing', () => {});
    return [typeof unlisten, window.__recebidas[1]];
  });
  assert.deepEqual(ouvindo, ['function', '{"kind":"listen","event":"deep-link-pairing"}']);
});
