// Clicks Reverse again and again on one page, a track picked once, and prints for each run the
// page's own timing line (click to download, and the worker's steps); with PAGE_CONSOLE=1 every
// other line the page and its workers log too.
//
//   node bench/page_speed.mjs URL TRACK_FOLDER RUNS
//
// Takes playwright-core from tests/web (npm ci there) and drives /usr/bin/chromium.
import { createRequire } from 'node:module';

const { chromium } = createRequire(new URL('../tests/web/package.json', import.meta.url))('playwright-core');

const [url, track, runsText] = process.argv.slice(2);
const runs = Number(runsText || 5);
const asRoot = typeof process.getuid === 'function' && process.getuid() === 0;
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args: asRoot ? ['--no-sandbox'] : [] });
try {
  const page = await browser.newPage();
  let line = '';
  page.on('console', (message) => {
    if (message.text().startsWith('run took ')) line = message.text();
    if (process.env.PAGE_CONSOLE) console.log("  console:", message.text());
  });
  await page.goto(url);
  await page.locator('input#track-folder').setInputFiles(track, { timeout: 120000 });
  for (let i = 0; i < runs; i += 1) {
    await page.locator('button#reverse:enabled').waitFor({ timeout: 120000 });
    // Let the previous run's map and the page settle, as a user's next click would.
    await page.waitForTimeout(1500);
    line = '';
    await page.click('button#reverse');
    await page.locator('#status').filter({ hasText: /^(done|failed)$/ }).waitFor({ timeout: 300000 });
    for (let tries = 0; tries < 100 && line === ''; tries += 1) await page.waitForTimeout(20);
    console.log(`${await page.textContent('#status')}: ${line}`);
  }
} finally {
  await browser.close();
}
