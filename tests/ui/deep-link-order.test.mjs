// A deep link's screen against screen changes that began before it was shown and answer after it, and
// start-up's own screen while a link's preview runs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  usarNavegador, abrir, abrirHome, chamadas, emitir, soltar, esperarSegura, esperarTela, telaAtiva, foto, responder,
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

async function caixas(page) {
  return page.$$eval('#codigo-caixas .caixa', (cs) => cs.map((c) => c.textContent).join(''));
}

async function voltarDoCodigo(page) {
  await page.waitForSelector('#codigo-voltar-wrap:not([hidden])');
  await page.click('#codigo-voltar');
  await esperarTela(page, 'screen-home');
}

async function sairPeloCodigo(page) {
  await page.click('#confirmar-outro-codigo');
  await esperarTela(page, 'screen-codigo');
  await voltarDoCodigo(page);
}

async function conectarPeloLink(page) {
  await responder(page, 'connect_computer', { valor: { impressoras: 1 } });
  await page.click('#confirmar-conectar');
  await esperarTela(page, 'screen-home');
}

const conferirNome = (nome) => async (page) => assert.equal(await page.textContent('#confirmar-nome'), nome);

// A link given while home, on a paired computer, reads its status; that status answers before or
// after the link's preview.
function linkEnquantoHomeLe(statusAntes) {
  return {
    nome: `link on a paired computer whose home status answers ${statusAntes ? 'before' : 'after'} its preview`,
    tela: 'screen-confirmar',
    foto: statusAntes ? 'link-com-home-antes' : 'link-com-home-depois',
    respostas: { is_paired: { valor: true }, get_status: { segura: 'status' }, preview_pairing: { segura: 'p' } },
    async chegar(page) {
      await esperarSegura(page, 'status');
      await emitir(page, 'deep-link-pairing', 'abc-123');
      await esperarSegura(page, 'p');
      if (statusAntes) {
        await soltar(page, 'status', { valor: ESTADO });
        await rodadas(page);
        // Home does not wait for the link's preview.
        assert.equal(await telaAtiva(page), 'screen-home');
        assert.equal(await page.$eval('#home-lista', (l) => l.children.length), 1);
      }
      await soltar(page, 'p', PREVIEW_OK);
      await esperarTela(page, 'screen-confirmar');
    },
    conferir: conferirNome('Cantina da Vila'),
    sair: conectarPeloLink,
  };
}

test('a link that arrives while home is starting keeps its screen once shown; home comes once the link is done', async (t) => {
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
      conferir: conferirNome('Cantina da Vila'),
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
      sair: voltarDoCodigo,
    },
    linkEnquantoHomeLe(true),
    linkEnquantoHomeLe(false),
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

test('a link given at start-up shows start-up\'s own screen while its preview runs, then the link\'s screen', async (t) => {
  const casos = [
    {
      nome: 'paired, the restaurant is found',
      pareado: true,
      espera: 'screen-home',
      foto: 'link-na-partida-esperando-home',
      preview: PREVIEW_DO_LINK,
      tela: 'screen-confirmar',
      conferir: conferirNome('Bar do Link'),
      sair: conectarPeloLink,
    },
    {
      nome: 'not paired, the restaurant is found',
      pareado: false,
      espera: 'screen-codigo',
      foto: 'link-na-partida-esperando-codigo',
      preview: PREVIEW_DO_LINK,
      tela: 'screen-confirmar',
      conferir: conferirNome('Bar do Link'),
      sair: conectarPeloLink,
    },
    {
      nome: 'paired, the code has expired',
      pareado: true,
      espera: 'screen-home',
      preview: { valor: { ok: false, error: null, motivo: 'expirado' } },
      tela: 'screen-codigo',
      async conferir(page) {
        assert.equal(await erroCodigo(page), 'Este código expirou. Gere outro no admin.');
        assert.equal(await caixas(page), 'ZZZ999');
      },
      sair: voltarDoCodigo,
    },
  ];
  for (const caso of casos) {
    const page = await abrir(t, {
      respostas: {
        is_paired: [{ segura: 'pareado' }, { valor: caso.pareado }],
        get_status: { valor: ESTADO },
        preview_pairing: { segura: 'p' },
      },
    });
    // Given the way the program gives it: as soon as the page listens, before it knows whether it is paired.
    await esperarSegura(page, 'pareado');
    await emitir(page, 'deep-link-pairing', 'zzz-999');
    await esperarSegura(page, 'p');
    await soltar(page, 'pareado', { valor: caso.pareado });
    await rodadas(page);
    assert.equal(await telaAtiva(page), caso.espera, caso.nome);
    if (caso.espera === 'screen-home') {
      assert.equal(await page.$eval('#home-lista', (l) => l.children.length), 1, caso.nome);
    } else {
      // The code screen already holds the link's code, ready to send, and takes the keyboard.
      assert.equal(await caixas(page), 'ZZZ999', caso.nome);
      assert.equal(await erroCodigo(page), '', caso.nome);
      assert.ok(await page.isEnabled('#codigo-submit'), caso.nome);
      assert.equal(await page.evaluate(() => document.activeElement.id), 'codigo-input', caso.nome);
    }
    if (caso.foto) await foto(page, caso.foto);
    // Start-up's screen asks for no second preview; the held one's answer still leads to the link's screen.
    assert.deepEqual((await chamadas(page, 'preview_pairing')).map((c) => c.args), [{ code: 'ZZZ999' }], caso.nome);
    await soltar(page, 'p', caso.preview);
    await esperarTela(page, caso.tela);
    await rodadas(page);
    assert.equal(await telaAtiva(page), caso.tela, caso.nome);
    await caso.conferir(page);
    await caso.sair(page);
    assert.equal(await page.$eval('#home-lista', (l) => l.children.length), 1, caso.nome);
  }
});

test('a save or a recovery answered after a link\'s confirmation leaves it shown, the link given before or after it began', async (t) => {
  const casos = [
    {
      nome: 'Salvar alterações',
      foto: 'link-depois-de-salvar',
      async abrirTela(t) {
        const page = await abrirHome(t, ESTADO, {
          list_pracas: { valor: [{ id: 'b', nome: 'Bar', printer_id: 'p1' }] },
          save_printer_selection: { segura: 'acao' },
        });
        await page.click('#home-revisar');
        await page.waitForSelector('#impressoras-lista .printer-bloco');
        return page;
      },
      botao: '#impressoras-concluir',
      resposta: { valor: null },
      sair: sairPeloCodigo,
    },
    {
      nome: 'Recuperar',
      foto: 'link-depois-de-recuperar',
      async abrirTela(t) {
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
        return page;
      },
      botao: '#recuperar-confirmar',
      resposta: { valor: { pedidos_na_fila: 3 } },
      sair: conectarPeloLink,
    },
  ];
  // A link given before the action began, whose preview answers after it began, counts from its
  // screen like one given after.
  for (const caso of casos) {
    for (const linkAntes of [false, true]) {
      const nome = caso.nome + (linkAntes ? ', link given before' : '');
      const page = await caso.abrirTela(t);
      if (linkAntes) {
        await responder(page, 'preview_pairing', { segura: 'p' });
        await emitir(page, 'deep-link-pairing', 'zzz-999');
        await esperarSegura(page, 'p');
      }
      await page.click(caso.botao);
      await esperarSegura(page, 'acao');
      if (linkAntes) {
        await soltar(page, 'p', PREVIEW_DO_LINK);
      } else {
        await responder(page, 'preview_pairing', PREVIEW_DO_LINK);
        await emitir(page, 'deep-link-pairing', 'zzz-999');
      }
      await page.waitForFunction(() => document.getElementById('confirmar-nome').textContent === 'Bar do Link');
      await esperarTela(page, 'screen-confirmar');
      await soltar(page, 'acao', caso.resposta);
      await rodadas(page);
      assert.equal(await telaAtiva(page), 'screen-confirmar', nome);
      assert.equal(await page.textContent('#confirmar-nome'), 'Bar do Link', nome);
      assert.ok(await page.isEnabled('#confirmar-conectar'), nome);
      if (!linkAntes) await foto(page, caso.foto);
      await caso.sair(page);
      assert.equal(await page.$eval('#home-lista', (l) => l.children.length), 1, nome);
    }
  }
});
