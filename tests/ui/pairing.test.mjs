// Code entry, confirmation, reconnection, recovery and deep links.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  usarNavegador, abrir, chamadas, emitir, soltar, esperarSegura, esperarTela, telaAtiva, foto, esperarToast,
  responder, status, impressora,
  parear, digitarCodigo,
} from './harness.mjs';

usarNavegador();

const PREVIEW_OK = { valor: { ok: true, error: null, motivo: null, tenant_nome: 'Cantina da Vila', endereco: 'Rua A, 10' } };

async function caixas(page) {
  return page.$$eval('#codigo-caixas .caixa', (cs) => cs.map((c) => c.textContent).join(''));
}

// Deletes like a person would: the field keeps its caret at the end, so a selection cannot be cut.
async function apagarCodigo(page) {
  await page.focus('#codigo-input');
  for (let i = 0; i < 7; i++) await page.keyboard.press('Backspace');
}

async function erroCodigo(page) {
  return page.$eval('#codigo-error', (e) => (e.hidden ? '' : e.textContent));
}

test('typed code is cleaned, shown with an en dash and sent without it', async (t) => {
  const casos = [
    { digitado: 'ab1-c2d', campo: 'AB1–C2D', limpo: 'AB1C2D', pronto: true },
    { digitado: 'abc1234', campo: 'ABC–123', limpo: 'ABC123', pronto: true },
    { digitado: 'a b!c', campo: 'ABC', limpo: 'ABC', pronto: false },
    { digitado: 'çé12', campo: '12', limpo: '12', pronto: false },
  ];
  const page = await abrir(t, { respostas: { preview_pairing: PREVIEW_OK } });
  await esperarTela(page, 'screen-codigo');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'codigo-input');
  for (const caso of casos) {
    await apagarCodigo(page);
    await page.keyboard.type(caso.digitado);
    assert.equal(await page.inputValue('#codigo-input'), caso.campo, caso.digitado);
    assert.equal(await caixas(page), caso.limpo, caso.digitado);
    assert.equal(await page.isEnabled('#codigo-submit'), caso.pronto, caso.digitado);
  }
  await apagarCodigo(page);
  await page.keyboard.type('ab1-c2d');
  await foto(page, 'codigo-digitado');
  await page.keyboard.press('Enter');
  await esperarTela(page, 'screen-confirmar');
  assert.deepEqual((await chamadas(page, 'preview_pairing')).map((c) => c.args), [{ code: 'AB1C2D' }]);
});

test('a pasted code is cut to seven characters before cleaning', async (t) => {
  const page = await abrir(t);
  await esperarTela(page, 'screen-codigo');
  for (const [colado, limpo] of [['abc-def', 'ABCDEF'], ['abc - def', 'ABCD']]) {
    await apagarCodigo(page);
    await page.keyboard.insertText(colado);
    assert.equal(await caixas(page), limpo, colado);
  }
});

test('the caret stays after the last character, so a selection cannot cut the code', async (t) => {
  const page = await abrir(t);
  await esperarTela(page, 'screen-codigo');
  await page.keyboard.type('abc12');
  await page.keyboard.press('Control+A');
  await page.keyboard.press('Backspace');
  assert.equal(await caixas(page), 'ABC1');
  await page.keyboard.press('Home');
  await page.keyboard.type('9');
  assert.equal(await caixas(page), 'ABC19');
});

test('Enter with fewer than six characters asks for all six without asking the program', async (t) => {
  const page = await abrir(t);
  await esperarTela(page, 'screen-codigo');
  await page.keyboard.type('ab12');
  await page.keyboard.press('Enter');
  assert.equal(await erroCodigo(page), 'Digite os 6 caracteres do código.');
  assert.ok(await page.$eval('#codigo-caixas', (e) => e.classList.contains('invalido')));
  // Every box turns red, the current one too, and none keeps the focus halo.
  assert.deepEqual(await page.$$eval('#codigo-caixas .caixa', (cs) => [...new Set(cs.map((c) =>
    getComputedStyle(c).borderColor + ' ' + getComputedStyle(c).boxShadow))]), ['rgb(217, 45, 32) none']);
  assert.equal((await chamadas(page, 'preview_pairing')).length, 0);
  await foto(page, 'codigo-incompleto');
  await page.keyboard.type('c');
  assert.equal(await erroCodigo(page), '');
  assert.equal(await page.$eval('#codigo-caixas .caixa.atual', (c) => getComputedStyle(c).borderColor), 'rgb(31, 122, 79)');
  assert.ok(!(await page.$eval('#codigo-caixas', (e) => e.classList.contains('invalido'))));
});

test('a refused or failed preview explains why and keeps the manager on the code screen', async (t) => {
  const casos = [
    { resposta: { valor: { ok: false, error: 'x', motivo: 'expirado' } }, texto: 'Este código expirou. Gere outro no admin.',
      ajuda: 'Gere outro código em Impressão, no admin.' },
    { resposta: { valor: { ok: false, error: 'x', motivo: 'nao_encontrado' } }, texto: 'Código não encontrado. Confira as letras.',
      ajuda: 'Não tem o código? Abra Impressão no admin.' },
    { resposta: { valor: { ok: false, error: 'Restaurante bloqueado', motivo: null } }, texto: 'Restaurante bloqueado',
      ajuda: 'Não tem o código? Abra Impressão no admin.' },
    { resposta: { valor: { ok: false, error: '', motivo: null } }, texto: 'Código não encontrado. Confira as letras.',
      ajuda: 'Não tem o código? Abra Impressão no admin.' },
    { resposta: { erro: '' }, texto: 'Sem conexão. Confira a internet e tente de novo.',
      ajuda: 'Não tem o código? Abra Impressão no admin.' },
    { resposta: { erro: 'Sem conexão com a Mesalo.' }, texto: 'Sem conexão com a Mesalo.',
      ajuda: 'Não tem o código? Abra Impressão no admin.' },
    { resposta: { erro: { message: 'falha de rede' } }, texto: 'falha de rede',
      ajuda: 'Não tem o código? Abra Impressão no admin.' },
    { resposta: { erro: '<img src=x onerror="window.__invadido=1">' }, texto: '<img src=x onerror="window.__invadido=1">',
      ajuda: 'Não tem o código? Abra Impressão no admin.' },
  ];
  const page = await abrir(t);
  await esperarTela(page, 'screen-codigo');
  for (const caso of casos) {
    await responder(page, 'preview_pairing', caso.resposta);
    await page.fill('#codigo-input', 'abc123');
    await page.click('#codigo-submit');
    await page.waitForFunction(() => !document.getElementById('codigo-error').hidden);
    assert.equal(await erroCodigo(page), caso.texto);
    assert.equal(await page.textContent('#codigo-ajuda'), caso.ajuda);
    assert.equal(await telaAtiva(page), 'screen-codigo');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'codigo-input');
    assert.equal(await page.textContent('#codigo-submit'), 'Conectar');
    assert.ok(await page.isEnabled('#codigo-submit'));
    if (caso.texto.startsWith('Este código')) {
      await foto(page, 'codigo-expirado');
      await page.keyboard.press('Backspace');
      assert.equal(await page.textContent('#codigo-ajuda'), 'Não tem o código? Abra Impressão no admin.');
    }
  }
  assert.equal(await page.evaluate(() => window.__invadido), undefined);
});

test('"Conectar" is busy while the preview runs and a second Enter sends nothing', async (t) => {
  const page = await abrir(t, { respostas: { preview_pairing: { segura: 'preview' } } });
  await esperarTela(page, 'screen-codigo');
  await page.keyboard.type('abc123');
  await page.keyboard.press('Enter');
  await esperarSegura(page, 'preview');
  assert.equal(await page.textContent('#codigo-submit'), 'Verificando...');
  assert.equal(await page.getAttribute('#codigo-submit', 'aria-busy'), 'true');
  await page.keyboard.press('Enter');
  assert.equal((await chamadas(page, 'preview_pairing')).length, 1);
  await soltar(page, 'preview', PREVIEW_OK);
  await esperarTela(page, 'screen-confirmar');
  assert.equal(await page.textContent('#confirmar-nome'), 'Cantina da Vila');
  assert.equal(await page.textContent('#confirmar-endereco'), 'Rua A, 10');
  assert.equal(await page.textContent('#confirmar-avatar'), 'C');
  await foto(page, 'confirmar');
});

test('the avatar letter is the first character of the trimmed name', async (t) => {
  const casos = [['  pizzaria sol', 'P'], ['😀 Bar do Zé', '😀'], ['ébano', 'É'], ['', ''], [null, '']];
  const page = await abrir(t);
  await esperarTela(page, 'screen-codigo');
  for (const [nome, letra] of casos) {
    await responder(page, 'preview_pairing', { valor: { ok: true, tenant_nome: nome, endereco: null } });
    if (await telaAtiva(page) !== 'screen-codigo') await page.click('#confirmar-outro-codigo');
    await page.fill('#codigo-input', 'abc123');
    await page.keyboard.press('Enter');
    await esperarTela(page, 'screen-confirmar');
    assert.equal(await page.textContent('#confirmar-avatar'), letra, String(nome));
    assert.equal(await page.textContent('#confirmar-nome'), nome ?? '');
  }
});

test('"Usar outro código" drops the pending code and starts over', async (t) => {
  const page = await abrir(t, { respostas: { preview_pairing: PREVIEW_OK } });
  await digitarCodigo(page);
  await page.click('#confirmar-outro-codigo');
  await esperarTela(page, 'screen-codigo');
  assert.equal(await page.inputValue('#codigo-input'), '');
  assert.equal(await caixas(page), '');
  assert.ok(!(await page.isEnabled('#codigo-submit')));
  assert.equal(await page.evaluate(() => document.activeElement.id), 'codigo-input');
});

test('a new computer connects and goes to the printer screen in setup mode', async (t) => {
  const page = await abrir(t, {
    respostas: {
      preview_pairing: PREVIEW_OK,
      connect_computer: { valor: { impressoras: 0 } },
      listar_recuperacao: { valor: null },
    },
  });
  await parear(page, 'screen-impressoras');
  await esperarToast(page, 'Computador conectado');
  assert.deepEqual((await chamadas(page, 'connect_computer')).map((c) => c.args), [{ code: 'ABC123' }]);
  assert.equal(await page.textContent('#impressoras-concluir'), 'Concluir');
  assert.ok(await page.isHidden('#impressoras-cancelar'));
});

test('a rejected connection stays on the confirmation with its text and the code still pending', async (t) => {
  const page = await abrir(t, {
    respostas: {
      preview_pairing: PREVIEW_OK,
      connect_computer: [{ erro: '' }, { erro: 'Código já usado.' }, { valor: { impressoras: 0 } }],
      listar_recuperacao: { erro: 'Sem conexão com a Mesalo.' },
    },
  });
  await digitarCodigo(page);
  for (const texto of ['Não foi possível conectar. Tente novamente.', 'Código já usado.']) {
    await page.click('#confirmar-conectar');
    await page.waitForSelector('#confirmar-error:not([hidden])');
    assert.equal(await page.textContent('#confirmar-error'), texto);
    assert.equal(await telaAtiva(page), 'screen-confirmar');
    assert.equal(await page.textContent('#confirmar-conectar'), 'Conectar');
  }
  await foto(page, 'confirmar-erro');
  // A rejected recovery list counts as no candidate.
  await page.click('#confirmar-conectar');
  await esperarTela(page, 'screen-impressoras');
  assert.deepEqual((await chamadas(page, 'connect_computer')).map((c) => c.args.code), ['ABC123', 'ABC123', 'ABC123']);
});

test('reconnecting the same computer goes home with the reconnection note and never asks for recovery', async (t) => {
  const page = await abrir(t, {
    respostas: {
      preview_pairing: PREVIEW_OK,
      connect_computer: { valor: { impressoras: 2 } },
      get_status: { valor: status({ na_fila_ao_conectar: 4, printers: [impressora({ pracas: ['Bar'] })] }) },
    },
  });
  await parear(page, 'screen-home');
  await esperarToast(page, ['Computador reconectado', 'Impressoras e praças mantidas.']);
  assert.equal(await page.textContent('#home-banner .estado-linha'), '4 pedidos da fila foram enviados para impressão.');
  assert.equal((await chamadas(page, 'listar_recuperacao')).length, 0);
  await foto(page, 'home-reconectado');
});

const CANDIDATO = {
  computer_id: 'c-velho',
  name: 'Caixa antigo',
  impressoras: [
    { name: 'Cozinha quente', connection: 'network', address: '127.0.0.5', pracas: ['Grelha', 'Fritura'], encontrada: true },
    { name: 'EPSON TM-T20X', connection: 'windows', address: 'winspool:EPSON', pracas: [], encontrada: false },
  ],
};

async function ateRecuperacao(t, respostas) {
  const page = await abrir(t, {
    respostas: {
      preview_pairing: PREVIEW_OK,
      connect_computer: { valor: { impressoras: 0 } },
      listar_recuperacao: { valor: CANDIDATO },
      ...respostas,
    },
  });
  await parear(page, 'screen-recuperar');
  return page;
}

test('the recovery offer lists the old computer\'s printers with their stations and presence', async (t) => {
  const page = await ateRecuperacao(t, {});
  const linhas = await page.$$eval('#recuperar-lista .recuperar-item', (ls) => ls.map((l) => ({
    numero: l.querySelector('.numero').textContent,
    rotulo: l.querySelector('.numero').getAttribute('aria-label'),
    nome: l.querySelector('.linha-titulo').textContent,
    conexao: l.querySelector('.linha-conexao').textContent,
    pill: l.querySelector('.pill').textContent,
    opaca: getComputedStyle(l).opacity,
  })));
  assert.deepEqual(linhas, [
    { numero: '1', rotulo: 'Impressora 1', nome: 'Cozinha quente', conexao: 'Rede · Praça: Grelha, Fritura', pill: 'Encontrada', opaca: '1' },
    { numero: '2', rotulo: 'Impressora 2', nome: 'EPSON TM-T20X', conexao: 'USB · Praça: Sem praça', pill: 'Não encontrada nesta rede', opaca: '0.7' },
  ]);
  await foto(page, 'recuperar');
});

test('"Recuperar" goes home with the number of queued orders sent, 0 when the answer has none', async (t) => {
  const casos = [
    { resposta: { impressoras: 2, pedidos_na_fila: 1 }, linha: '1 pedido da fila foi enviado para impressão.' },
    { resposta: { impressoras: 2 }, linha: 'Imprimindo os pedidos. Pode fechar esta janela.' },
  ];
  for (const caso of casos) {
    const page = await ateRecuperacao(t, {
      recuperar_impressoras: { valor: caso.resposta },
      get_status: { valor: status({ na_fila_ao_conectar: 7, printers: [impressora({ pracas: ['Bar'] })] }) },
    });
    await page.click('#recuperar-confirmar');
    await esperarTela(page, 'screen-home');
    assert.deepEqual((await chamadas(page, 'recuperar_impressoras')).map((c) => c.args), [{ computerId: 'c-velho' }]);
    assert.equal(await page.textContent('#home-banner .estado-linha'), caso.linha);
    await esperarToast(page, ['Computador reconectado', 'Impressoras e praças mantidas.']);
  }
});

test('a failed recovery explains itself and offers starting from zero', async (t) => {
  const page = await ateRecuperacao(t, { recuperar_impressoras: [{ erro: null }, { erro: 'Computador antigo já foi removido.' }] });
  for (const texto of ['Tente de novo.', 'Computador antigo já foi removido.']) {
    await page.click('#recuperar-confirmar');
    await page.waitForSelector('#recuperar-aviso .aviso-vermelho');
    assert.deepEqual(await page.$$eval('#recuperar-aviso .aviso-titulo, #recuperar-aviso .aviso-linha', (ls) => ls.map((l) => l.textContent)),
      ['Não foi possível recuperar', texto, 'Ou toque em Configurar do zero.']);
    assert.equal(await page.textContent('#recuperar-confirmar'), 'Recuperar');
  }
  await foto(page, 'recuperar-erro');
  await page.click('#recuperar-do-zero');
  await esperarTela(page, 'screen-impressoras');
  assert.equal(await page.textContent('#impressoras-concluir'), 'Concluir');
});

test('a deep link previews its cleaned code from any screen and connects with it', async (t) => {
  const page = await abrir(t, {
    respostas: {
      is_paired: { valor: true },
      get_status: { valor: status({ printers: [impressora({ pracas: ['Bar'] })] }) },
      preview_pairing: PREVIEW_OK,
      connect_computer: { valor: { impressoras: 1 } },
    },
  });
  await esperarTela(page, 'screen-home');
  await page.click('#home-revisar');
  await esperarTela(page, 'screen-impressoras');
  await emitir(page, 'deep-link-pairing', 'xy9-k2z');
  await esperarTela(page, 'screen-confirmar');
  assert.deepEqual((await chamadas(page, 'preview_pairing')).map((c) => c.args), [{ code: 'XY9K2Z' }]);
  await page.click('#confirmar-conectar');
  await esperarTela(page, 'screen-home');
  assert.deepEqual((await chamadas(page, 'connect_computer')).map((c) => c.args), [{ code: 'XY9K2Z' }]);
});

test('a refused or rejected deep-link preview shows the code screen like a typed code', async (t) => {
  const casos = [
    { resposta: { valor: { ok: false, motivo: 'expirado' } }, texto: 'Este código expirou. Gere outro no admin.' },
    { resposta: { erro: 'Sem conexão com a Mesalo.' }, texto: 'Sem conexão com a Mesalo.' },
    { resposta: { erro: '' }, texto: 'Sem conexão. Confira a internet e tente de novo.' },
  ];
  const page = await abrir(t, { respostas: { is_paired: [{ valor: false }, { valor: true }] } });
  await esperarTela(page, 'screen-codigo');
  assert.ok(await page.isHidden('#codigo-voltar-wrap'));
  for (const caso of casos) {
    await responder(page, 'preview_pairing', caso.resposta);
    await emitir(page, 'deep-link-pairing', 'abc-123');
    await page.waitForFunction((t) => document.getElementById('codigo-error').textContent === t, caso.texto);
    assert.equal(await telaAtiva(page), 'screen-codigo');
    assert.equal(await caixas(page), 'ABC123');
    assert.ok(await page.isEnabled('#codigo-submit'));
    assert.ok(await page.$eval('#codigo-caixas', (e) => e.classList.contains('invalido')));
  }
  // The back link follows is_paired after a deep link.
  await page.waitForSelector('#codigo-voltar-wrap:not([hidden])');
  await foto(page, 'codigo-deep-link-erro');
});

test('only the newest of two deep-link previews is applied', async (t) => {
  const page = await abrir(t, { respostas: { preview_pairing: { segura: 'p' } } });
  await esperarTela(page, 'screen-codigo');
  await emitir(page, 'deep-link-pairing', 'OLD111');
  await emitir(page, 'deep-link-pairing', 'NEW222');
  await esperarSegura(page, 'p', 2);
  // The newer link's answer arrives first; the older one's must not replace it.
  await soltar(page, 'p', { valor: { ok: true, tenant_nome: 'Novo', endereco: '' } }, 'ultima');
  await esperarTela(page, 'screen-confirmar');
  await soltar(page, 'p', { valor: { ok: false, motivo: 'nao_encontrado' } });
  await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
  assert.equal(await telaAtiva(page), 'screen-confirmar');
  assert.equal(await page.textContent('#confirmar-nome'), 'Novo');
  assert.equal(await page.inputValue('#codigo-input'), 'NEW–222');
});

test('a deep link during a typed code\'s preview replaces it, whichever answer comes first', async (t) => {
  for (const primeiro of ['link', 'digitado']) {
    const page = await abrir(t, { respostas: { preview_pairing: { segura: 'p' } } });
    await esperarTela(page, 'screen-codigo');
    await page.keyboard.type('abc123');
    await page.keyboard.press('Enter');
    await esperarSegura(page, 'p');
    assert.ok(await page.$eval('#codigo-submit', (b) => b.classList.contains('busy')));
    await emitir(page, 'deep-link-pairing', 'zzz-999');
    await esperarSegura(page, 'p', 2);
    // The overtaken preview no longer holds "Conectar".
    assert.ok(!(await page.$eval('#codigo-submit', (b) => b.classList.contains('busy'))), primeiro);
    const doLink = { valor: { ok: true, tenant_nome: 'Bar do Link', endereco: 'Rua B, 2' } };
    const doDigitado = PREVIEW_OK;
    if (primeiro === 'link') {
      await soltar(page, 'p', doLink, 'ultima');
      await soltar(page, 'p', doDigitado);
    } else {
      await soltar(page, 'p', doDigitado);
      await soltar(page, 'p', doLink);
    }
    await esperarTela(page, 'screen-confirmar');
    await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
    assert.equal(await page.textContent('#confirmar-nome'), 'Bar do Link', primeiro);
    assert.deepEqual((await chamadas(page, 'preview_pairing')).map((c) => c.args.code), ['ABC123', 'ZZZ999']);
    await responder(page, 'connect_computer', { valor: { impressoras: 1 } });
    await page.click('#confirmar-conectar');
    await esperarTela(page, 'screen-home');
    assert.deepEqual((await chamadas(page, 'connect_computer')).map((c) => c.args), [{ code: 'ZZZ999' }], primeiro);
  }
});

test('a deep link during a running connection is kept, the newest only, and handled when it ends', async (t) => {
  const casos = [
    { conexao: { valor: { impressoras: 1 } }, tela: 'screen-home' },
    { conexao: { erro: 'Código já usado.' }, tela: 'screen-confirmar' },
  ];
  for (const caso of casos) {
    const page = await abrir(t, {
      respostas: {
        preview_pairing: PREVIEW_OK,
        connect_computer: { segura: 'c' },
        get_status: { valor: status({ printers: [impressora({ pracas: ['Bar'] })] }) },
      },
    });
    await digitarCodigo(page);
    await page.click('#confirmar-conectar');
    await esperarSegura(page, 'c');
    await emitir(page, 'deep-link-pairing', 'old-111');
    await emitir(page, 'deep-link-pairing', 'new-222');
    await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
    // Nothing is previewed while the connection runs; the code being connected stays.
    assert.equal((await chamadas(page, 'preview_pairing')).length, 1);
    assert.equal(await telaAtiva(page), 'screen-confirmar');
    await responder(page, 'preview_pairing', { valor: { ok: true, tenant_nome: 'Restaurante Novo', endereco: '' } });
    await soltar(page, 'c', caso.conexao);
    await page.waitForFunction(() => document.getElementById('confirmar-nome').textContent === 'Restaurante Novo');
    assert.equal(await telaAtiva(page), 'screen-confirmar');
    assert.deepEqual((await chamadas(page, 'preview_pairing')).map((c) => c.args.code), ['ABC123', 'NEW222']);
    assert.deepEqual((await chamadas(page, 'connect_computer')).map((c) => c.args.code), ['ABC123']);
    // The screen the connection led to was shown first, so nothing replaces the link's confirmation later.
    if (caso.tela === 'screen-home') assert.ok(await page.$eval('#home-lista', (l) => l.children.length === 1));
    await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
    assert.equal(await telaAtiva(page), 'screen-confirmar');
    await foto(page, 'confirmar-link-depois-de-' + (caso.tela === 'screen-home' ? 'conectar' : 'falhar'));
    assert.equal(await page.isVisible('#confirmar-error'), false);
    await responder(page, 'connect_computer', { valor: { impressoras: 1 } });
    await page.click('#confirmar-conectar');
    await esperarTela(page, 'screen-home');
    assert.deepEqual((await chamadas(page, 'connect_computer')).map((c) => c.args.code), ['ABC123', 'NEW222']);
  }
});

test('"Parear de novo" opens a clean code screen whose back link returns home', async (t) => {
  const page = await abrir(t, {
    respostas: { is_paired: { valor: true }, get_status: { valor: status({ problema: 'PareamentoRevogado' }) } },
  });
  await esperarTela(page, 'screen-home');
  await page.click('#banner-parear');
  await esperarTela(page, 'screen-codigo');
  await page.waitForSelector('#codigo-voltar-wrap:not([hidden])');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'codigo-input');
  assert.ok(!(await page.isEnabled('#codigo-submit')));
  await page.keyboard.type('ab');
  await page.click('#codigo-voltar');
  await esperarTela(page, 'screen-home');
  assert.equal(await page.inputValue('#codigo-input'), '');
});

test('a deep link answered before start-up has decided keeps its confirmation', async (t) => {
  const page = await abrir(t, { respostas: { is_paired: { segura: 'pareado' }, preview_pairing: PREVIEW_OK } });
  await esperarSegura(page, 'pareado');
  await emitir(page, 'deep-link-pairing', 'abc-123');
  await esperarTela(page, 'screen-confirmar');
  await soltar(page, 'pareado', { valor: false });
  await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
  assert.equal(await telaAtiva(page), 'screen-confirmar');
});
