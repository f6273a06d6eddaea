// Opens ui/index.html in Debian's chromium with a scripted stand-in for the program's bridge.
//
// Each command's answer is scripted as {valor}, {erro} or {segura: name} (held until the test
// releases it); a list of answers is consumed in order and its last one repeats. Every call is
// journalled in window.__fake.calls; events are fired with window.__fake.emit(name, payload).
import { after, before } from 'node:test';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const aqui = path.dirname(fileURLToPath(import.meta.url));
const raiz = path.resolve(aqui, '..', '..');
export const PAGINA = pathToFileURL(path.join(raiz, 'ui', 'index.html')).href;
const PASTA_FOTOS = process.env.MESALO_UI_SCREENSHOTS || path.join(raiz, 'build', 'test', 'ui-screenshots');

const CHROMIUM = process.env.MESALO_CHROMIUM || '/usr/bin/chromium';

export const STATUS_VAZIO = {
  connected: false, problema: 'Nenhum', tenant_nome: null, printers: [], last_pedido: null,
  na_fila_ao_conectar: null, verificando: false, teste_painel: null,
};

export function impressora(campos) {
  return {
    id: 'p1', name: 'Impressora', connection: 'network', address: '127.0.0.1:9100', fila: 0, online: true,
    has_printed: false, estado: null, pracas: [], last_printed_at: null, colunas: 48, ...campos,
  };
}

export function status(campos) {
  return { ...STATUS_VAZIO, connected: true, ...campos };
}

const LISTAGEM_VAZIA = { valor: { dispositivos: [], erro: null } };

// Answers of a program with nothing configured; each test overrides what it needs.
export const PADRAO = {
  app_version: { valor: '0.2.7' },
  get_pending_update: { valor: null },
  atualizacao_falhou: { valor: null },
  atualizacao_bloqueada: { valor: false },
  is_paired: { valor: false },
  get_settings: { valor: { prevent_sleep: true, auto_update: true } },
  get_status: { valor: STATUS_VAZIO },
  list_pracas: { valor: [] },
  list_windows_printers: LISTAGEM_VAZIA,
  list_usb_printers: LISTAGEM_VAZIA,
  list_serial_ports: LISTAGEM_VAZIA,
  scan_network_printers: LISTAGEM_VAZIA,
  open_external: { valor: null },
  open_log: { valor: null },
  set_prevent_sleep: { valor: null },
  set_auto_update: { valor: null },
  save_printer_selection: { valor: null },
  print_test: { valor: null },
  check_for_updates: { valor: null },
};

function instalarPonteFalsa(respostasIniciais) {
  const respostas = respostasIniciais;
  const calls = [];
  const ouvintes = {};
  const seguras = {};
  const clonar = (v) => (v === undefined ? null : JSON.parse(JSON.stringify(v)));
  function proxima(cmd) {
    const r = respostas[cmd];
    if (Array.isArray(r)) return r.length > 1 ? r.shift() : r[0];
    return r;
  }
  function responder(cmd) {
    const r = proxima(cmd);
    if (r === undefined) return Promise.reject(`Command ${cmd} not allowed by ACL`);
    if ('erro' in r) return Promise.reject(clonar(r.erro));
    if ('segura' in r) {
      return new Promise((resolve, reject) => {
        (seguras[r.segura] ||= []).push({ resolve, reject });
      });
    }
    return Promise.resolve(clonar(r.valor));
  }
  window.__fake = {
    calls,
    ouvintes,
    responder(cmd, resposta) { respostas[cmd] = resposta; },
    emit(evento, payload) {
      for (const h of ouvintes[evento] || []) h({ event: evento, payload: clonar(payload) });
    },
    soltar(nome, resposta, qual) {
      const fila = seguras[nome] || [];
      const s = qual === 'ultima' ? fila.pop() : fila.shift();
      if (!s) throw new Error('nothing held under ' + nome);
      if ('erro' in resposta) s.reject(clonar(resposta.erro));
      else s.resolve(clonar(resposta.valor));
    },
    seguradas(nome) { return (seguras[nome] || []).length; },
  };
  window.__MESALO__ = {
    core: {
      invoke(cmd, args = {}) {
        calls.push({ cmd, args: clonar(args) });
        return responder(cmd);
      },
    },
    event: {
      listen(evento, handler) {
        (ouvintes[evento] ||= []).push(handler);
        return Promise.resolve(() => {
          ouvintes[evento] = ouvintes[evento].filter((h) => h !== handler);
        });
      },
    },
  };
}

let navegador = null;

// Registers one browser per test file.
export function usarNavegador() {
  before(async () => {
    navegador = await chromium.launch({
      executablePath: CHROMIUM,
      args: ['--no-sandbox', '--disable-gpu', '--font-render-hinting=none'],
    });
  });
  after(async () => {
    await navegador?.close();
  });
}

// A blank page in a context of its own, closed after the test; a script error on it fails the test.
export async function novaPagina(t, opcoesContexto = {}) {
  const contexto = await navegador.newContext(opcoesContexto);
  t.after(() => contexto.close());
  const page = await contexto.newPage();
  const erros = [];
  page.on('pageerror', (e) => erros.push(e));
  t.after(() => {
    if (erros.length) throw new Error('page script error: ' + erros.map((e) => e.message).join('; '));
  });
  return page;
}

// Opens the page with the given answers (merged over PADRAO). With `relogio`, the page's timers
// run on playwright's controllable clock, paused at the given time.
export async function abrir(t, { respostas = {}, relogio = null, altura = 660, fuso = 'America/Sao_Paulo' } = {}) {
  const page = await novaPagina(t, {
    viewport: { width: 520, height: altura }, timezoneId: fuso, locale: 'pt-BR', reducedMotion: 'reduce',
  });
  if (relogio !== null) {
    // The clock runs from a minute before and stops at the given time, before the page loads.
    await page.clock.install({ time: relogio - 60000 });
    await page.clock.pauseAt(relogio);
  }
  await page.addInitScript(instalarPonteFalsa, { ...structuredClone(PADRAO), ...structuredClone(respostas) });
  await page.goto(PAGINA);
  return page;
}

export async function chamadas(page, cmd) {
  const todas = await page.evaluate(() => window.__fake.calls);
  return cmd ? todas.filter((c) => c.cmd === cmd) : todas;
}

export async function responder(page, cmd, resposta) {
  await page.evaluate(([c, r]) => window.__fake.responder(c, r), [cmd, resposta]);
}

export async function emitir(page, evento, payload) {
  await page.evaluate(([e, p]) => window.__fake.emit(e, p), [evento, payload]);
}

export async function soltar(page, nome, resposta, qual) {
  await page.evaluate(([n, r, q]) => window.__fake.soltar(n, r, q), [nome, resposta, qual ?? null]);
}

export async function esperarSegura(page, nome, quantas = 1) {
  await page.waitForFunction(([n, q]) => window.__fake.seguradas(n) >= q, [nome, quantas]);
}

// Types a code on the code screen and confirms it once the preview has answered.
export async function digitarCodigo(page, code = 'abc123') {
  await esperarTela(page, 'screen-codigo');
  await page.keyboard.type(code);
  await page.keyboard.press('Enter');
  await esperarTela(page, 'screen-confirmar');
}

// The whole pairing road as a manager walks it, ending on the screen the connection leads to.
export async function parear(page, destino) {
  await digitarCodigo(page);
  await page.click('#confirmar-conectar');
  await esperarTela(page, destino);
}

// A paired computer, started on home with the given status.
export async function abrirHome(t, estado, respostas = {}, opcoes = {}) {
  const page = await abrir(t, {
    respostas: { is_paired: { valor: true }, get_status: { valor: estado }, ...respostas },
    ...opcoes,
  });
  await esperarTela(page, 'screen-home');
  return page;
}

export async function telaAtiva(page) {
  return page.evaluate(() => document.querySelector('.screen.active')?.id ?? null);
}

export async function esperarTela(page, id) {
  await page.waitForSelector(`#${id}.active`);
}

// Keeps a picture of the window for a person to look at.
export async function foto(page, nome) {
  mkdirSync(PASTA_FOTOS, { recursive: true });
  await page.screenshot({ path: path.join(PASTA_FOTOS, `${nome}.png`) });
}

export async function textoToast(page) {
  return page.evaluate(() => {
    const t = document.getElementById('toast');
    if (!t.classList.contains('visivel')) return null;
    const sub = document.getElementById('toast-sub').textContent;
    return sub ? [document.getElementById('toast-texto').textContent, sub]
      : document.getElementById('toast-texto').textContent;
  });
}

export async function esperarToast(page, esperado) {
  await page.waitForFunction((e) => {
    const t = document.getElementById('toast');
    if (!t.classList.contains('visivel')) return false;
    const texto = document.getElementById('toast-texto').textContent;
    const sub = document.getElementById('toast-sub').textContent;
    return Array.isArray(e) ? texto === e[0] && sub === e[1] : texto === e && sub === '';
  }, esperado);
}
