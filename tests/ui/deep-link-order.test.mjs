// A deep link's screen against screen changes that began before it and answer after it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  usarNavegador, abrir, abrirHome, emitir, soltar, esperarSegura, esperarTela, telaAtiva, foto, responder,
  status, impressora, parear,
} from './harness.mjs';

usarNavegador();

const PREVIEW_OK = { valor: { ok: true, error: null, motivo: null, tenant_nome: 'Cantina da Vila', endereco: 'Rua A, 10' } };
const PREVIEW_DO_LINK = { valor: { ok: true, error: null, motivo: null, tenant_nome: 'Bar do Link', endereco: 'Rua B, 2' } };
const ESTADO = status({ printers: [impressora({ id: 'p1', pracas: ['Bar'] })] });

// Lets the page run whatever its answers set going: a fixed number of task rounds, no clock.
async function rodadas(page, n = 10) {
  await page.evaluate(async (k) => {
    for (let i = 0; i < k; i++) await new Promise((r) => setTimeout(r, 0));
  }, n);
}

// Answers every call still held under `nome` (none on a page that never made it).
async function soltarTodas(page, nome, resposta) {
  await page.evaluate(([n, r]) => {
    while (window.__fake.seguradas(n) > 0) window.__fake.soltar(n, r);
  }, [nome, resposta]);
  await rodadas(page);
}

async function erroCodigo(page) {
  return page.$eval('#codigo-error', (e) => (e.hidden ? '' : e.textContent));
}

async function sairPeloCodigo(page) {
  await page.click('#confirmar-outro-codigo');
  await esperarTela(page, 'screen-codigo');
  await page.waitForSelector('#codigo-voltar-wrap:not([hidden])');
  await page.click('#codigo-voltar');
  await esperarTela(page, 'screen-home');
}

async function conectarPeloLink(page) {
  await responder(page, 'connect_computer', { valor: { impressoras: 1 } });
  await page.click('#confirmar-conectar');
  await esperarTela(page, 'screen-home');
}

test('a link that arrives while home is starting keeps its screen; home comes once the link is done', async (t) => {
  const casos = [
    {
      nome: 'paired computer started by the link, whose preview answers while home reads its status',
      tela: 'screen-confirmar',
      foto: 'link-na-partida-confirmar',
      respostas: { is_paired: { segura: 'pareado' }, get_status: { segura: 'status' }, preview_pairing: { segura: 'p' } },
      async chegar(page) {
        await esperarSegura(page, 'pareado');
        await emitir(page, 'deep-link-pairing', 'abc-123');
        await esperarSegura(page, 'p');
        await soltar(page, 'pareado', { valor: true });
        await rodadas(page);
        await soltar(page, 'p', PREVIEW_OK);
        await esperarTela(page, 'screen-confirmar');
      },
      async conferir(page) {
        assert.equal(await page.textContent('#confirmar-nome'), 'Cantina da Vila');
      },
      sair: conectarPeloLink,
    },
    {
      nome: 'link refused at once while offline',
      tela: 'screen-codigo',
      foto: 'link-na-partida-recusado',
      respostas: {
        is_paired: { valor: true }, get_status: { segura: 'status' },
        preview_pairing: { erro: 'Sem conexão com a Mesalo.' },
      },
      async chegar(page) {
        await esperarSegura(page, 'status');
        await emitir(page, 'deep-link-pairing', 'abc-123');
        await page.waitForFunction(() => document.getElementById('codigo-error').textContent === 'Sem conexão com a Mesalo.');
        assert.equal(await telaAtiva(page), 'screen-codigo');
      },
      async conferir(page) {
        assert.equal(await erroCodigo(page), 'Sem conexão com a Mesalo.');
        assert.equal(await page.inputValue('#codigo-input'), 'ABC–123');
      },
      async sair(page) {
        await page.waitForSelector('#codigo-voltar-wrap:not([hidden])');
        await page.click('#codigo-voltar');
        await esperarTela(page, 'screen-home');
      },
    },
  ];
  for (const caso of casos) {
    const page = await abrir(t, { respostas: caso.respostas });
    await caso.chegar(page);
    await soltarTodas(page, 'status', { valor: ESTADO });
    assert.equal(await telaAtiva(page), caso.tela, caso.nome);
    await caso.conferir(page);
    await foto(page, caso.foto);
    await responder(page, 'get_status', { valor: ESTADO });
    await caso.sair(page);
    assert.equal(await page.$eval('#home-lista', (l) => l.children.length), 1, caso.nome);
  }
});

test('a save or a recovery answered after a link\'s confirmation leaves the confirmation shown', async (t) => {
  const casos = [
    {
      nome: 'Salvar alterações',
      foto: 'link-depois-de-salvar',
      async chegar(t) {
        const page = await abrirHome(t, ESTADO, {
          list_pracas: { valor: [{ id: 'b', nome: 'Bar', printer_id: 'p1' }] },
          save_printer_selection: { segura: 'acao' },
        });
        await page.click('#home-revisar');
        await page.waitForSelector('#impressoras-lista .printer-bloco');
        await page.click('#impressoras-concluir');
        return page;
      },
      resposta: { valor: null },
      sair: sairPeloCodigo,
    },
    {
      nome: 'Recuperar',
      foto: 'link-depois-de-recuperar',
      async chegar(t) {
        const page = await abrir(t, {
          respostas: {
            preview_pairing: PREVIEW_OK,
            connect_computer: { valor: { impressoras: 0 } },
            listar_recuperacao: { valor: { computer_id: 'velho', impressoras: [
              { name: 'Cozinha', connection: 'network', pracas: ['Chapa'], encontrada: true },
            ] } },
            recuperar_impressoras: { segura: 'acao' },
            get_status: { valor: ESTADO },
          },
        });
        await parear(page, 'screen-recuperar');
        await page.click('#recuperar-confirmar');
        return page;
      },
      resposta: { valor: { pedidos_na_fila: 3 } },
      sair: conectarPeloLink,
    },
  ];
  for (const caso of casos) {
    const page = await caso.chegar(t);
    await esperarSegura(page, 'acao');
    await responder(page, 'preview_pairing', PREVIEW_DO_LINK);
    await emitir(page, 'deep-link-pairing', 'zzz-999');
    await page.waitForFunction(() => document.getElementById('confirmar-nome').textContent === 'Bar do Link');
    await esperarTela(page, 'screen-confirmar');
    await soltar(page, 'acao', caso.resposta);
    await rodadas(page);
    assert.equal(await telaAtiva(page), 'screen-confirmar', caso.nome);
    assert.equal(await page.textContent('#confirmar-nome'), 'Bar do Link', caso.nome);
    assert.ok(await page.isEnabled('#confirmar-conectar'), caso.nome);
    await foto(page, caso.foto);
    await caso.sair(page);
    assert.equal(await page.$eval('#home-lista', (l) => l.children.length), 1, caso.nome);
  }
});
