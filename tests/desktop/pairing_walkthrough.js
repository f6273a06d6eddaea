// Runs inside the program's own page (through MESALO_PAGE_SCRIPT) and goes through it as a
// manager would: types the pairing code, confirms the restaurant, adds the network printer by
// its address, gives it a station, saves, and waits for the home screen. `walk` (written before
// this text by the test) holds the code, the printer's address, the station and how long to
// stay on each screen so the test can photograph it. Each stage reached is reported with what
// the screen shows; a stage that never comes is reported as {stage: "falhou"}.
(() => {
  if (window.top !== window) return;
  const report = (record) => window.webkit.messageHandlers.mesaloProbe.postMessage(record);
  const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
  const $ = (id) => document.getElementById(id);
  const activeScreen = () => document.querySelector('.screen.active')?.id || null;
  const textOf = (el) => (el ? el.innerText.replace(/\s+/g, ' ').trim() : '');

  const until = async (what, condition, limitMs = 90000, everyMs = 100) => {
    const end = Date.now() + limitMs;
    for (;;) {
      const value = condition();
      if (value) return value;
      if (Date.now() > end) throw new Error('não chegou: ' + what);
      await sleep(everyMs);
    }
  };

  const painted = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));

  // Reports the stage once it is on the screen, and stays on it long enough for the test's
  // photograph.
  const stage = async (name, facts) => {
    await painted();
    await sleep(300);
    report({ stage: name, screen: activeScreen(), ...facts });
    await sleep(walk.hold_ms);
  };

  const typeInto = (input, text) => {
    input.focus();
    for (const ch of text) {
      input.value += ch;
      input.dispatchEvent(new Event('input', { bubbles: true }));
    }
  };

  const printerBlock = () => [...document.querySelectorAll('#impressoras-lista .printer-bloco')]
    .find((block) => textOf(block).includes(walk.printer_address));

  const run = async () => {
    await until('tela do código', () => activeScreen() === 'screen-codigo');
    await stage('codigo', { title: textOf(document.querySelector('#screen-codigo h1')) });

    typeInto($('codigo-input'), walk.typed_code);
    await stage('codigo-digitado', { field: $('codigo-input').value, submit_enabled: !$('codigo-submit').disabled });

    $('codigo-submit').click();
    await until('tela de confirmação', () => activeScreen() === 'screen-confirmar');
    await stage('confirmar', {
      nome: textOf($('confirmar-nome')), endereco: textOf($('confirmar-endereco')), avatar: textOf($('confirmar-avatar')),
      shown_at: Date.now(),
    });

    $('confirmar-conectar').click();
    await until('lista de impressoras', () => activeScreen() === 'screen-impressoras'
      && !document.querySelector('#impressoras-lista .buscando')
      && $('impressoras-titulo').textContent !== 'Buscando impressoras...');
    await stage('impressoras', { title: textOf($('impressoras-titulo')), diagnostics: textOf($('impressoras-diagnostico')) });

    $('impressoras-adicionar-ip-link').click();
    typeInto($('impressoras-ip-input'), walk.printer_address);
    $('impressoras-ip-adicionar').click();
    const block = await until('linha da impressora digitada', printerBlock);
    block.querySelector('.praca-btn').click();
    const option = await until('praça na lista', () => !$('praca-popover').hidden
      && [...$('praca-popover').querySelectorAll('li[role=option]')].find((li) => textOf(li) === walk.praca));
    option.click();
    await until('praça escolhida', () => textOf(printerBlock()?.querySelector('.praca-btn')) === walk.praca);
    await stage('impressoras-escolhidas', { title: textOf($('impressoras-titulo')), row: textOf(printerBlock()) });

    $('impressoras-concluir').click();
    // What home shows as soon as it appears, before any later refresh could mend it.
    const firstFrame = await until('tela inicial', () => activeScreen() === 'screen-home'
      && { banner: textOf($('home-banner')), list: textOf($('home-lista')) }, 90000, 10);
    await until('tela inicial com a impressora', () => activeScreen() === 'screen-home'
      && textOf($('home-lista')).includes(walk.praca));
    await stage('home', {
      first: firstFrame, banner: textOf($('home-banner')), list: textOf($('home-lista')), version: textOf($('home-versao')),
    });
  };

  const start = () => run().catch((error) => report({
    stage: 'falhou', error: String(error && error.message ? error.message : error), screen: activeScreen(),
    text: textOf(document.querySelector('.screen.active')),
  }));
  if (document.readyState === 'complete') start();
  else window.addEventListener('load', start, { once: true });
})();
