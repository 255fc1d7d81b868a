// The page in headless Chromium, opened from file://: a print through the
// file input drawn at its own pixels, a transaction's records, and no
// request for anything but the page's own files.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { convert, fixture, parsePnm, root, rgb, webBuild } from './native.mjs';

const deps = process.env.WHORLKIT_WEB_TEST_DEPS || path.join(root, 'build/web-test-deps');
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';
let puppeteer;
try {
  puppeteer = createRequire(path.join(deps, 'package.json'))('puppeteer-core');
} catch {
  throw new Error(`puppeteer-core is not installed in ${deps}: run scripts/bootstrap.sh`);
}

let browser, page, profile;
const requests = [];

before(async () => {
  profile = mkdtempSync(path.join(tmpdir(), 'whorlkit-chromium-'));
  browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', '--no-first-run', `--user-data-dir=${profile}`],
  });
  page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 860 });
  page.on('request', (request) => requests.push(request.url()));
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(pathToFileURL(path.join(webBuild, 'site/index.html')).href);
  await page.waitForSelector('body[data-ready="true"]', { timeout: 30000 }).catch(() => {
    throw new Error(`the page did not get ready: ${errors.join('; ') || 'no error reported'}`);
  });
});

after(async () => {
  await browser?.close();
  if (profile) rmSync(profile, { recursive: true, force: true });
});

async function open(...names) {
  const before = await page.$eval('#status', (e) => e.textContent);
  const input = await page.$('#file');
  await input.uploadFile(...names.map(fixture));
  await page.waitForFunction((text) => document.getElementById('status').textContent !== text, {}, before);
  const status = await page.$eval('#status', (e) => ({ text: e.textContent, error: e.className === 'error' }));
  assert.ok(!status.error, status.text);
}

// The canvas's pixels, RGB.
async function canvasPixels() {
  const { width, height, data } = await page.$eval('#picture', (c) => {
    const { data } = c.getContext('2d').getImageData(0, 0, c.width, c.height);
    return { width: c.width, height: c.height, data: Array.from(data) };
  });
  const out = new Uint8Array(width * height * 3);
  for (let i = 0; i < width * height; i++) out.set(data.slice(4 * i, 4 * i + 3), 3 * i);
  return { width, height, pixels: out };
}

async function shot(name) {
  if (!process.env.WHORLKIT_WEB_SHOTS) return;
  mkdirSync(process.env.WHORLKIT_WEB_SHOTS, { recursive: true });
  await page.screenshot({ path: path.join(process.env.WHORLKIT_WEB_SHOTS, name) });
}

test('a WSQ print opened through the input is drawn with the native pixels', async () => {
  await open('samples/fingerprint.wsq');
  const native = parsePnm(convert(fixture('samples/fingerprint.wsq'), 'out.pgm'));
  const shown = await canvasPixels();
  assert.deepEqual([shown.width, shown.height], [native.width, native.height]);
  assert.deepEqual(shown.pixels, rgb(native));
  await shot('print.png');
});

test("a transaction lists its records and shows the chosen record's picture", async () => {
  const name = 'fuzz/corpus/ansi_nist_fuzzer/every_kind.an2';
  await open(name);
  const items = await page.$$eval('#records li', (list) => list.map((li) => li.textContent));
  assert.ok(items.length > 3, items.join('\n'));
  assert.ok(await page.$eval('#fields tbody', (b) => b.rows.length > 0));
  // Pick the last record holding a WSQ print.
  const index = items.findLastIndex((text) => /WSQ20/.test(text));
  await page.click(`#records li[data-index="${index}"]`);
  await page.waitForFunction((i) => document.querySelector('#records li.current')?.dataset.index === String(i), {}, index);
  const native = parsePnm(convert(fixture(name), 'out.ppm', '--record', String(index + 1)));
  assert.deepEqual((await canvasPixels()).pixels, native.pixels);
  await shot('transaction.png');
});

test('no request left file:', () => {
  assert.ok(requests.length > 0);
  assert.deepEqual(requests.filter((url) => !url.startsWith('file:')), []);
});
