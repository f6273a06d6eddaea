// What every screen shares: toasts, text links, the compact rule and how outside texts are placed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  usarNavegador, abrir, chamadas, esperarTela, textoToast, foto, status, impressora,
  parear,
} from './harness.mjs';

usarNavegador();

const AGORA = Date.parse('2026-03-11T17:30:00Z');

test('a second toast replaces the first and stays its own full time', async (t) => {
  const page = await abrir(t, { relogio: AGORA });
  await esperarTela(page, 'screen-codigo');
  await page.evaluate(() => window.__fake.responder('open_external', { erro: 'x' }));
  const mostrar = () => page.evaluate(() => document.getElementById('codigo-ajuda').click());
  await mostrar();
  await page.waitForFunction(() => document.getElementById('toast').classList.contains('visivel'));
  assert.equal(await textoToast(page), 'Não foi possível abrir o navegador');
  await page.clock.runFor(3000);
  await mostrar();
  await page.clock.runFor(3000);
  assert.equal(await textoToast(page), 'Não foi possível abrir o navegador', 'still shown 3 s after the second');
  await page.clock.runFor(300);
  assert.equal(await textoToast(page), null, 'hidden 3.2 s after the second');
});

test('the two-line toast stays 5 s and sits at the bottom left', async (t) => {
  const page = await abrir(t, {
    relogio: AGORA,
    respostas: {
      preview_pairing: { valor: { ok: true, tenant_nome: 'Cantina', endereco: '' } },
      connect_computer: { valor: { impressoras: 1 } },
      get_status: { valor: status({ printers: [impressora({ pracas: ['Bar'] })] }) },
    },
  });
  await parear(page, 'screen-home');
  await page.waitForFunction(() => document.getElementById('toast').classList.contains('visivel'));
  assert.deepEqual(await textoToast(page), ['Computador reconectado', 'Impressoras e praças mantidas.']);
  const caixa = await page.locator('#toast').boundingBox();
  assert.equal(Math.round(caixa.x), 108);
  assert.equal(Math.round(660 - (caixa.y + caixa.height)), 16);
  await foto(page, 'toast-duplo');
  await page.clock.runFor(4900);
  assert.notEqual(await textoToast(page), null);
  await page.clock.runFor(100);
  assert.equal(await textoToast(page), null);
});

test('Enter and Space on a focused text link trigger it without scrolling the page', async (t) => {
  const page = await abrir(t, {
    altura: 300,
    respostas: { is_paired: { valor: true }, get_status: { valor: status({ printers: [impressora({ pracas: ['Bar'] })] }) } },
  });
  await esperarTela(page, 'screen-home');
  assert.ok(await page.evaluate(() => document.documentElement.scrollHeight > innerHeight + 100), 'the page can scroll');
  await page.focus('#home-gerenciar');
  const rolagem = () => page.evaluate(() => window.scrollY);
  const antes = await rolagem();
  await page.keyboard.press(' ');
  await page.keyboard.press('Enter');
  assert.deepEqual((await chamadas(page, 'open_external')).map((c) => c.args), [{ path: '/pracas-impressao' }, { path: '/pracas-impressao' }]);
  assert.equal(await rolagem(), antes);
});

test('a window shorter than its screen tightens the gaps and loosens them again when tall enough', async (t) => {
  const page = await abrir(t, {
    respostas: {
      is_paired: { valor: true },
      get_status: { valor: status({ problema: 'SemConexao', printers: [1, 2, 3, 4].map((n) => impressora({ id: 'p' + n, pracas: ['Praça ' + n] })) }) },
    },
  });
  await esperarTela(page, 'screen-home');
  const compacto = () => page.$eval('#home-page', (e) => e.classList.contains('compacto'));
  const gap = () => page.$eval('#home-page', (e) => getComputedStyle(e).rowGap);
  assert.equal(await compacto(), false);
  assert.equal(await gap(), '16px');
  // The content's own height, without the page's minimum of one window.
  const altura = await page.$eval('#home-page', (e) => {
    e.style.minHeight = '0';
    const h = e.offsetHeight;
    e.style.minHeight = '';
    return h;
  });
  await page.setViewportSize({ width: 520, height: altura - 20 });
  await page.waitForFunction(() => document.getElementById('home-page').classList.contains('compacto'));
  assert.equal(await gap(), '13px');
  await foto(page, 'home-compacto');
  // Just tall enough for the compact page but not for the normal one: it stays compact, without flicker.
  await page.setViewportSize({ width: 520, height: altura - 5 });
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  assert.equal(await compacto(), true);
  await page.setViewportSize({ width: 520, height: altura + 40 });
  await page.waitForFunction(() => !document.getElementById('home-page').classList.contains('compacto'));
  assert.equal(await gap(), '16px');
});

test('outside texts never become markup', async (t) => {
  const truque = `x' onmouseover='window.__invadido=1' "<script>window.__invadido=2</script>&amp;`;
  const page = await abrir(t, {
    respostas: {
      is_paired: { valor: true },
      app_version: { valor: truque },
      get_pending_update: { valor: truque },
      get_status: { valor: status({ teste_painel: truque, printers: [impressora({ name: truque, address: truque, pracas: [] })] }) },
    },
  });
  await esperarTela(page, 'screen-home');
  await page.waitForSelector('#home-atualizacao .estado');
  assert.equal(await page.textContent('#home-versao'), 'Versão ' + truque);
  assert.equal(await page.textContent('#home-atualizacao .estado-titulo'), `Nova versão disponível (${truque})`);
  assert.equal(await page.getAttribute('#home-lista .linha-titulo', 'title'), truque);
  assert.equal(await page.$$eval('#screen-home script, [onmouseover]', (e) => e.length), 0);
  assert.equal(await page.evaluate(() => window.__invadido), undefined);
  // The progress text is placed beside the spinner's markup, escaped.
  await page.evaluate(() => window.__fake.emit('update-progress', '<img src=x onerror="window.__invadido=3">'));
  await page.evaluate(() => new Promise((r) => setTimeout(r, 200)));
  assert.equal(await page.textContent('#home-atualizar'), 'Baixando... <img src=x onerror="window.__invadido=3">%');
  assert.equal(await page.evaluate(() => window.__invadido), undefined);
});

// Every shown text cut with "…", and whether its own or an enclosing tooltip holds all of it.
async function textosCortados(page) {
  return page.evaluate(() => [...document.querySelectorAll('body *')]
    .filter((el) => el.getClientRects().length > 0 && getComputedStyle(el).textOverflow === 'ellipsis'
      && el.scrollWidth > el.clientWidth)
    .map((el) => ({
      texto: el.textContent,
      dica: (el.closest('[title]')?.getAttribute('title') ?? '').includes(el.textContent),
    })));
}

test('every text cut with "…" can be read whole as a tooltip', async (t) => {
  const fila = 'winspool:Impressora Térmica Elgin i9 do Balcão Principal (Fila Compartilhada) (USB)';
  const pracasLongas = ['Cozinha quente do segundo andar', 'Sobremesas e confeitaria da casa'];
  const page = await abrir(t, {
    respostas: {
      is_paired: { valor: true },
      get_status: { valor: status({ printers: [
        impressora({ id: 'p1', name: 'Elgin i9', connection: 'windows', address: fila, pracas: [] }),
        impressora({ id: 'p2', name: 'EPSON', connection: 'usb',
          address: 'usb:04b8:0e15:serial-000000000000000000000000', pracas: pracasLongas,
          last_printed_at: '2026-03-11T17:00:00Z' }),
      ] }) },
      list_pracas: { valor: [
        { id: 'q', nome: pracasLongas[0], printer_id: 'p2' }, { id: 'r', nome: pracasLongas[1], printer_id: null },
      ] },
      preview_pairing: { valor: { ok: true, tenant_nome: 'Cantina', endereco: '' } },
      connect_computer: { valor: { impressoras: 0 } },
      listar_recuperacao: { valor: { computer_id: 'velho', impressoras: [
        { name: 'Impressora da cozinha quente com nome muito comprido mesmo', connection: 'network',
          pracas: ['Grelha', 'Fritura', 'Saladas', 'Sobremesas', 'Bebidas', 'Caixa'], encontrada: true },
      ] } },
    },
  });
  await esperarTela(page, 'screen-home');
  const home = await textosCortados(page);
  await foto(page, 'dicas-home');
  // The spooler address and its "não imprime pedidos" are cut, and the station names of the other row.
  assert.ok(home.some((c) => c.texto.endsWith('não imprime pedidos')), JSON.stringify(home));
  assert.ok(home.some((c) => c.texto === pracasLongas.join(', ')), JSON.stringify(home));

  await page.click('#home-revisar');
  await page.waitForSelector('#impressoras-lista .printer-bloco');
  await page.locator('#impressoras-lista .praca-btn').nth(1).click();
  await page.waitForSelector('#praca-popover:not([hidden])');
  const impressoras = await textosCortados(page);
  await foto(page, 'dicas-impressoras');
  assert.ok(impressoras.some((c) => c.texto === pracasLongas[0]), JSON.stringify(impressoras));

  await page.keyboard.press('Escape');
  await page.evaluate(() => window.__fake.emit('deep-link-pairing', 'abc123'));
  await esperarTela(page, 'screen-confirmar');
  await page.click('#confirmar-conectar');
  await esperarTela(page, 'screen-recuperar');
  const recuperar = await textosCortados(page);
  await foto(page, 'dicas-recuperar');
  assert.ok(recuperar.some((c) => c.texto.startsWith('Rede · Praça: Grelha')), JSON.stringify(recuperar));

  for (const c of [...home, ...impressoras, ...recuperar]) assert.ok(c.dica, 'no tooltip for: ' + c.texto);
});
