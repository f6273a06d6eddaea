// Update cards on home: found, blocked, failed, installing, and the manual check.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  usarNavegador, chamadas, responder, emitir, soltar, esperarSegura, foto, esperarToast,
  status, impressora,
  abrirHome,
} from './harness.mjs';

usarNavegador();

const AGORA = Date.parse('2026-03-11T17:30:00Z');
const TUDO_CERTO = status({ printers: [impressora({ pracas: ['Bar'] })] });

async function cartao(page) {
  return page.evaluate(() => {
    const area = document.getElementById('home-atualizacao');
    const c = area.querySelector('.estado');
    if (!c) return null;
    return {
      visivel: !area.hidden,
      tom: c.className.replace('estado ', ''),
      titulo: c.querySelector('.estado-titulo').textContent,
      linha: c.querySelector('.estado-linha').textContent,
      botao: c.querySelector('button').id + ': ' + c.querySelector('button').textContent,
    };
  });
}

const modo = (page) => page.$eval('#home-page', (e) => e.dataset.modo);

test('the card follows the failed version, the blocked flag and the automatic-update choice', async (t) => {
  const casos = [
    {
      nome: 'nova', respostas: { get_pending_update: { valor: '0.3.0' } },
      esperado: { visivel: true, tom: 'tom-neutral grande', titulo: 'Nova versão disponível (0.3.0)',
        linha: 'Instala sozinha num momento sem pedidos, ou agora.', botao: 'home-atualizar: Atualizar agora' },
    },
    {
      nome: 'nova-manual', respostas: { get_pending_update: { valor: '0.3.0' }, get_settings: { valor: { prevent_sleep: false, auto_update: false } } },
      esperado: { visivel: true, tom: 'tom-neutral grande', titulo: 'Nova versão disponível (0.3.0)',
        linha: 'A impressão para por alguns segundos durante a atualização. Melhor fora do movimento.', botao: 'home-atualizar: Atualizar agora' },
    },
    {
      nome: 'bloqueada', respostas: { get_pending_update: { valor: '0.3.0' }, atualizacao_bloqueada: { valor: true } },
      esperado: { visivel: true, tom: 'tom-warning grande', titulo: 'Nova versão disponível (0.3.0)',
        linha: 'O Windows bloqueou a instalação. Esta versão continua imprimindo.', botao: 'home-como-atualizar: Como atualizar' },
      abre: '/ajuda/artigo/atualizacao-bloqueada',
    },
    {
      nome: 'falhou', respostas: { get_pending_update: { valor: '0.3.1' }, atualizacao_falhou: { valor: '0.3.0' } },
      esperado: { visivel: true, tom: 'tom-danger grande', titulo: 'A versão 0.3.0 não foi instalada',
        linha: 'Baixe no site e instale. Impressoras e praças continuam configuradas.', botao: 'home-baixar: Baixar a versão nova' },
      abre: '/download',
    },
    {
      nome: 'falhou-bloqueada', respostas: { atualizacao_falhou: { valor: '0.3.0' }, atualizacao_bloqueada: { valor: true } },
      esperado: { visivel: true, tom: 'tom-danger grande', titulo: 'A versão 0.3.0 não foi instalada',
        linha: 'Baixe no site e instale. Impressoras e praças continuam configuradas.', botao: 'home-baixar: Baixar a versão nova' },
      abre: '/ajuda/artigo/atualizacao-bloqueada',
    },
    { nome: 'bloqueada-sem-versao', respostas: { atualizacao_bloqueada: { valor: true } }, esperado: null },
  ];
  for (const caso of casos) {
    const page = await abrirHome(t, TUDO_CERTO, caso.respostas);
    await page.waitForFunction(() => window.__fake.calls.filter((c) => c.cmd.startsWith('atualizacao_')).length === 2);
    assert.deepEqual(await cartao(page), caso.esperado, caso.nome);
    assert.equal(await modo(page), caso.esperado ? 'atualizacao' : 'ok', caso.nome);
    assert.equal(await page.isVisible('#home-prefs'), !caso.esperado, caso.nome);
    await foto(page, 'atualizacao-' + caso.nome);
    if (caso.abre) {
      await page.click('#home-atualizacao button');
      assert.deepEqual((await chamadas(page, 'open_external')).map((c) => c.args.path), [caso.abre], caso.nome);
    }
  }
});

test('switching automatic updates changes the neutral card at once but not the blocked one', async (t) => {
  const page = await abrirHome(t, TUDO_CERTO, { get_pending_update: { valor: '0.3.0' } });
  // The preferences are hidden while the card shows, so the switch is pressed from script: the card's line
  // must follow the choice whenever it changes.
  await page.evaluate(() => document.getElementById('home-auto-update-switch').click());
  await esperarToast(page, 'Atualizações só quando você mandar');
  assert.equal((await cartao(page)).linha, 'A impressão para por alguns segundos durante a atualização. Melhor fora do movimento.');

  const bloqueada = await abrirHome(t, TUDO_CERTO, { get_pending_update: { valor: '0.3.0' }, atualizacao_bloqueada: { valor: true } });
  await bloqueada.waitForFunction(() => document.getElementById('home-como-atualizar'));
  const antes = await cartao(bloqueada);
  await bloqueada.evaluate(() => document.getElementById('home-auto-update-switch').click());
  await esperarToast(bloqueada, 'Atualizações só quando você mandar');
  assert.deepEqual(await cartao(bloqueada), antes);
});

test('a version announced by the program appears; problems hide the card until home is well again', async (t) => {
  const page = await abrirHome(t, TUDO_CERTO, {}, { relogio: AGORA });
  assert.equal(await cartao(page), null);
  await emitir(page, 'update-available', '0.4.0');
  assert.equal((await cartao(page)).titulo, 'Nova versão disponível (0.4.0)');
  assert.equal(await modo(page), 'atualizacao');
  const casos = [
    [status({ verificando: true, printers: [impressora({ pracas: ['Bar'] })] }), 'ok'],
    [status({ printers: [impressora({ pracas: ['Bar'], online: false })] }), 'falha'],
    [status({ problema: 'SemConexao' }), 'aviso'],
    [TUDO_CERTO, 'atualizacao'],
  ];
  for (const [estado, esperado] of casos) {
    await responder(page, 'get_status', { valor: estado });
    await page.clock.runFor(5000);
    await page.waitForFunction((m) => document.getElementById('home-page').dataset.modo === m, esperado);
    assert.equal(await page.isVisible('#home-atualizacao'), esperado === 'atualizacao', esperado);
  }
});

test('installing shows the download progress, which survives refreshes, and a failure offers another try', async (t) => {
  const page = await abrirHome(t, TUDO_CERTO, { get_pending_update: { valor: '0.3.0' }, install_update: { segura: 'i' } }, { relogio: AGORA });
  await page.waitForSelector('#home-atualizar');
  await page.click('#home-atualizar');
  await esperarSegura(page, 'i');
  assert.equal(await page.textContent('#home-atualizar'), 'Baixando...');
  await emitir(page, 'update-progress', 42);
  assert.equal(await page.textContent('#home-atualizar'), 'Baixando... 42%');
  await page.clock.runFor(10000);
  // A change of the automatic-update choice asks for a redraw, which a running download defers.
  await page.evaluate(() => document.getElementById('home-auto-update-switch').click());
  await page.waitForFunction(() => window.__fake.calls.some((c) => c.cmd === 'set_auto_update'));
  assert.equal(await page.textContent('#home-atualizar'), 'Baixando... 42%');
  await emitir(page, 'update-progress', null);
  assert.equal(await page.textContent('#home-atualizar'), 'Baixando...');
  await emitir(page, 'update-progress', 87);
  await foto(page, 'atualizacao-baixando');
  await soltar(page, 'i', { erro: 'assinatura inválida' });
  await page.waitForSelector('#home-atualizar-erro:not([hidden])');
  assert.equal(await page.textContent('#home-atualizar'), 'Tentar de novo');
  assert.equal(await page.textContent('#home-atualizar-erro'), 'assinatura inválida');
  await foto(page, 'atualizacao-erro');
  await responder(page, 'install_update', { erro: '' });
  await page.click('#home-atualizar');
  await page.waitForFunction(() => document.getElementById('home-atualizar-erro').textContent === 'Não foi possível atualizar.');
  assert.equal((await chamadas(page, 'install_update')).length, 2);
});

test('a manual check shows what it finds, says when nothing is newer and ignores clicks while it runs', async (t) => {
  const page = await abrirHome(t, TUDO_CERTO, {
    get_pending_update: { valor: '0.3.0' },
    check_for_updates: [{ segura: 'c' }, { valor: '0.3.2' }, { erro: 'timeout' }],
  });
  await page.waitForSelector('#home-atualizar');
  await page.click('#home-verificar');
  await esperarSegura(page, 'c');
  assert.equal(await page.textContent('#home-verificar'), 'Verificando...');
  assert.equal(await page.getAttribute('#home-verificar', 'aria-disabled'), 'true');
  await page.focus('#home-verificar');
  await page.keyboard.press('Enter');
  assert.equal((await chamadas(page, 'check_for_updates')).length, 1);
  await soltar(page, 'c', { valor: null });
  await esperarToast(page, 'Você está na versão mais recente');
  assert.equal(await cartao(page), null);
  assert.equal(await modo(page), 'ok');
  assert.equal(await page.textContent('#home-verificar'), 'Verificar atualizações');

  await page.click('#home-verificar');
  await page.waitForFunction(() => document.querySelector('#home-atualizacao .estado-titulo')?.textContent === 'Nova versão disponível (0.3.2)');
  await page.click('#home-verificar');
  await esperarToast(page, 'Não foi possível verificar agora. Confira a internet.');
  assert.equal((await cartao(page)).titulo, 'Nova versão disponível (0.3.2)');
});
