// The keep-awake switch when the program cannot save the choice: the person reads why, and the
// switch shows what the computer does (the program left the system as it was).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  usarNavegador, chamadas, soltar, esperarSegura, esperarToast, foto, status, impressora, abrirHome,
} from './harness.mjs';

usarNavegador();

const casos = [
  { nome: 'switching on', antes: false, erro: 'File exists' },
  { nome: 'switching off', antes: true, erro: 'Is a directory' },
  // The program's text is shown as text, whatever it holds.
  { nome: 'a text with markup', antes: false, erro: '<b>pasta</b> & "dados" sem espaço' },
];

for (const caso of casos) {
  test(`a choice that cannot be saved shows the saving error and keeps the switch: ${caso.nome}`, async (t) => {
    const page = await abrirHome(t, status({ printers: [impressora()] }), {
      get_settings: { valor: { prevent_sleep: caso.antes, auto_update: true } },
      set_prevent_sleep: [{ segura: 'sono' }, { valor: null }],
    });
    const marcado = () => page.getAttribute('#home-sleep-switch', 'aria-checked');
    assert.equal(await marcado(), String(caso.antes));

    await page.click('#home-sleep-switch');
    await esperarSegura(page, 'sono');
    await soltar(page, 'sono', { erro: caso.erro });
    await esperarToast(page, ['Não foi possível mudar essa opção', caso.erro]);
    assert.equal(await marcado(), String(caso.antes));
    assert.equal(await page.$$eval('#toast b', (b) => b.length), 0);
    if (caso === casos[0]) await foto(page, 'home-manter-acordado-nao-salvo');

    // The next try starts from the switch as shown.
    await page.click('#home-sleep-switch');
    await esperarToast(page, caso.antes ? 'O computador pode dormir normalmente'
      : 'O computador não vai dormir no expediente');
    assert.equal(await marcado(), String(!caso.antes));
    assert.deepEqual((await chamadas(page, 'set_prevent_sleep')).map((c) => c.args.enabled),
      [!caso.antes, !caso.antes]);
  });
}
