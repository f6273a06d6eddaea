// Toasts and outside texts at the narrowest window and wider ones: nothing leaves the window and
// nothing is cut without a tooltip that holds it; a failure toast shows the failure's mark.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  usarNavegador, abrir, abrirHome, responder, esperarTela, foto, status, impressora, parear,
} from './harness.mjs';

usarNavegador();

const AGORA = Date.parse('2026-03-11T17:30:00Z');
// The window's minimum width, its default width and a wide one.
const LARGURAS = [460, 520, 900];
const ALTURA = 660;
const MARCA_OK = '#i-check';
const MARCA_FALHA = '#i-circle-alert';

const listagem = (dispositivos, erro = null) => ({ valor: { dispositivos, erro } });

// A 200-character text without a space or hyphen, told apart by its start; an element that shows
// one has PEDACO in its own text.
const longo = (inicio) => (inicio + 'W'.repeat(200)).slice(0, 200);
const PEDACO = 'WWWWWWWWWW';

// What a person sees of the shown toast: its mark, whether it lies inside the window, whether any
// of its text is cut or outside its box, and how many lines it takes.
async function medirToast(page) {
  return page.evaluate(() => {
    const t = document.getElementById('toast');
    const caixa = t.getBoundingClientRect();
    const partes = ['toast-texto', 'toast-sub'].map((id) => document.getElementById(id)).filter((s) => s.textContent !== '');
    const cortadas = partes.filter((s) => {
      const r = s.getBoundingClientRect();
      return s.scrollWidth > s.clientWidth || s.scrollHeight > s.clientHeight || r.left < caixa.left - 0.5
        || r.right > caixa.right + 0.5 || r.top < caixa.top - 0.5 || r.bottom > caixa.bottom + 0.5
        || getComputedStyle(s).display === 'none';
    }).map((s) => s.id);
    return {
      texto: document.getElementById('toast-texto').textContent,
      marca: t.querySelector('svg use').getAttribute('href'),
      fora: caixa.left < 0 || caixa.top < 0 || caixa.right > innerWidth || caixa.bottom > innerHeight,
      cortadas,
      linhas: partes.reduce((n, s) => n + Math.round(s.getBoundingClientRect().height
        / parseFloat(getComputedStyle(s).lineHeight)), 0),
      caixa: [caixa.left, caixa.right].map(Math.round),
    };
  });
}

async function esperarToastCom(page, texto) {
  await page.waitForFunction((e) => document.getElementById('toast').classList.contains('visivel')
    && document.getElementById('toast-texto').textContent === e, texto);
}

// Measures the shown toast at every width; `curto` texts must also fit in three lines.
async function conferirToast(page, passo, { curto = true } = {}) {
  for (const largura of LARGURAS) {
    await page.setViewportSize({ width: largura, height: ALTURA });
    const m = await medirToast(page);
    const onde = `${passo.texto} at ${largura} px (${JSON.stringify(m)})`;
    assert.equal(m.fora, false, 'outside the window: ' + onde);
    assert.deepEqual(m.cortadas, [], 'text cut: ' + onde);
    if (curto) assert.ok(m.linhas <= 3, 'more than three lines: ' + onde);
    assert.equal(m.marca, passo.falha ? MARCA_FALHA : MARCA_OK, 'mark: ' + onde);
  }
  await page.setViewportSize({ width: LARGURAS[0], height: ALTURA });
}

async function escolherPraca(page, linha, opcao) {
  await page.locator('#impressoras-lista .printer-bloco').nth(linha).locator('.praca-btn').click();
  await page.locator('#praca-popover [role="option"]').nth(opcao).click();
}

async function clicarCom(page, seletor, cmd, resposta) {
  await responder(page, cmd, resposta);
  await page.click(seletor);
}

test('every toast wraps inside the window with its whole text, and a failure shows the failure\'s mark', async (t) => {
  const cenas = [
    {
      nome: 'home and review',
      async abrir(t) {
        const page = await abrirHome(t, status({ printers: [
          impressora({ id: 'p1', name: 'Térmica 1', pracas: ['Cozinha'] }),
          impressora({ id: 'p2', name: 'Térmica 2', address: '127.0.0.3:9100', pracas: ['Bar'] }),
        ] }), {
          get_settings: { valor: { prevent_sleep: false, auto_update: true } },
          open_log: { erro: 'sem visualizador' },
          open_external: { erro: 'sem navegador' },
          list_pracas: { valor: [{ id: 'c', nome: 'Cozinha', printer_id: 'p1' }, { id: 'b', nome: 'Bar', printer_id: 'p2' }] },
          scan_network_printers: listagem([{ label: 'Térmica nova', target: '127.0.0.4:9100' }]),
        }, { relogio: AGORA });
        return page;
      },
      passos: [
        { texto: 'Não foi possível abrir o registro', falha: true, acao: (p) => p.click('#home-registro') },
        { texto: 'Não foi possível abrir o navegador', falha: true, acao: (p) => p.click('#home-gerenciar') },
        { texto: 'Não foi possível manter o computador acordado', falha: true,
          acao: (p) => clicarCom(p, '#home-sleep-switch', 'set_prevent_sleep', { valor: { aplicado: false } }) },
        { texto: 'O computador pode dormir normalmente', falha: false,
          acao: (p) => clicarCom(p, '#home-sleep-switch', 'set_prevent_sleep', { valor: null }) },
        { texto: 'Não foi possível mudar essa opção', falha: true,
          acao: (p) => clicarCom(p, '#home-sleep-switch', 'set_prevent_sleep', { erro: 'disco cheio' }) },
        { texto: 'O computador não vai dormir no expediente', falha: false,
          acao: (p) => clicarCom(p, '#home-sleep-switch', 'set_prevent_sleep', { valor: null }) },
        { texto: 'Não foi possível mudar essa opção', falha: true,
          acao: (p) => clicarCom(p, '#home-auto-update-switch', 'set_auto_update', { erro: 'disco cheio' }) },
        { texto: 'Atualizações só quando você mandar', falha: false,
          acao: (p) => clicarCom(p, '#home-auto-update-switch', 'set_auto_update', { valor: null }) },
        { texto: 'Não foi possível verificar agora. Confira a internet.', falha: true,
          acao: (p) => clicarCom(p, '#home-verificar', 'check_for_updates', { erro: 'sem rede' }) },
        { texto: 'Você está na versão mais recente', falha: false,
          acao: (p) => clicarCom(p, '#home-verificar', 'check_for_updates', { valor: null }) },
        { texto: 'Cozinha passou para a impressora 3. Escolha outra praça para a impressora 1.', falha: false,
          async acao(p) {
            await p.click('#home-revisar');
            await p.waitForSelector('#impressoras-lista .printer-bloco:nth-child(3)');
            await escolherPraca(p, 2, 0);
          } },
        { texto: 'Trocamos: Cozinha na impressora 2, Bar na 3', falha: false, acao: (p) => escolherPraca(p, 1, 0) },
        { texto: 'Impressora 192.168.100.200:9100 adicionada', falha: false,
          async acao(p) {
            await p.click('#impressoras-adicionar-ip-link');
            await p.keyboard.type('192.168.100.200:9100');
            await p.keyboard.press('Enter');
          } },
        { texto: 'Alterações salvas', falha: false, acao: (p) => p.click('#impressoras-concluir') },
      ],
    },
    {
      nome: 'pairing and setup',
      async abrir(t) {
        return abrir(t, {
          relogio: AGORA,
          respostas: {
            preview_pairing: { valor: { ok: true, tenant_nome: 'Cantina', endereco: '' } },
            connect_computer: { valor: { impressoras: 0 } },
            listar_recuperacao: { valor: null },
            get_status: { valor: status({ printers: [] }) },
            scan_network_printers: listagem([{ label: 'Térmica nova', target: '127.0.0.4:9100' }]),
          },
        });
      },
      passos: [
        { texto: 'Computador conectado', falha: false, acao: (p) => parear(p, 'screen-impressoras') },
        { texto: 'Praças atualizadas', falha: false,
          async acao(p) {
            await p.waitForSelector('#pracas-recarregar');
            await clicarCom(p, '#pracas-recarregar', 'list_pracas', { valor: [{ id: 'c', nome: 'Cozinha', printer_id: null }] });
          } },
        { texto: 'Marque pelo menos uma impressora', falha: true,
          async acao(p) {
            await p.click('#impressoras-lista [role="checkbox"]');
            await p.click('#impressoras-testar');
          } },
        { texto: 'Impressoras salvas', falha: false, acao: (p) => p.click('#impressoras-concluir') },
        { texto: 'Computador reconectado', falha: false,
          async acao(p) {
            await esperarTela(p, 'screen-home');
            await responder(p, 'connect_computer', { valor: { impressoras: 1 } });
            await p.evaluate(() => window.__fake.emit('deep-link-pairing', 'abc123'));
            await esperarTela(p, 'screen-confirmar');
            await p.click('#confirmar-conectar');
          } },
      ],
    },
  ];
  for (const cena of cenas) {
    const page = await cena.abrir(t);
    await page.setViewportSize({ width: LARGURAS[0], height: ALTURA });
    for (const passo of cena.passos) {
      await passo.acao(page);
      await esperarToastCom(page, passo.texto);
      await conferirToast(page, passo);
      if (passo.texto.startsWith('Cozinha passou') || passo.texto.startsWith('Não foi possível manter')) {
        await foto(page, 'toast-460-' + (passo.falha ? 'falha' : 'troca'));
      }
    }
  }
});

// Every shown element holding a piece of an outside text that runs past its box, unless it is cut
// with "…" and a tooltip (its own or an enclosing one) holds the whole text; and how wide the
// document is.
async function medirLargura(page) {
  return page.evaluate((pedaco) => {
    const temTexto = (el) => [...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.includes(pedaco));
    const fora = [...document.querySelectorAll('body *')]
      .filter((el) => el.getClientRects().length > 0 && temTexto(el) && el.scrollWidth > el.clientWidth + 1)
      .filter((el) => !(getComputedStyle(el).textOverflow === 'ellipsis'
        && (el.closest('[title]')?.getAttribute('title') ?? '').includes(el.textContent)))
      .map((el) => (el.id ? '#' + el.id : el.className) + ': ' + el.textContent.slice(0, 40));
    return { documento: document.documentElement.scrollWidth, janela: innerWidth, fora };
  }, PEDACO);
}

// Measured at every width; the picture is taken first, at the narrowest.
async function conferirLargura(page, onde) {
  await foto(page, 'longos-' + onde);
  for (const largura of LARGURAS) {
    await page.setViewportSize({ width: largura, height: ALTURA });
    const m = await medirLargura(page);
    assert.ok(m.documento <= m.janela, `${onde} at ${largura} px: the document is ${m.documento} px wide`);
    assert.deepEqual(m.fora, [], `${onde} at ${largura} px: texts past their boxes`);
  }
  await page.setViewportSize({ width: LARGURAS[0], height: ALTURA });
}

test('home and the printer review keep 200-character outside texts inside the window', async (t) => {
  const nome = longo('Nome');
  const printers = [
    impressora({ id: 'p1', name: nome, address: longo('Endereco'), pracas: [longo('Praca')] }),
    impressora({ id: 'p2', name: longo('Outra'), connection: 'usb', address: longo('usb'), pracas: [] }),
  ];
  const falhando = (campos) => printers.map((p) => ({ ...p, online: false, ...campos }));
  const page = await abrirHome(t, status({ printers, teste_painel: longo('Teste') }), {
    get_pending_update: { valor: longo('Versao') },
    install_update: { erro: longo('Erro') },
    list_pracas: { valor: [{ id: 'a', nome: longo('Praca'), printer_id: 'p1' }, { id: 'b', nome: longo('Sala'), printer_id: null }] },
    scan_network_printers: listagem([{ label: longo('Achada'), target: longo('Alvo') }]),
    list_usb_printers: listagem([], longo('FalhaUsb')),
    print_test: { erro: longo('Recusou') },
    save_printer_selection: { erro: longo('NaoSalvou') },
  }, { relogio: AGORA });
  await page.setViewportSize({ width: LARGURAS[0], height: ALTURA });
  await page.click('#home-atualizar');
  await page.waitForSelector('#home-atualizar-erro:not([hidden])');
  await conferirLargura(page, 'home-atualizacao');

  // Each read is told apart by what its card (or the disconnected view) says.
  const estados = [
    { onde: 'home-falha-uma', estado: status({ printers: [falhando()[0], printers[1]] }),
      pronto: '#home-banner .estado-titulo', texto: longo('Praca') + ' · Impressora não responde' },
    { onde: 'home-falha-varias', estado: status({ printers: falhando() }),
      pronto: '#home-banner .estado-titulo', texto: '2 impressoras com problema' },
    { onde: 'home-desconectado', estado: status({ problema: 'PareamentoRevogado', printers }),
      pronto: '#home-desconectado-lista .rotulo', texto: longo('Praca') },
    { onde: 'home-ok', estado: status({ printers: printers.map((p) => ({ ...p, last_printed_at: '2026-03-11T17:00:00Z' })) }),
      pronto: '#home-atualizacao:not([hidden]) .estado-titulo', texto: `Nova versão disponível (${longo('Versao')})` },
  ];
  for (const { onde, estado, pronto, texto } of estados) {
    await responder(page, 'get_status', { valor: estado });
    await page.clock.runFor(5000);
    await page.waitForFunction(([sel, txt]) => document.querySelector(sel)?.textContent === txt, [pronto, texto]);
    await conferirLargura(page, onde);
  }

  await page.click('#home-revisar');
  await page.waitForSelector('#impressoras-lista .printer-bloco:nth-child(3)');
  await escolherPraca(page, 2, 0);
  await esperarToastCom(page, longo('Praca') + ' passou para a impressora 3. Escolha outra praça para a impressora 1.');
  await conferirToast(page, { texto: 'a swap of long stations', falha: false }, { curto: false });
  await foto(page, 'longos-toast');

  await page.click('#impressoras-lista [role="checkbox"]');
  await page.locator('#impressoras-lista .teste-btn').nth(1).click();
  await page.waitForSelector('.teste-linha.erro');
  await conferirLargura(page, 'impressoras-revisar');

  await page.click('#impressoras-concluir');
  await page.waitForSelector('#impressoras-aviso .aviso-vermelho');
  await conferirLargura(page, 'impressoras-erro-salvar');
});

test('pairing, recovery and setup keep 200-character outside texts inside the window', async (t) => {
  const page = await abrir(t, {
    relogio: AGORA,
    respostas: {
      preview_pairing: { erro: longo('SemPreview') },
      listar_recuperacao: { valor: { computer_id: 'velho', impressoras: [
        { name: longo('Velha'), connection: 'network', pracas: [longo('Praca'), longo('Sala')], encontrada: true },
        { name: longo('Sumida'), connection: 'usb', pracas: [], encontrada: false },
      ] } },
      recuperar_impressoras: { erro: longo('NaoRecuperou') },
      get_status: { valor: status({ printers: [] }) },
      list_pracas: { erro: longo('SemPracas') },
      scan_network_printers: listagem([{ label: longo('Achada'), target: longo('Alvo') }]),
      print_test: { erro: longo('Recusou') },
    },
  });
  await page.setViewportSize({ width: LARGURAS[0], height: ALTURA });
  await esperarTela(page, 'screen-codigo');
  await page.keyboard.type('abc123');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#codigo-error:not([hidden])');
  await conferirLargura(page, 'codigo-erro');

  await responder(page, 'preview_pairing', { valor: { ok: true, tenant_nome: longo('Restaurante'), endereco: longo('Rua') } });
  await responder(page, 'connect_computer', { erro: longo('NaoConectou') });
  await page.click('#codigo-submit');
  await esperarTela(page, 'screen-confirmar');
  await page.click('#confirmar-conectar');
  await page.waitForSelector('#confirmar-error:not([hidden])');
  await conferirLargura(page, 'confirmar-erro');

  await responder(page, 'connect_computer', { valor: { impressoras: 0 } });
  await page.click('#confirmar-conectar');
  await esperarTela(page, 'screen-recuperar');
  await page.click('#recuperar-confirmar');
  await page.waitForSelector('#recuperar-aviso .aviso-vermelho');
  await conferirLargura(page, 'recuperar-erro');

  await page.click('#recuperar-do-zero');
  await page.waitForSelector('#impressoras-lista .printer-bloco');
  await page.click('#impressoras-testar');
  await page.waitForSelector('#impressoras-resumo-teste .resumo-teste');
  await conferirLargura(page, 'impressoras-setup');
});
