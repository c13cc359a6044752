// Debian's headless Chromium as the system browser of the end-to-end tests, started once and
// steered over stdin: one JSON command a line, one JSON answer a line on stdout.
//
//   node chromium_browser.js
//
// First line out: {"ready":true}. Commands:
//   {"op":"newContext"}   a fresh browser profile (no cookies); answers {"ok":true}
//   {"op":"open","url":U,"action":"signIn"|"refuse"|"signOut"|"leave","login":L,"password":P,"screenshot":F}
//       opens U in a new tab and acts on the identity provider's pages as a user: "signIn" fills
//       in the login form when one is shown, "refuse" presses its "Cancel", "signOut" confirms
//       the sign-out question; then waits until the browser is back at port 4200. "leave" only
//       opens the page and leaves its tab open, as a user who turns to something else. Answers
//       {"ok":true,"passwordForm":bool,"finalUrl":...,"title":...,"lang":...,"text":...} (the
//       final URL without its query, which can hold a code), or {"ok":false,"error":...}.
'use strict';
const readline = require('node:readline');
const { chromium } = require('playwright-core');

const isHome = (url) => url.port === '4200';
const reply = (answer) => process.stdout.write(`${JSON.stringify(answer)}\n`);

async function open(context, command) {
  const page = await context.newPage();
  let keepOpen = false;
  try {
    await page.goto(command.url, { waitUntil: 'load', timeout: 30000 });
    let passwordForm = false;
    if (command.action === 'leave') {
      keepOpen = true;
      passwordForm = await page.locator('input[name="password"]').count() > 0;
    } else if (!isHome(new URL(page.url()))) {
      const password = page.locator('input[name="password"]');
      const signOut = page.getByRole('button', { name: 'Sign out' });
      if (await password.count() > 0) {
        passwordForm = true;
        if (command.action === 'refuse') {
          await Promise.all([
            page.waitForURL(isHome, { timeout: 30000, waitUntil: 'load' }),
            page.getByRole('button', { name: 'Cancel' }).click(),
          ]);
        } else if (command.action === 'signIn') {
          await page.fill('input[name="login"]', command.login ?? '');
          await password.fill(command.password ?? '');
          await Promise.all([page.waitForURL(isHome, { timeout: 30000, waitUntil: 'load' }), password.press('Enter')]);
        } else {
          throw new Error(`a login form where "${command.action}" was expected`);
        }
      } else if (await signOut.count() > 0) {
        await Promise.all([page.waitForURL(isHome, { timeout: 30000, waitUntil: 'load' }), signOut.click()]);
      } else {
        // A page that sends itself on (the provider's form without a session).
        await page.waitForURL(isHome, { timeout: 30000, waitUntil: 'load' });
      }
    }
    if (command.screenshot) await page.screenshot({ path: command.screenshot });
    const final = new URL(page.url());
    return {
      ok: true,
      passwordForm,
      finalUrl: final.origin + final.pathname,
      title: await page.title(),
      lang: await page.evaluate(() => document.documentElement.lang),
      text: await page.locator('body').innerText(),
    };
  } finally {
    if (!keepOpen) await page.close();
  }
}

async function main() {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    chromiumSandbox: false,
    args: ['--disable-gpu', '--no-first-run'],
  });
  const newContext = () => browser.newContext({ viewport: { width: 900, height: 600 } });
  let context = await newContext();
  reply({ ready: true });
  for await (const line of readline.createInterface({ input: process.stdin })) {
    if (!line.trim()) continue;
    try {
      const command = JSON.parse(line);
      if (command.op === 'newContext') {
        await context.close();
        context = await newContext();
        reply({ ok: true });
      } else if (command.op === 'open') {
        reply(await open(context, command));
      } else {
        reply({ ok: false, error: `unknown command "${command.op}"` });
      }
    } catch (error) {
      // Without the query of a URL in the text, which can hold a code or a token hint.
      reply({ ok: false, error: String(error && error.message ? error.message : error).split('?')[0] });
    }
  }
  await browser.close();
}

main().catch((error) => {
  console.error(String(error && error.message ? error.message : error).split('?')[0]);
  process.exit(1);
});
