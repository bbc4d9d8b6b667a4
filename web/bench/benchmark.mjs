// Milliseconds per 1280 x 720 frame of each effect at its defaults, in headless Chromium (the
// playground's WebAssembly module) beside the native build (playground_native_bench) on the same
// frames: ffrun's test card through the RGBA filter, from one buffer into another, after srand(1).
// In the browser it also times the whole frame as the page pays for it: the source canvas read
// (getImageData), copied into the module's memory, the effect, and the result put on a canvas.
// Prints a Markdown table.
//
// Usage: node benchmark.mjs NATIVE_BENCH PLAYGROUND_DIR [PLAYGROUND_DIR ...]
// (a second folder, such as a build without 128-bit vectors, gets a column of its own).
// Needs tests/web's node_modules (tests/web/run.sh or npm ci there) and /usr/bin/chromium.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { basename, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { serve } from '../../scripts/serve-playground.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, '../../tests/web/package.json'));
const { chromium } = require('playwright-core');

const [nativeBench, ...folders] = process.argv.slice(2);
if (!nativeBench || folders.length === 0) {
  console.error('usage: node benchmark.mjs NATIVE_BENCH PLAYGROUND_DIR [PLAYGROUND_DIR ...]');
  process.exit(2);
}
const width = 1280;
const height = 720;
const frames = 100;
const liveSeconds = 3;
const wholeFrames = 20;

// The native build as it runs (its widest vector paths), and on its plain paths.
function nativeTimes(vectors) {
  const env = vectors ? { ...process.env, GLITCH_VECTORS: vectors } : process.env;
  return Object.fromEntries(
    execFileSync(nativeBench, [`${width}x${height}`, String(frames)], { encoding: 'utf8', env })
      .trim().split('\n').map((line) => JSON.parse(line)).map(({ effect, ms }) => [effect, ms]));
}
const native = nativeTimes(null);
const nativePlain = nativeTimes('plain');

// Runs in the page: loads the module and keeps what the timings use; answers the effects' names.
async function prepare({ width, height }) {
  const { default: createGlitchModule } = await import('./glitch.mjs');
  const pack = await createGlitchModule();
  const bytes = width * height * 4;
  const card = pack._malloc(bytes);
  const output = pack._malloc(bytes);
  pack._glitch_test_card(width, height, card);
  const source = new OffscreenCanvas(width, height).getContext('2d', { willReadFrequently: true });
  source.putImageData(new ImageData(new Uint8ClampedArray(pack.HEAPU8.buffer, card, bytes).slice(),
                                    width, height), 0, 0);
  const target = new OffscreenCanvas(width, height).getContext('2d', { willReadFrequently: true });
  window.bench = { pack, card, output, bytes, source, target };
  return JSON.parse(pack.UTF8ToString(pack._glitch_catalogue())).map((effect) => effect.name);
}

// Runs in the page: one timing of one effect, alone and as the page's whole frame.
function time({ index, width, height, frames, wholeFrames }) {
  const { pack, card, output, bytes, source, target } = window.bench;
  pack._glitch_restart(1);
  pack._glitch_load(index);
  const filter = pack._glitch_make(index, width, height);
  for (let i = 0; i < 10; ++i) pack._glitch_render(filter, card, output);
  let start = performance.now();
  for (let i = 0; i < frames; ++i) pack._glitch_render(filter, card, output);
  const effectMs = (performance.now() - start) / frames;
  start = performance.now();
  for (let i = 0; i < wholeFrames; ++i) {
    const pixels = source.getImageData(0, 0, width, height).data;
    new Uint8ClampedArray(pack.HEAPU8.buffer, card, bytes).set(pixels);
    pack._glitch_render(filter, card, output);
    target.putImageData(new ImageData(
      new Uint8ClampedArray(pack.HEAPU8.buffer, output, bytes).slice(), width, height), 0, 0);
  }
  const wholeMs = (performance.now() - start) / wholeFrames;
  pack._glitch_free(filter);
  return { effectMs, wholeMs };
}

const profile = mkdtempSync(join(tmpdir(), 'playground-bench-'));
const browser = await chromium.launchPersistentContext(profile, {
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
         '--disable-background-networking'],
});
const servers = [];
// best[folder][effect] = {effectMs, wholeMs}, the fastest of kRounds; the modules take turns
// effect by effect, so that a change in the machine's load falls on all of them.
const kRounds = 3;
let names = [];
const best = folders.map(() => []);
const livePage = {};
try {
  const pages = [];
  for (const folder of folders) {
    const { server, address } = await serve(resolve(folder));
    servers.push(server);
    const page = await browser.newPage();
    await page.goto(`${address}index.html?frames=1`);
    names = await page.evaluate(prepare, { width, height });
    pages.push({ page, address });
  }
  for (let round = 0; round < kRounds; ++round) {
    for (const index of names.keys()) {
      for (const [which, { page }] of pages.entries()) {
        const result = await page.evaluate(time, { index, width, height, frames, wholeFrames });
        const kept = best[which][index];
        best[which][index] = kept === undefined ? result : {
          effectMs: Math.min(kept.effectMs, result.effectMs),
          wholeMs: Math.min(kept.wholeMs, result.wholeMs),
        };
      }
    }
  }
  // The page itself, running each effect on the 720p card: the frames per second it shows.
  // Pages behind another tab get no animation frames.
  for (const { page } of pages.slice(1)) await page.close();
  const { page, address } = pages[0];
  await page.bringToFront();
  for (const effect of names) {
    await page.goto(`${address}index.html?effect=${effect.toLowerCase()}&size=${width}x${height}`);
    await page.waitForSelector('body[data-ready=true]');
    await page.waitForTimeout(liveSeconds * 1000);
    livePage[effect] = await page.textContent('#fps');
  }
} finally {
  await browser.close();
  for (const server of servers) server.close();
  rmSync(profile, { recursive: true, force: true });
}
const browserResults = best.map((results) =>
  results.map((result, index) => ({ effect: names[index], ...result })));

const label = (folder) => basename(dirname(resolve(folder)));
const extra = folders.slice(1).map((folder) => ` | effect, ${label(folder)} | ratio`).join('');
console.log(`| Effect | native | native, plain paths | WebAssembly | ratio to native | ratio to plain | ` +
            `whole frame in the page | the live page${extra} |`);
console.log(`|---|---|---|---|---|---|---|---${'|---|---'.repeat(folders.length - 1)}|`);
for (const [row, { effect, effectMs, wholeMs }] of browserResults[0].entries()) {
  const ratio = (ms) => `${(ms / native[effect]).toFixed(2)} x`;
  const others = browserResults.slice(1).map((results) =>
    ` | ${results[row].effectMs.toFixed(2)} ms | ${ratio(results[row].effectMs)}`).join('');
  console.log(`| ${effect} | ${native[effect].toFixed(2)} ms | ${nativePlain[effect].toFixed(2)} ms | ` +
              `${effectMs.toFixed(2)} ms | ${ratio(effectMs)} | ` +
              `${(effectMs / nativePlain[effect]).toFixed(2)} x | ${wholeMs.toFixed(2)} ms | ` +
              `${livePage[effect]}${others} |`);
}
