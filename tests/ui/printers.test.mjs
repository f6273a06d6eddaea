// The printer screen: found and saved printers, stations, tests, typed addresses and saving.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  usarNavegador, abrir, chamadas, responder, soltar, esperarSegura, esperarTela, foto, esperarToast,
  status, impressora, STATUS_VAZIO,
  parear,
} from './harness.mjs';

usarNavegador();

const PRACAS = [
  { id: 'bar', nome: 'Bar', printer_id: 'p1' },
  { id: 'coz', nome: 'Cozinha', printer_id: null },
  { id: 'cx', nome: 'Caixa', printer_id: 'p1' },
];

const listagem = (dispositivos, erro = null) => ({ valor: { dispositivos, erro } });
const dispositivo = (label, target) => ({ target, label });

// Home with the given status, then "Revisar impressoras".
async function abrirRevisao(t, respostas = {}) {
  const page = await abrir(t, { respostas: { is_paired: { valor: true }, list_pracas: { valor: PRACAS }, ...respostas } });
  await esperarTela(page, 'screen-home');
  await page.click('#home-revisar');
  await esperarTela(page, 'screen-impressoras');
  await page.waitForSelector('#impressoras-lista .printer-bloco, #impressoras-vazio:not([hidden])');
  return page;
}

// A new pairing straight into setup mode.
async function abrirSetup(t, respostas = {}) {
  const page = await abrir(t, {
    respostas: {
      preview_pairing: { valor: { ok: true, tenant_nome: 'Cantina', endereco: '' } },
      connect_computer: { valor: { impressoras: 0 } },
      listar_recuperacao: { valor: null },
      list_pracas: { valor: PRACAS },
      ...respostas,
    },
  });
  await parear(page, 'screen-impressoras');
  await page.waitForSelector('#impressoras-lista .printer-bloco, #impressoras-vazio:not([hidden])');
  return page;
}

async function linhas(page) {
  return page.$$eval('#impressoras-lista .printer-bloco', (bs) => bs.map((b) => ({
    marcada: b.querySelector('[role="checkbox"]').getAttribute('aria-checked') === 'true',
    titulo: b.querySelector('.linha-titulo').textContent,
    conexao: b.querySelector('.linha-conexao').textContent,
    praca: b.querySelector('.praca-btn').textContent,
    teste: b.querySelector('.teste-linha').textContent,
  })));
}

const linha = (page, n) => page.locator('#impressoras-lista .printer-bloco').nth(n - 1);

async function escolherNaLista(page, n, texto) {
  await linha(page, n).locator('.praca-btn').click();
  await page.locator('#praca-popover [role="option"]', { hasText: texto }).first().click();
}

test('saved printers come first, then found devices that are not already saved, each listing once', async (t) => {
  const salvas = [
    impressora({ id: 'p1', name: 'Cozinha', connection: 'network', address: '127.0.0.7:9100', pracas: ['Bar', 'Caixa'] }),
    impressora({ id: 'p2', name: 'Balcão', connection: 'windows', address: 'winspool:Balcão' }),
  ];
  const page = await abrirSetup(t, {
    get_status: { valor: status({ printers: salvas }) },
    list_windows_printers: listagem([dispositivo('EPSON TM-T20', 'winspool:EPSON TM-T20'), dispositivo('Balcão', 'winspool:Balcão')]),
    scan_network_printers: listagem([dispositivo('Rede 127.0.0.8', '127.0.0.8:9100'), dispositivo('Cozinha', '127.0.0.9:9100')]),
    list_usb_printers: listagem([dispositivo(' epson tm-t20 ', 'usb:04b8:0e15'), dispositivo('Teclado USB', 'usb:046d:c31c')]),
    list_serial_ports: listagem([dispositivo('COM3 (Standard Serial over BLUETOOTH link)', 'serial:COM3'), dispositivo('COM1', 'serial:COM1')]),
  });
  assert.deepEqual(await linhas(page), [
    { marcada: true, titulo: 'Bar', conexao: 'Rede · 127.0.0.7:9100', praca: 'Bar', teste: '' },
    { marcada: true, titulo: 'Balcão', conexao: 'USB · Balcão', praca: 'Sem praça', teste: '' },
    { marcada: true, titulo: 'EPSON TM-T20', conexao: 'USB · EPSON TM-T20', praca: 'Sem praça', teste: '' },
    { marcada: true, titulo: 'Rede 127.0.0.8', conexao: 'Rede · 127.0.0.8:9100', praca: 'Sem praça', teste: '' },
    // Same name as a saved printer but another address: a different device.
    { marcada: true, titulo: 'Cozinha', conexao: 'Rede · 127.0.0.9:9100', praca: 'Sem praça', teste: '' },
    { marcada: false, titulo: 'Teclado USB', conexao: 'USB · usb:046d:c31c', praca: 'Sem praça', teste: '' },
    { marcada: false, titulo: 'COM1', conexao: 'USB · serial:COM1', praca: 'Sem praça', teste: '' },
  ]);
  assert.equal(await page.textContent('#impressoras-titulo'), 'Encontramos 7 impressoras');
  for (const cmd of ['list_windows_printers', 'list_usb_printers', 'list_serial_ports', 'scan_network_printers']) {
    assert.deepEqual((await chamadas(page, cmd)).map((c) => c.args), [{}], cmd);
  }
  await foto(page, 'impressoras-setup');
});

test('titles in setup mode count the rows; an empty search shows the empty state', async (t) => {
  const casos = [
    { dispositivos: [], titulo: 'Nenhuma impressora encontrada ainda' },
    { dispositivos: [dispositivo('Única', '127.0.0.2')], titulo: 'Encontramos 1 impressora' },
  ];
  for (const caso of casos) {
    const page = await abrirSetup(t, { scan_network_printers: listagem(caso.dispositivos) });
    assert.equal(await page.textContent('#impressoras-titulo'), caso.titulo);
    const vazio = caso.dispositivos.length === 0;
    assert.equal(await page.isVisible('#impressoras-vazio'), vazio);
    assert.equal(await page.isVisible('#impressoras-testar'), !vazio);
    if (vazio) await foto(page, 'impressoras-vazio');
  }
});

test('right after pairing the setup list waits for the order loop to read the printers tied meanwhile', async (t) => {
  // The pairing's own read found nothing; the order loop's first read (connected) finds the
  // printer tied to this computer since then.
  const lida = status({ printers: [impressora({ id: 'p1', name: 'Impressora virtual', address: '127.0.0.1:9100' })] });
  const page = await abrirSetup(t, { get_status: [{ valor: STATUS_VAZIO }, { valor: STATUS_VAZIO }, { valor: lida }] });
  assert.deepEqual(await linhas(page), [
    { marcada: true, titulo: 'Bar', conexao: 'Rede · 127.0.0.1:9100', praca: 'Bar', teste: '' },
  ]);
  assert.equal(await page.textContent('#impressoras-titulo'), 'Encontramos 1 impressora');
  assert.equal((await chamadas(page, 'get_status')).length, 3);

  // A status that is never read (the backend is out of reach) still gives the screen its list.
  const semLeitura = await abrirSetup(t, { scan_network_printers: listagem([dispositivo('Rede 127.0.0.8', '127.0.0.8:9100')]) });
  assert.equal(await semLeitura.textContent('#impressoras-titulo'), 'Encontramos 1 impressora');
});

test('failed searches are named with their texts while the other searches still count', async (t) => {
  const page = await abrirSetup(t, {
    list_windows_printers: { erro: 'spooler parado' },
    scan_network_printers: listagem([dispositivo('Rede 127.0.0.3', '127.0.0.3:9100')], 'sem interface de rede'),
    list_usb_printers: { erro: { message: 'libusb: acesso negado' } },
  });
  assert.deepEqual(await page.$$eval('#impressoras-diagnostico .aviso', (as) => as.map((a) => a.innerText.split('\n'))), [
    ['Algumas buscas falharam', 'Impressoras do Windows: spooler parado', 'Rede: sem interface de rede', 'USB: libusb: acesso negado'],
  ]);
  assert.deepEqual((await linhas(page)).map((l) => l.titulo), ['Rede 127.0.0.3']);
  await foto(page, 'impressoras-buscas-falharam');
});

test('a failed station load says why and keeps tests usable; no stations offers to create them', async (t) => {
  const page = await abrirSetup(t, {
    list_pracas: [{ erro: 'Sessão expirada.' }, { valor: [] }, { valor: PRACAS }],
    scan_network_printers: listagem([dispositivo('Rede 127.0.0.3', '127.0.0.3:9100')]),
  });
  assert.deepEqual(await page.$$eval('#impressoras-diagnostico .aviso', (as) => as.map((a) => a.innerText.split('\n'))), [[
    'Não foi possível carregar as praças', 'Sessão expirada.',
    'Os testes de impressão funcionam mesmo assim. Se este computador foi desconectado, volte à tela inicial e use Parear de novo.',
  ]]);
  assert.ok(await linha(page, 1).locator('.praca-btn').isDisabled());
  assert.ok(await linha(page, 1).locator('.teste-btn').isEnabled());

  await page.click('#impressoras-procurar');
  await page.waitForSelector('#pracas-recarregar');
  assert.equal(await page.textContent('#impressoras-diagnostico .aviso-titulo'), 'Nenhuma praça cadastrada ainda');
  assert.equal(await page.textContent('#pracas-criar'), 'Criar praças no painel');
  await foto(page, 'impressoras-sem-pracas');
  await page.click('#pracas-criar');
  assert.deepEqual((await chamadas(page, 'open_external')).map((c) => c.args), [{ path: '/pracas-impressao' }]);

  await page.click('#pracas-recarregar');
  await esperarToast(page, 'Praças atualizadas');
  assert.ok(await linha(page, 1).locator('.praca-btn').isEnabled());
  assert.equal(await page.$$eval('#impressoras-diagnostico .aviso', (as) => as.length), 0);
});

test('choosing a station held by another ticked row swaps them and says so', async (t) => {
  const casos = [
    { antes: 'Cozinha', toast: 'Trocamos: Bar na impressora 2, Cozinha na 1', depois: ['Cozinha', 'Bar'] },
    { antes: null, toast: 'Bar passou para a impressora 2. Escolha outra praça para a impressora 1.', depois: ['Sem praça', 'Bar'] },
  ];
  for (const caso of casos) {
    const page = await abrirSetup(t, {
      list_pracas: { valor: [{ id: 'bar', nome: 'Bar', printer_id: null }, { id: 'coz', nome: 'Cozinha', printer_id: null }] },
      scan_network_printers: listagem([dispositivo('A', '127.0.0.2'), dispositivo('B', '127.0.0.3'), dispositivo('C', '127.0.0.4')]),
    });
    // An unticked row may hold the same station: it neither moves nor is moved.
    await linha(page, 3).locator('[role="checkbox"]').click();
    await escolherNaLista(page, 3, 'Bar');
    await escolherNaLista(page, 1, 'Bar');
    assert.deepEqual((await linhas(page)).map((l) => l.praca), ['Bar', 'Sem praça', 'Bar']);
    if (caso.antes) await escolherNaLista(page, 2, caso.antes);
    await escolherNaLista(page, 2, 'Bar');
    await esperarToast(page, caso.toast);
    assert.deepEqual((await linhas(page)).map((l) => l.praca), [...caso.depois, 'Bar']);
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Praça de B: Bar');
  }
});

test('the station list marks taken stations, follows the keyboard and closes without a choice', async (t) => {
  const page = await abrirRevisao(t, {
    get_status: { valor: status({ printers: [
      impressora({ id: 'p1', name: 'Cozinha', pracas: ['Bar', 'Caixa'] }),
      impressora({ id: 'p2', name: 'Balcão', address: '127.0.0.3:9100' }),
    ] }) },
  });
  // A saved printer holding two stations shows the first in the station list's order.
  assert.deepEqual((await linhas(page)).map((l) => l.praca), ['Bar', 'Sem praça']);
  const botao = linha(page, 2).locator('.praca-btn');
  await botao.focus();
  await page.keyboard.press('ArrowDown');
  await page.waitForSelector('#praca-popover:not([hidden])');
  assert.equal(await botao.getAttribute('aria-expanded'), 'true');
  const opcoes = await page.$$eval('#praca-popover [role="option"]', (os) => os.map((o) => [o.textContent,
    o.getAttribute('aria-selected'), o.classList.contains('destaque')]));
  assert.deepEqual(opcoes, [
    ['Bar · impressora 1', 'false', false], ['Cozinha', 'false', false], ['Caixa', 'false', false],
    ['Sem praça', 'true', true],
  ]);
  assert.equal(await page.getAttribute('#praca-popover', 'aria-label'), 'Praça de Balcão');
  await foto(page, 'impressoras-lista-pracas');
  const destaque = () => page.$eval('#praca-popover .destaque', (o) => o.textContent);
  await page.keyboard.press('Home');
  assert.equal(await destaque(), 'Bar · impressora 1');
  await page.keyboard.press('ArrowUp');
  assert.equal(await destaque(), 'Bar · impressora 1');
  await page.keyboard.press('ArrowDown');
  assert.equal(await destaque(), 'Cozinha');
  await page.keyboard.press('End');
  await page.keyboard.press('ArrowDown');
  assert.equal(await destaque(), 'Sem praça');
  await page.keyboard.press('Escape');
  assert.ok(await page.isHidden('#praca-popover'));
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Praça de Balcão: Sem praça');

  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('Home');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  assert.ok(await page.isHidden('#praca-popover'));
  assert.deepEqual((await linhas(page)).map((l) => [l.titulo, l.praca]), [['Bar', 'Bar'], ['Cozinha', 'Cozinha']]);

  // The mouse highlights what it passes over; Tab closes the list and leaves the focus on the button.
  await botao.click();
  await page.hover('#praca-popover [role="option"] >> nth=2');
  assert.equal(await destaque(), 'Caixa');
  await page.keyboard.press('Tab');
  assert.ok(await page.isHidden('#praca-popover'));
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Praça de Balcão: Cozinha');

  // A press outside closes the list and changes nothing.
  await botao.click();
  await page.waitForSelector('#praca-popover:not([hidden])');
  await page.mouse.click(20, 20);
  assert.ok(await page.isHidden('#praca-popover'));
  assert.deepEqual((await linhas(page)).map((l) => l.praca), ['Bar', 'Cozinha']);
});

test('the station list opens below its button, or above it when the window is too short', async (t) => {
  const page = await abrirSetup(t, {
    scan_network_printers: listagem([dispositivo('A', '127.0.0.2'), dispositivo('B', '127.0.0.3'), dispositivo('C', '127.0.0.4')]),
  });
  for (const n of [1, 3]) {
    const b = await linha(page, n).locator('.praca-btn').boundingBox();
    await linha(page, n).locator('.praca-btn').click();
    const p = await page.locator('#praca-popover').boundingBox();
    assert.ok(Math.abs(p.x + p.width - (b.x + b.width)) < 1.5, 'right edges aligned');
    const cabe = b.y + b.height + 3 + p.height <= 660 - 8;
    if (cabe) assert.ok(Math.abs(p.y - (b.y + b.height + 3)) < 1.5, 'below');
    else assert.ok(Math.abs(p.y + p.height - (b.y - 3)) < 1.5, 'above');
    await page.keyboard.press('Escape');
  }
});

test('a row test prints with its number and station, and shows the outcome on its line', async (t) => {
  const page = await abrirRevisao(t, {
    get_status: { valor: status({ printers: [impressora({ id: 'p1', name: 'Cozinha', address: '127.0.0.7:9100' })] }) },
    scan_network_printers: listagem([dispositivo('Nova', '127.0.0.9:9100')]),
    print_test: [{ segura: 'teste' }],
  });
  await linha(page, 1).locator('.teste-btn').click();
  await esperarSegura(page, 'teste');
  assert.equal((await linhas(page))[0].teste, 'Imprimindo teste…');
  assert.ok(await linha(page, 1).locator('.teste-btn').isDisabled());
  await soltar(page, 'teste', { valor: null });
  await page.waitForFunction(() => document.querySelector('.teste-linha').textContent === 'Imprimiu · folha 1');

  await responder(page, 'print_test', { erro: 'IO error: Connection refused (os error 111)' });
  await linha(page, 2).locator('.teste-btn').click();
  await page.waitForSelector('.teste-linha.erro');
  assert.equal((await linhas(page))[1].teste, 'Recusou a conexão. Confira se está ligada e se o IP está certo.');
  assert.equal(await linha(page, 2).locator('.teste-linha').getAttribute('title'), 'IO error: Connection refused (os error 111)');
  assert.deepEqual((await chamadas(page, 'print_test')).map((c) => c.args), [
    { address: '127.0.0.7:9100', printerId: 'p1', nome: 'Cozinha', praca: 'Bar', numero: 1 },
    { address: '127.0.0.9:9100', printerId: null, nome: 'Nova', praca: null, numero: 2 },
  ]);
  await foto(page, 'impressoras-teste');
});

test('failure texts turn into sentences and short causes', async (t) => {
  const casos = [
    ['A tampa da impressora está aberta', 'Tampa aberta. Feche e tente de novo.', 'tampa aberta'],
    ['A impressora está SEM PAPEL', 'Sem papel. Troque a bobina.', 'sem papel'],
    ['IO error: Connection refused', 'Recusou a conexão. Confira se está ligada e se o IP está certo.', 'não respondeu'],
    ['conexão recusada', 'Recusou a conexão. Confira se está ligada e se o IP está certo.', 'não respondeu'],
    ['os error 10061', 'Recusou a conexão. Confira se está ligada e se o IP está certo.', 'não respondeu'],
    // The pieces are plain substrings: "111" inside an address counts as refused.
    ['no answer from 10.1.1.111', 'Recusou a conexão. Confira se está ligada e se o IP está certo.', 'não respondeu'],
    ['connection Timed Out', 'Não respondeu. Confira se está ligada e na mesma rede.', 'não respondeu'],
    ['tempo esgotado', 'Não respondeu. Confira se está ligada e na mesma rede.', 'não respondeu'],
    ['Network is unreachable', 'Não foi possível chegar até esse IP. Confira o cabo de rede ou o Wi-Fi.', 'não respondeu'],
    ['No route to host', 'Não foi possível chegar até esse IP. Confira o cabo de rede ou o Wi-Fi.', 'não respondeu'],
    ['Access is denied.', 'O Windows não encontrou essa impressora. Confira em Impressoras e scanners.', 'não encontrada'],
    ['The printer name is invalid (1801)', 'O Windows não encontrou essa impressora. Confira em Impressoras e scanners.', 'não encontrada'],
    ['paper end', 'Sem papel ou desligada.', 'sem papel ou desligada'],
    ['printer offline', 'Sem papel ou desligada.', 'sem papel ou desligada'],
    ['algo estranho', 'Não aceitou o teste.', 'não imprimiu'],
    ['', 'Não aceitou o teste.', 'não imprimiu'],
  ];
  const page = await abrirSetup(t, { scan_network_printers: listagem([dispositivo('Única', '127.0.0.2')]) });
  for (const [texto, frase, curta] of casos) {
    await responder(page, 'print_test', { erro: texto });
    await page.click('#impressoras-testar');
    await page.waitForFunction(() => !document.getElementById('impressoras-testar').classList.contains('busy')
      && document.querySelector('#impressoras-resumo-teste .resumo-teste'));
    assert.equal((await linhas(page))[0].teste, frase, texto);
    assert.equal(await page.textContent('#impressoras-resumo-teste'), '0 de 1 imprimiram · Única: ' + curta, texto);
  }
});

test('"Testar as marcadas" prints one ticked row after another and sums up', async (t) => {
  const page = await abrirSetup(t, {
    scan_network_printers: listagem([dispositivo('A', '127.0.0.2'), dispositivo('B', '127.0.0.3'),
      dispositivo('C', '127.0.0.4'), dispositivo('D', '127.0.0.5')]),
    print_test: { segura: 't' },
  });
  await escolherNaLista(page, 2, 'Cozinha');
  await linha(page, 4).locator('[role="checkbox"]').click();
  await page.click('#impressoras-testar');
  const respostas = [{ valor: null }, { erro: 'A impressora está sem papel' }, { valor: null }];
  for (let i = 0; i < 3; i++) {
    await esperarSegura(page, 't');
    assert.equal(await page.textContent('#impressoras-testar'), `Imprimindo ${i + 1} de 3...`);
    // Never two at once.
    assert.equal((await chamadas(page, 'print_test')).length, i + 1);
    await soltar(page, 't', respostas[i]);
  }
  await page.waitForSelector('#impressoras-resumo-teste .resumo-teste');
  assert.equal(await page.textContent('#impressoras-resumo-teste'), '2 de 3 imprimiram · Cozinha: sem papel');
  assert.equal(await page.textContent('#impressoras-testar'), 'Testar as marcadas');
  assert.deepEqual((await chamadas(page, 'print_test')).map((c) => c.args.nome), ['A', 'B', 'C']);
  await foto(page, 'impressoras-resumo');

  const verbos = [
    [[{ valor: null }, { erro: 'x' }, { erro: 'x' }], '1 de 3 imprimiu'],
    [[{ erro: 'x' }, { erro: 'x' }, { erro: 'x' }], '0 de 3 imprimiram'],
  ];
  for (const [seq, inicio] of verbos) {
    await responder(page, 'print_test', seq);
    await page.click('#impressoras-testar');
    await page.waitForFunction((s) => document.getElementById('impressoras-resumo-teste').textContent.startsWith(s), inicio);
  }

  for (let n = 1; n <= 3; n++) await linha(page, n).locator('[role="checkbox"]').click();
  await page.click('#impressoras-testar');
  await esperarToast(page, 'Marque pelo menos uma impressora');
});

test('typed network addresses: valid ones join the list ticked, others keep the field\'s error', async (t) => {
  const FORMATO = 'Digite um IP no formato 192.168.1.200.';
  const casos = [
    ['192.168.0.256', FORMATO], ['192.168.0.1.5', FORMATO], ['192.168.0', FORMATO], ['192.168.01.1', null],
    ['192.168.001.1', FORMATO], ['300.1.1.1', FORMATO], ['abc', FORMATO], ['192.168.0.9:0', FORMATO],
    ['192.168.0.9:65536', FORMATO], ['192.168.0.9:123456', FORMATO], ['192.168.0.9:65535', null],
    ['  10.0.0.7  ', null], ['10.0.0.7', 'Essa impressora já está na lista.'],
  ];
  const page = await abrirSetup(t, { scan_network_printers: listagem([dispositivo('Rede', '127.0.0.2')]) });
  await page.click('#impressoras-adicionar-ip-link');
  assert.ok(await page.isHidden('#impressoras-adicionar-ip-link'));
  assert.equal(await page.evaluate(() => document.activeElement.id), 'impressoras-ip-input');
  for (const [texto, msg] of casos) {
    if (await page.isHidden('#impressoras-ip-row')) await page.click('#impressoras-adicionar-ip-link');
    await page.fill('#impressoras-ip-input', texto);
    await page.keyboard.press('Enter');
    if (msg) {
      assert.equal(await page.textContent('#impressoras-ip-msg'), msg, texto);
      assert.ok(await page.isHidden('#impressoras-ip-dica'));
      assert.ok(await page.$eval('#impressoras-ip-input', (e) => e.classList.contains('invalido')));
      if (texto === '192.168.0.9:0') await foto(page, 'impressoras-ip-invalido');
    } else {
      await esperarToast(page, `Impressora ${texto.trim()} adicionada`);
      assert.ok(await page.isHidden('#impressoras-ip-row'));
      assert.ok(await page.isVisible('#impressoras-adicionar-ip-link'));
    }
  }
  // Typing clears the mark; Escape closes the block.
  await page.keyboard.type('1');
  assert.ok(await page.isHidden('#impressoras-ip-msg'));
  await page.keyboard.press('Escape');
  assert.ok(await page.isHidden('#impressoras-ip-row'));
  const fim = await linhas(page);
  assert.deepEqual(fim.slice(1).map((l) => [l.marcada, l.titulo, l.conexao]), [
    [true, '192.168.01.1', 'Rede · 192.168.01.1'], [true, '192.168.0.9:65535', 'Rede · 192.168.0.9:65535'],
    [true, '10.0.0.7', 'Rede · 10.0.0.7'],
  ]);
  assert.equal(await page.textContent('#impressoras-titulo'), 'Encontramos 4 impressoras');
});

test('saving sends every row with the choices made, then goes home', async (t) => {
  const page = await abrirRevisao(t, {
    get_status: { valor: status({ printers: [
      impressora({ id: 'p1', name: 'Cozinha', connection: 'network', address: '127.0.0.7:9100', pracas: ['Bar'] }),
      impressora({ id: 'p2', name: 'Balcão', connection: 'windows', address: 'winspool:Balcão' }),
    ] }) },
    list_windows_printers: listagem([dispositivo('EPSON', 'winspool:EPSON')]),
    list_usb_printers: listagem([dispositivo('Térmica USB', 'usb:0416:5011')]),
    save_printer_selection: [{ erro: 'Sessão expirada.' }, { valor: null }],
  });
  await escolherNaLista(page, 3, 'Cozinha');
  await linha(page, 3).locator('.teste-btn').click();
  await page.waitForFunction(() => document.querySelectorAll('.teste-linha.ok').length === 1);
  await linha(page, 2).locator('[role="checkbox"]').click();
  await page.click('#impressoras-concluir');
  await page.waitForSelector('#impressoras-aviso .aviso-vermelho');
  assert.deepEqual(await page.$$eval('#impressoras-aviso .aviso-titulo, #impressoras-aviso .aviso-linha', (ls) => ls.map((l) => l.textContent)),
    ['Não foi possível salvar', 'Sessão expirada.', 'Se este computador foi desconectado, volte à tela inicial e use Parear de novo.']);
  assert.equal(await page.textContent('#impressoras-concluir'), 'Salvar alterações');
  await foto(page, 'impressoras-erro-salvar');
  await page.click('#impressoras-concluir');
  await esperarTela(page, 'screen-home');
  await esperarToast(page, 'Alterações salvas');
  const enviadas = (await chamadas(page, 'save_printer_selection')).map((c) => c.args);
  assert.equal(enviadas.length, 2);
  assert.deepEqual(enviadas[0], enviadas[1]);
  assert.deepEqual(enviadas[1], { selections: [
    { id: 'p1', name: 'Cozinha', connection: 'network', address: '127.0.0.7:9100', praca_id: 'bar', praca_original: 'bar', testado: false, keep: true },
    { id: 'p2', name: 'Balcão', connection: 'windows', address: 'winspool:Balcão', praca_id: null, praca_original: null, testado: false, keep: false },
    { id: null, name: 'Cozinha', connection: 'windows', address: 'winspool:EPSON', praca_id: 'coz', praca_original: null, testado: true, keep: true },
    { id: null, name: 'Térmica USB', connection: 'usb', address: 'usb:0416:5011', praca_id: null, praca_original: null, testado: false, keep: false },
  ] });
  assert.deepEqual(Object.keys(enviadas[1].selections[0]), ['id', 'name', 'connection', 'address', 'praca_id', 'praca_original', 'testado', 'keep']);
});

test('setup with nothing found saves an empty list and goes home', async (t) => {
  const page = await abrirSetup(t);
  await page.click('#impressoras-concluir');
  await esperarTela(page, 'screen-home');
  await esperarToast(page, 'Impressoras salvas');
  assert.deepEqual((await chamadas(page, 'save_printer_selection')).map((c) => c.args), [{ selections: [] }]);
});

test('review mode warns about saved printers being dropped and "Cancelar" saves nothing', async (t) => {
  const page = await abrirRevisao(t, {
    get_status: { valor: status({ printers: [
      impressora({ id: 'p1', name: 'Cozinha' }), impressora({ id: 'p2', name: 'Balcão', address: '127.0.0.3:9100' }),
    ] }) },
    scan_network_printers: listagem([dispositivo('Nova', '127.0.0.9')]),
  });
  assert.equal(await page.textContent('#impressoras-titulo'), 'Impressoras deste computador');
  assert.ok(await page.isHidden('#impressoras-testar'));
  assert.ok(await page.isVisible('#impressoras-cancelar'));
  const aviso = () => page.textContent('#impressoras-aviso');
  assert.equal(await aviso(), '');
  await linha(page, 3).locator('[role="checkbox"]').click();
  assert.equal(await aviso(), '');
  await linha(page, 1).locator('[role="checkbox"]').click();
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Usar Cozinha');
  assert.equal(await aviso(), 'Cozinha deixa de imprimir aqui. Os pedidos ficam na fila até outra impressora assumir a praça.');
  await linha(page, 2).locator('[role="checkbox"]').click();
  assert.equal(await aviso(), 'Cozinha, Balcão deixam de imprimir aqui. Os pedidos ficam na fila até outra impressora assumir a praça.');
  await foto(page, 'impressoras-revisar');
  // "Procurar de novo" rebuilds the rows from what is saved and found: typed rows and test results go.
  await page.click('#impressoras-adicionar-ip-link');
  await page.fill('#impressoras-ip-input', '10.0.0.7');
  await page.keyboard.press('Enter');
  await linha(page, 3).locator('.teste-btn').click();
  await page.waitForSelector('.teste-linha.ok');
  assert.equal((await linhas(page)).length, 4);
  await page.click('#impressoras-procurar');
  await page.waitForFunction(() => document.getElementById('impressoras-procurar').getAttribute('aria-disabled') !== 'true');
  assert.deepEqual((await linhas(page)).map((l) => [l.marcada, l.titulo, l.teste]),
    [[true, 'Bar', ''], [true, 'Balcão', ''], [true, 'Nova', '']]);
  assert.equal(await aviso(), '');
  await page.click('#impressoras-cancelar');
  await esperarTela(page, 'screen-home');
  assert.equal((await chamadas(page, 'save_printer_selection')).length, 0);
});

test('names with markup show as text', async (t) => {
  const nome = '<img src=x onerror="window.__invadido=1">';
  const page = await abrirRevisao(t, {
    get_status: { valor: status({ printers: [impressora({ id: 'p1', name: nome, pracas: [] })] }) },
    list_pracas: { valor: [{ id: 'x', nome: `<b onmouseover='window.__invadido=2'>Bar</b>`, printer_id: 'p1' }] },
  });
  assert.equal((await linhas(page))[0].titulo, `<b onmouseover='window.__invadido=2'>Bar</b>`);
  await linha(page, 1).locator('.praca-btn').click();
  assert.equal(await page.textContent('#praca-popover [aria-selected="true"]'), `<b onmouseover='window.__invadido=2'>Bar</b>`);
  assert.equal(await page.getAttribute('#praca-popover', 'aria-label'), `Praça de ${nome}`);
  assert.equal(await page.$$eval('img, b', (e) => e.length), 0);
  assert.equal(await page.evaluate(() => window.__invadido), undefined);
});
