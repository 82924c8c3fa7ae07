// Drives the page in headless Chromium for .ci/web.sh: one run per case, what the page shows and
// gives written out for the script to compare with the command line's run.
//
//   node check_page.mjs URL CASES.json OUT_DIR
//
// URL is the served page (http://...) or the single file (file:///.../trackrev.html). Each case:
// {name, track (a folder or a .zip), newName ("" keeps the default), checkOnly, screenshot, drop,
// refused (a zip the page must refuse on sight: no run)}. For each, OUT_DIR/NAME/ gets status,
// message, log, name-note (what the page said of the new name before the run), files (the file
// list: name, tab, what happens), download (the zip, when offered),
// seconds (click to zip, as the driver sees it), page-ms (the same, as the page times it) and,
// for every case, requests (any request that left the page's origin; from a file, any request
// but the page's own), all-requests (every one seen) and page-errors.
import { chromium } from 'playwright-core';
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';

const [url, casesFile, outDir] = process.argv.slice(2);
const cases = JSON.parse(readFileSync(casesFile, 'utf8'));
const origin = new URL(url).origin;
const fromFile = url.startsWith('file:');
const foreignRequest = (target) => {
  if (target.startsWith('blob:') || target.startsWith('data:')) return false;
  return fromFile ? target !== url : new URL(target).origin !== origin;
};
const asRoot = typeof process.getuid === 'function' && process.getuid() === 0;

// The folder dropped on the page as a user's drag from the file manager would: Chromium's own
// drag events, carrying the folder's path, so that the page's drop handler reads it through its
// entries. (A DataTransfer made in the page can hold files but never a folder.)
async function dropPath(page, folder) {
  const session = await page.context().newCDPSession(page);
  const data = { items: [], files: [folder], dragOperationsMask: 1 };
  const { x, y } = await page.locator('#pick').boundingBox();
  for (const type of ['dragEnter', 'dragOver', 'drop']) {
    await session.send('Input.dispatchDragEvent', { type, x: x + 10, y: y + 10, data });
  }
  await session.detach();
}

// A zip refused on sight: the page says why, where it can be seen, and offers no run.
async function refusedCase(page, dir, testCase) {
  await page.locator('#status').filter({ hasText: /^failed$/ }).waitFor({ state: 'attached', timeout: 60000 });
  writeFileSync(join(dir, 'status'), await page.textContent('#status'));
  writeFileSync(join(dir, 'message'), await page.textContent('#message'));
  writeFileSync(join(dir, 'message-shown'), String(await page.locator('#message').isVisible()));
  writeFileSync(join(dir, 'track-shown'), String(await page.locator('#track').isVisible()));
  if (testCase.screenshot) await page.screenshot({ path: testCase.screenshot, fullPage: true });
}

async function runCase(page, dir, testCase, pageMs) {
  await page.locator('button#reverse:enabled').waitFor({ timeout: 120000 });
  if (testCase.newName) {
    await page.fill('input#new-name', testCase.newName);
    await page.press('input#new-name', 'Tab');
  }
  if (testCase.checkOnly) await page.check('input#check-only');
  writeFileSync(join(dir, 'name-note'), await page.textContent('#name-note'));
  const started = Date.now();
  await page.click('button#reverse');
  // The page's own policy forbids evaluated strings: its status is waited on by a locator.
  await page.locator('#status').filter({ hasText: /^(done|failed)$/ }).waitFor({ timeout: 300000 });
  const seconds = (Date.now() - started) / 1000;
  const status = await page.textContent('#status');
  writeFileSync(join(dir, 'status'), status);
  writeFileSync(join(dir, 'message'), await page.textContent('#message'));
  writeFileSync(join(dir, 'log'), await page.textContent('#log'));
  writeFileSync(join(dir, 'seconds'), seconds.toFixed(2));
  // The page logs its own time as it offers the download; the message may come a little later.
  for (let tries = 0; tries < 50 && pageMs() === ''; tries += 1) await page.waitForTimeout(40);
  writeFileSync(join(dir, 'page-ms'), pageMs());
  const rows = await page.locator('#files tbody tr').evaluateAll(
    (all) => all.map((row) => Array.from(row.cells, (cell) => cell.textContent).join('\t')));
  writeFileSync(join(dir, 'files'), rows.map((row) => row + '\n').join(''));
  if (await page.locator('a#download').count() > 0) {
    const [download] = await Promise.all([page.waitForEvent('download', { timeout: 60000 }), page.click('a#download')]);
    await download.saveAs(join(dir, 'download'));
    writeFileSync(join(dir, 'download-name'), download.suggestedFilename());
  }
  if (testCase.screenshot) {
    await page.locator('#map-reversed img').waitFor({ timeout: 30000 });
    await page.screenshot({ path: testCase.screenshot, fullPage: true });
  }
}

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  args: asRoot ? ['--no-sandbox'] : [],
  timeout: 60000,
});
let failures = 0;
try {
  for (const testCase of cases) {
    const dir = join(outDir, testCase.name);
    mkdirSync(dir, { recursive: true });
    const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1100, height: 1000 } });
    const page = await context.newPage();
    const foreign = [];
    const seen = [];
    context.on('request', (request) => {
      const target = request.url();
      seen.push(target);
      if (foreignRequest(target)) foreign.push(target);
    });
    const errors = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    let pageMs = '';
    page.on('console', (message) => {
      const timed = /^run took (\d+) ms/.exec(message.text());
      if (timed) pageMs = timed[1];
    });
    try {
      await page.goto(url, { timeout: 30000 });
      const zipped = testCase.track.endsWith('.zip');
      if (testCase.drop) await dropPath(page, testCase.track);
      else await page.locator(zipped ? 'input#track-zip' : 'input#track-folder').setInputFiles(testCase.track, { timeout: 120000 });
      if (testCase.refused) await refusedCase(page, dir, testCase);
      else await runCase(page, dir, testCase, () => pageMs);
    } catch (error) {
      failures += 1;
      console.log(`${testCase.name}: ${error.message}`);
    }
    writeFileSync(join(dir, 'requests'), foreign.join('\n'));
    writeFileSync(join(dir, 'all-requests'), seen.join('\n'));
    writeFileSync(join(dir, 'page-errors'), errors.join('\n'));
    await context.close();
  }
} finally {
  await browser.close();
}
process.exit(failures === 0 ? 0 : 1);
