// Signs in through the identity provider's real login page with headless Chromium and takes a
// screenshot of the page the application answers the redirect with.
//
//   node chromium_sign_in.js <authorization URL> <login> <password> <screenshot.png>
//
// Prints one JSON line: {"finalUrl": ..., "title": ..., "text": ...} (the final URL without its
// query, which holds the code). Exit status 0 when the browser came back to port 4200.
'use strict';
const { chromium } = require('playwright-core');

async function main() {
  const [url, login, password, screenshot] = process.argv.slice(2);
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    chromiumSandbox: false,
    args: ['--disable-gpu', '--no-first-run'],
  });
  try {
    const page = await browser.newPage({ viewport: { width: 900, height: 600 } });
    await page.goto(url, { waitUntil: 'load', timeout: 30000 });
    await page.fill('input[name="login"]', login);
    await page.fill('input[name="password"]', password);
    await Promise.all([
      page.waitForURL((u) => u.port === '4200', { timeout: 30000, waitUntil: 'load' }),
      page.locator('input[name="password"]').press('Enter'),
    ]);
    await page.screenshot({ path: screenshot });
    const final = new URL(page.url());
    const text = await page.locator('body').innerText();
    console.log(JSON.stringify({ finalUrl: final.origin + final.pathname, title: await page.title(), text }));
  } finally {
    await browser.close();
  }
}

main().catch((error) => {
  console.error(String(error && error.message ? error.message : error).split('?')[0]);
  process.exit(1);
});
