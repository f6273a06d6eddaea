// The home screen: status card, printer rows and pills, checklists, switches and the refresh.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  usarNavegador, abrir, chamadas, responder, emitir, soltar, esperarSegura, esperarTela, telaAtiva, foto,
  esperarToast, status, impressora,
  parear, abrirHome,
} from './harness.mjs';

usarNavegador();

// 14:30 in São Paulo on a Wednesday.
const AGORA = Date.parse('2026-03-11T17:30:00Z');

// What a person reads on home: the shown mode, the card, the rows and the checklist.
async function leitura(page) {
  return page.evaluate(() => {
    const visivel = (id) => !document.getElementById(id).hidden;
    const card = document.querySelector('#home-banner .estado');
    return {
      modo: document.getElementById('home-page').dataset.modo,
      cartao: card ? [card.className.replace('estado ', ''), card.querySelector('.estado-titulo').textContent,
        card.querySelector('.estado-linha')?.textContent ?? ''] : null,
      linhas: [...document.querySelectorAll('#home-lista .home-item')].map((l) => [
        l.querySelector('.linha-titulo').textContent, l.querySelector('.linha-conexao').textContent,
        l.querySelector('.pill')?.textContent ?? null]),
      confira: visivel('home-como-resolver')
        ? [...document.querySelectorAll('#home-como-resolver li')].map((li) => li.textContent) : null,
      visiveis: ['home-desconectado', 'home-banner', 'home-atualizacao', 'home-list-head', 'home-lista',
        'home-como-resolver', 'home-spacer', 'home-prefs', 'home-rodape', 'home-revisar', 'home-rodape-spacer',
        'home-app-footer'].filter(visivel),
    };
  });
}

const bar = (campos) => impressora({ id: 'p1', name: 'Térmica 1', pracas: ['Bar'], ...campos });
const cozinha = (campos) => impressora({ id: 'p2', name: 'Térmica 2', connection: 'usb', address: 'usb:0416:5011',
  pracas: ['Cozinha', 'Grelha'], ...campos });

test('status cards, pills and checklists follow the problem, the printers and the check in progress', async (t) => {
  const TODOS_MENOS = (...fora) => ['home-desconectado', 'home-banner', 'home-atualizacao', 'home-list-head', 'home-lista',
    'home-como-resolver', 'home-spacer', 'home-prefs', 'home-rodape', 'home-revisar', 'home-rodape-spacer',
    'home-app-footer'].filter((id) => !fora.includes(id));
  const casos = [
    {
      nome: 'ok',
      estado: status({ printers: [bar({ last_printed_at: '2026-03-11T16:05:00Z' }), cozinha({ online: true, last_printed_at: '2026-03-10T23:59:00Z' })] }),
      esperado: {
        modo: 'ok', cartao: ['tom-ok', 'Tudo certo', 'Imprimindo os pedidos. Pode fechar esta janela.'],
        linhas: [['Bar', 'Rede · 127.0.0.1:9100 · imprimiu às 13:05', 'Pronta'],
          ['Cozinha, Grelha', 'USB · usb:0416:5011 · imprimiu ontem às 20:59', 'Pronta']],
        confira: null,
        visiveis: TODOS_MENOS('home-desconectado', 'home-atualizacao', 'home-como-resolver'),
      },
    },
    {
      nome: 'verificando',
      estado: status({ verificando: true, printers: [bar({ online: false, estado: 'sem_papel' }), cozinha({ pracas: [] })] }),
      esperado: {
        modo: 'ok', cartao: ['tom-verificando', 'Verificando impressoras…', 'Leva alguns segundos.'],
        linhas: [['Bar', 'Rede · 127.0.0.1:9100', 'Verificando'],
          ['Sem praça', 'USB · usb:0416:5011 · não imprime pedidos', 'Verificando']],
        confira: null,
        visiveis: TODOS_MENOS('home-desconectado', 'home-atualizacao', 'home-como-resolver'),
      },
    },
    {
      nome: 'falha-tampa',
      estado: status({ printers: [cozinha({ online: false, estado: 'tampa_aberta', fila: 2 }), bar({ last_printed_at: '2026-02-01T15:00:00Z' })] }),
      esperado: {
        modo: 'falha', cartao: ['tom-danger', 'Cozinha, Grelha · Tampa aberta', 'Pedidos na fila até ela voltar.'],
        linhas: [['Cozinha, Grelha', 'USB · usb:0416:5011', 'Tampa aberta · 2 na fila'],
          ['Bar', 'Rede · 127.0.0.1:9100 · imprimiu em 01/02', 'Pronta']],
        confira: ['Feche a tampa até ouvir o clique.', 'Confira se a bobina está no lugar.', 'Toque em Tentar de novo.'],
        visiveis: TODOS_MENOS('home-desconectado', 'home-atualizacao', 'home-spacer', 'home-prefs', 'home-rodape'),
      },
    },
    {
      nome: 'falha-papel',
      estado: status({ printers: [bar({ online: false, estado: 'sem_papel' })] }),
      esperado: {
        modo: 'falha', cartao: ['tom-danger', 'Bar · Sem papel', 'Pedidos na fila até ela voltar.'],
        linhas: [['Bar', 'Rede · 127.0.0.1:9100', 'Sem papel']],
        confira: ['Troque a bobina de papel.', 'Feche bem a tampa.', 'Toque em Tentar de novo.'],
      },
    },
    {
      nome: 'falha-rede',
      estado: status({ printers: [bar({ online: false, estado: 'inacessivel' })] }),
      esperado: {
        modo: 'falha', cartao: ['tom-danger', 'Bar · Impressora não responde', 'Pedidos na fila até ela voltar.'],
        linhas: [['Bar', 'Rede · 127.0.0.1:9100', 'Não responde']],
        confira: ['Está ligada?', 'O cabo de rede está conectado?', 'Mudou de IP? Procure de novo.'],
      },
    },
    {
      nome: 'falha-usb',
      estado: status({ printers: [cozinha({ online: false, connection: 'windows', address: 'winspool:Térmica (USB)' })] }),
      esperado: {
        modo: 'falha', cartao: ['tom-danger', 'Cozinha, Grelha · Impressora não responde', 'Pedidos na fila até ela voltar.'],
        linhas: [['Cozinha, Grelha', 'USB · Térmica', 'Não responde']],
        confira: ['Está ligada?', 'O cabo USB está conectado?', 'Mudou de IP? Procure de novo.'],
      },
    },
    {
      nome: 'falha-varias',
      estado: status({ printers: [bar({ online: false }), cozinha({ online: false, estado: 'sem_papel', fila: 1 }),
        impressora({ id: 'p3', name: 'Caixa', online: false, pracas: ['Caixa'] })] }),
      esperado: {
        modo: 'falha', cartao: ['tom-danger', '3 impressoras com problema', 'Bar, Cozinha, Grelha e Caixa · pedidos na fila até elas voltarem.'],
        linhas: [['Bar', 'Rede · 127.0.0.1:9100', 'Não responde'], ['Cozinha, Grelha', 'USB · usb:0416:5011', 'Sem papel · 1 na fila'],
          ['Caixa', 'Rede · 127.0.0.1:9100', 'Não responde']],
        confira: ['Estão ligadas, com papel e tampa fechada?', 'Os cabos estão conectados?', 'Toque em Tentar de novo.'],
      },
    },
    {
      nome: 'sem-conexao',
      estado: status({ problema: 'SemConexao', printers: [bar({ online: false, fila: 3 }), cozinha({ pracas: [] })] }),
      esperado: {
        modo: 'aviso', cartao: ['tom-danger grande', 'Sem conexão com a Mesalo', 'Verifique a internet deste computador. Os pedidos ficam na fila até a conexão voltar.'],
        linhas: [['Bar', 'Rede · 127.0.0.1:9100', 'Aguardando · 3 na fila'], ['Sem praça', 'USB · usb:0416:5011 · não imprime pedidos', null]],
        confira: null,
        visiveis: TODOS_MENOS('home-desconectado', 'home-atualizacao', 'home-como-resolver', 'home-prefs'),
      },
    },
    {
      nome: 'pausada',
      estado: status({ problema: 'DesativadoRemotamente', printers: [bar({ fila: 2 }), cozinha()] }),
      esperado: {
        modo: 'aviso', cartao: ['tom-warning grande', 'Impressão pausada temporariamente', 'A Mesalo está resolvendo um problema. Nenhum pedido é perdido: tudo será impresso quando voltar.'],
        linhas: [['Bar', 'Rede · 127.0.0.1:9100', 'Pausada · 2 na fila'], ['Cozinha, Grelha', 'USB · usb:0416:5011', 'Pausada']],
        confira: null,
      },
    },
    {
      nome: 'sem-impressoras',
      estado: status({ problema: 'SemImpressoras' }),
      esperado: {
        modo: 'aviso', cartao: ['tom-neutral grande', 'Nenhuma impressora configurada', 'Escolha quais impressoras este computador usa.'],
        linhas: [], confira: null,
      },
    },
    {
      nome: 'problema-desconhecido',
      estado: status({ problema: 'Outro', printers: [bar()] }),
      esperado: { modo: 'aviso', cartao: null, linhas: [['Bar', 'Rede · 127.0.0.1:9100', 'Pronta']], confira: null },
    },
    {
      nome: 'desconectado',
      estado: status({ problema: 'PareamentoRevogado', teste_painel: 'praça Bar', printers: [bar({ online: false, fila: 4 }), cozinha()] }),
      esperado: {
        modo: 'desconectado', cartao: null, confira: null,
        visiveis: ['home-desconectado', 'home-spacer', 'home-rodape', 'home-app-footer'],
      },
    },
  ];
  const page = await abrirHome(t, casos[0].estado, {}, { relogio: AGORA });
  for (const caso of casos) {
    await responder(page, 'get_status', { valor: caso.estado });
    await page.clock.runFor(5000);
    await page.waitForFunction(() => true);
    const lido = await leitura(page);
    for (const [chave, valor] of Object.entries(caso.esperado)) assert.deepEqual(lido[chave], valor, `${caso.nome}: ${chave}`);
    await page.clock.runFor(100);
    await foto(page, 'home-' + caso.nome);
  }
});

test('a disconnected computer shows only the disconnected view with a greyed printer list', async (t) => {
  const page = await abrirHome(t, status({ problema: 'PareamentoRevogado', teste_painel: 'praça Bar',
    printers: [bar({ online: false, fila: 4 }), cozinha({ connection: 'windows', address: 'winspool:EPSON (USB)' })] }));
  assert.deepEqual(await page.$$eval('#home-desconectado-lista .desconectado-item', (ls) => ls.map((l) => l.innerText.split('\n'))),
    [['Bar', 'Rede · 127.0.0.1:9100'], ['Cozinha, Grelha', 'USB · EPSON']]);
  assert.equal(await page.$$eval('#screen-home .pill', (p) => p.filter((e) => e.offsetParent).length), 0);
  assert.equal(await page.textContent('#home-teste-painel'), '');
  assert.equal(await page.$eval('#home-desconectado-lista', (e) => getComputedStyle(e).opacity), '0.55');
  await page.click('#home-ajuda');
  assert.deepEqual((await chamadas(page, 'open_external')).map((c) => c.args.path), ['/ajuda/artigo/computador-desconectado']);

  await responder(page, 'get_status', { valor: status({ problema: 'PareamentoRevogado' }) });
  await emitir(page, 'teste-painel', null);
  await page.waitForSelector('#home-desconectado-contexto[hidden]', { state: 'attached' });
});

test('a printer without stations asks for one and its pill opens the review', async (t) => {
  const page = await abrirHome(t, status({ printers: [impressora({ id: 'p9', name: 'EPSON TM', pracas: [] })] }));
  assert.deepEqual((await leitura(page)).linhas, [['Sem praça', 'Rede · 127.0.0.1:9100 · não imprime pedidos', 'Escolher praça']]);
  assert.equal(await page.getAttribute('#home-lista .linha-titulo', 'title'), 'EPSON TM');
  await page.click('#home-lista button.pill');
  await esperarTela(page, 'screen-impressoras');
  assert.equal(await page.textContent('#impressoras-titulo'), 'Impressoras deste computador');
});

test('home actions open the review, the dashboard and the log', async (t) => {
  const casos = [
    ['#home-revisar', 'screen-impressoras'],
    ['#banner-revisar', 'screen-impressoras'],
    ['#como-resolver-revisar', 'screen-impressoras'],
  ];
  const estados = {
    '#home-revisar': status({ printers: [bar()] }),
    '#banner-revisar': status({ problema: 'SemImpressoras' }),
    '#como-resolver-revisar': status({ printers: [bar({ online: false })] }),
  };
  for (const [seletor, tela] of casos) {
    const page = await abrirHome(t, estados[seletor]);
    await page.click(seletor);
    await esperarTela(page, tela);
  }
  const page = await abrirHome(t, status({ printers: [bar()] }), { open_log: [{ valor: null }, { erro: 'Registro indisponível.' }],
    open_external: [{ valor: null }, { valor: null }, { erro: 'sem navegador' }] });
  await page.click('#home-gerenciar');
  await page.click('#home-ajuda');
  await page.click('#home-registro');
  await page.click('#home-registro');
  await esperarToast(page, 'Não foi possível abrir o registro');
  await page.click('#home-gerenciar');
  await esperarToast(page, 'Não foi possível abrir o navegador');
  assert.deepEqual((await chamadas(page, 'open_external')).map((c) => c.args.path), ['/pracas-impressao', '/ajuda/impressao', '/pracas-impressao']);
  assert.deepEqual((await chamadas(page, 'open_log')).map((c) => c.args), [{}, {}]);
});

test('"Tentar de novo" refreshes at once and the checklist follows the new state', async (t) => {
  const page = await abrirHome(t, status({ printers: [bar({ online: false })] }), { get_status: [
    { valor: status({ printers: [bar({ online: false })] }) }, { segura: 's' },
  ] });
  await page.click('#como-resolver-tentar');
  await esperarSegura(page, 's');
  assert.equal(await page.textContent('#como-resolver-tentar'), 'Verificando...');
  await foto(page, 'home-tentar-de-novo');
  await soltar(page, 's', { valor: status({ printers: [bar()] }) });
  await page.waitForSelector('#home-page[data-modo="ok"]');
  assert.ok(await page.isHidden('#home-como-resolver'));
});

test('switches flip at once, call the program and flip back when it refuses', async (t) => {
  const casos = [
    { sw: '#home-sleep-switch', cmd: 'set_prevent_sleep', inicial: true,
      toasts: ['O computador pode dormir normalmente', 'O computador não vai dormir no expediente'],
      recusa: ['Não foi possível mudar essa opção', 'no app data dir'] },
    { sw: '#home-auto-update-switch', cmd: 'set_auto_update', inicial: false,
      toasts: ['Vai atualizar sozinha quando não houver pedidos', 'Atualizações só quando você mandar'],
      recusa: 'Não foi possível mudar essa opção' },
  ];
  const page = await abrirHome(t, status({ printers: [bar()] }), {
    get_settings: { valor: { prevent_sleep: true, auto_update: false } },
    set_prevent_sleep: [{ valor: null }, { valor: null }, { segura: 'sono' }],
    set_auto_update: [{ valor: null }, { valor: null }, { segura: 'auto' }],
  });
  for (const caso of casos) {
    const marcado = () => page.getAttribute(caso.sw, 'aria-checked');
    assert.equal(await marcado(), String(caso.inicial));
    await page.click(caso.sw);
    await esperarToast(page, caso.toasts[0]);
    assert.equal(await marcado(), String(!caso.inicial));
    await page.click(caso.sw);
    await esperarToast(page, caso.toasts[1]);
    await page.click(caso.sw);
    await esperarSegura(page, caso.cmd === 'set_prevent_sleep' ? 'sono' : 'auto');
    assert.equal(await marcado(), String(!caso.inicial), 'flipped before the answer');
    await soltar(page, caso.cmd === 'set_prevent_sleep' ? 'sono' : 'auto', { erro: 'no app data dir' });
    await esperarToast(page, caso.recusa);
    assert.equal(await marcado(), String(caso.inicial), 'flipped back');
    assert.deepEqual((await chamadas(page, caso.cmd)).map((c) => c.args.enabled), [!caso.inicial, caso.inicial, !caso.inicial]);
  }
  assert.equal(await telaAtiva(page), 'screen-home');
});

test('keeping awake refused by the system: the switch stays on and the toast says it could not', async (t) => {
  const page = await abrirHome(t, status({ printers: [bar()] }), {
    get_settings: { valor: { prevent_sleep: false, auto_update: true } },
    set_prevent_sleep: { valor: { aplicado: false } },
  });
  await page.click('#home-sleep-switch');
  await esperarToast(page, ['Não foi possível manter o computador acordado',
    'A opção ficou salva. O motivo está no registro.']);
  assert.equal(await page.getAttribute('#home-sleep-switch', 'aria-checked'), 'true');
  await foto(page, 'home-manter-acordado-recusado');
  await page.click('#home-sleep-switch');
  await esperarToast(page, 'O computador pode dormir normalmente');
  assert.equal(await page.getAttribute('#home-sleep-switch', 'aria-checked'), 'false');
});

test('settings that cannot be read leave sleep off and automatic updates on', async (t) => {
  const page = await abrirHome(t, status({ printers: [bar()] }), { get_settings: { erro: 'falhou' } });
  assert.equal(await page.getAttribute('#home-sleep-switch', 'aria-checked'), 'false');
  assert.equal(await page.getAttribute('#home-auto-update-switch', 'aria-checked'), 'true');
  assert.equal(await page.getAttribute('#home-sleep-switch', 'role'), 'switch');
});

test('a hidden window reads nothing; shown again, home is read at once and every 5 s after', async (t) => {
  const page = await abrirHome(t, status({ printers: [bar()] }), {}, { relogio: AGORA });
  const pedidos = async () => (await chamadas(page, 'get_status')).length;
  // What the web view does when its window is hidden or shown.
  const visibilidade = (estado) => page.evaluate((e) => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => e });
    document.dispatchEvent(new Event('visibilitychange'));
  }, estado);
  assert.equal(await pedidos(), 1);
  await visibilidade('hidden');
  await page.clock.runFor(60000);
  assert.equal(await pedidos(), 1);
  await visibilidade('visible');
  assert.equal(await pedidos(), 2);
  await page.clock.runFor(5000);
  assert.equal(await pedidos(), 3);
  // Shown twice in a row still means one timer.
  await visibilidade('visible');
  await page.clock.runFor(5000);
  assert.equal(await pedidos(), 4);
});

test('home refreshes every 5 s with one timer, also while another screen is shown', async (t) => {
  const page = await abrirHome(t, status({ printers: [bar()] }), {}, { relogio: AGORA });
  const pedidos = async () => (await chamadas(page, 'get_status')).length;
  assert.equal(await pedidos(), 1);
  await page.clock.runFor(4900);
  assert.equal(await pedidos(), 1);
  await page.clock.runFor(100);
  assert.equal(await pedidos(), 2);
  // Cancelling the review starts home again; the cadence stays one call per 5 s.
  await page.click('#home-revisar');
  await esperarTela(page, 'screen-impressoras');
  await page.waitForSelector('#impressoras-lista .printer-bloco');
  const depoisRevisao = await pedidos();
  await page.click('#impressoras-cancelar');
  await esperarTela(page, 'screen-home');
  const depoisVolta = await pedidos();
  assert.equal(depoisVolta, depoisRevisao + 1);
  await page.clock.runFor(15000);
  assert.equal(await pedidos(), depoisVolta + 3);
  // Out of sight, the home elements still follow.
  await page.click('#home-revisar');
  await esperarTela(page, 'screen-impressoras');
  await responder(page, 'get_status', { valor: status({ printers: [bar({ online: false })] }) });
  await page.clock.runFor(5000);
  await page.waitForFunction(() => document.getElementById('home-page').dataset.modo === 'falha');
  assert.equal(await telaAtiva(page), 'screen-impressoras');
  // "teste-painel" refreshes at once.
  const antes = await pedidos();
  await emitir(page, 'teste-painel', { qualquer: 'coisa' });
  assert.equal(await pedidos(), antes + 1);
});

test('a refresh that reads nothing new leaves the page untouched; a new status is drawn', async (t) => {
  const casos = [
    ['ok', status({ printers: [bar({ last_printed_at: '2026-03-11T17:10:00Z' }), cozinha({ pracas: [] })] })],
    ['falha', status({ printers: [bar({ online: false, estado: 'sem_papel', fila: 2 }), cozinha()] })],
    ['falha', status({ printers: [bar({ online: false }), cozinha({ online: false })] })],
    ['ok', status({ verificando: true, teste_painel: 'praça Bar', printers: [bar()] })],
    ['aviso', status({ problema: 'SemImpressoras' })],
    ['desconectado', status({ problema: 'PareamentoRevogado', printers: [bar()] })],
  ];
  for (const [modo, estado] of casos) {
    const page = await abrirHome(t, estado, {}, { relogio: AGORA });
    assert.equal(await page.getAttribute('#home-page', 'data-modo'), modo);
    await page.clock.runFor(100); // the frame the first drawing asked for
    await page.evaluate(() => {
      window.__mudancas = [];
      new MutationObserver((registros) => {
        for (const r of registros) {
          window.__mudancas.push([r.type, r.target.id || r.target.className, r.attributeName ?? ''].join(' '));
        }
      }).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    });
    const pedidos = (await chamadas(page, 'get_status')).length;
    await page.clock.runFor(10000);
    assert.equal((await chamadas(page, 'get_status')).length, pedidos + 2);
    assert.deepEqual(await page.evaluate(() => window.__mudancas), [], modo + ': ' + JSON.stringify(estado));
    await responder(page, 'get_status', { valor: status({ problema: 'SemConexao', printers: [bar({ fila: 3 })] }) });
    await page.clock.runFor(5000);
    await page.waitForSelector('#home-page[data-modo="aviso"] .pill');
    assert.ok((await page.evaluate(() => window.__mudancas)).length > 0);
    await page.close();
  }
});

test('"teste-painel" before home was ever shown asks nothing', async (t) => {
  const page = await abrir(t);
  await esperarTela(page, 'screen-codigo');
  await emitir(page, 'teste-painel', null);
  assert.equal((await chamadas(page, 'get_status')).length, 0);
});

test('a dashboard test in progress is told on home', async (t) => {
  const page = await abrirHome(t, status({ teste_painel: 'praça <Bar>', printers: [bar()] }));
  assert.equal(await page.textContent('#home-teste-painel'), 'Teste pedido pelo painel · imprimindo na praça <Bar>');
  assert.equal(await page.getAttribute('#home-teste-painel', 'aria-live'), 'polite');
  await foto(page, 'home-teste-painel');
});

test('an older status answer never overwrites a newer one', async (t) => {
  const page = await abrirHome(t, status({ printers: [bar()] }), {}, { relogio: AGORA });
  await responder(page, 'get_status', { segura: 'g' });
  await page.clock.runFor(5000);
  await page.clock.runFor(5000);
  await esperarSegura(page, 'g', 2);
  await soltar(page, 'g', { valor: status({ printers: [bar({ online: false, estado: 'sem_papel' })] }), }, 'ultima');
  await page.waitForSelector('#home-page[data-modo="falha"]');
  await soltar(page, 'g', { valor: status({ printers: [bar()] }) });
  await page.evaluate(() => Promise.resolve());
  assert.equal((await leitura(page)).modo, 'falha');
});

test('a failed status read shows "Sem conexão" with an empty list', async (t) => {
  const page = await abrirHome(t, null, { get_status: { erro: 'Falha ao gerar o estado' } });
  const lido = await leitura(page);
  assert.equal(lido.modo, 'aviso');
  assert.equal(lido.cartao[1], 'Sem conexão com a Mesalo');
  assert.deepEqual(lido.linhas, []);
});

test('the reconnection count is read once from the status and dropped when home is left', async (t) => {
  const casos = [[1, '1 pedido da fila foi enviado para impressão.'], [4, '4 pedidos da fila foram enviados para impressão.'],
    [0, 'Imprimindo os pedidos. Pode fechar esta janela.']];
  for (const [n, linha] of casos) {
    const page = await abrir(t, { respostas: {
      preview_pairing: { valor: { ok: true, tenant_nome: 'Cantina', endereco: '' } },
      connect_computer: { valor: { impressoras: 1 } },
      get_status: { valor: status({ na_fila_ao_conectar: n, printers: [bar()] }) },
    }, relogio: AGORA });
    await parear(page, 'screen-home');
    assert.equal(await page.textContent('#home-banner .estado-linha'), linha);
    // Later status answers do not count again.
    await responder(page, 'get_status', { valor: status({ na_fila_ao_conectar: 9, printers: [bar()] }) });
    await page.clock.runFor(5000);
    await page.waitForFunction(() => true);
    assert.equal(await page.textContent('#home-banner .estado-linha'), linha);
    await page.click('#home-revisar');
    await esperarTela(page, 'screen-impressoras');
    await page.click('#impressoras-cancelar');
    await esperarTela(page, 'screen-home');
    assert.equal(await page.textContent('#home-banner .estado-linha'), 'Imprimindo os pedidos. Pode fechar esta janela.');
  }
});

test('a paired computer never shows the code screen during start-up', async (t) => {
  const page = await abrir(t, { respostas: { is_paired: { valor: true }, get_status: { segura: 'g' } } });
  await page.evaluate(() => {
    window.__telas = [];
    new MutationObserver(() => {
      const a = document.querySelector('.screen.active');
      if (a) window.__telas.push(a.id);
    }).observe(document.body, { subtree: true, attributes: true, attributeFilter: ['class'] });
  });
  await esperarSegura(page, 'g');
  assert.equal(await telaAtiva(page), null);
  await soltar(page, 'g', { valor: status({ printers: [bar()] }) });
  await esperarTela(page, 'screen-home');
  assert.ok((await page.evaluate(() => window.__telas)).every((id) => id === 'screen-home'));
  assert.equal(await page.textContent('#home-versao'), 'Versão 0.2.7');
});
