// The playground in Debian's Chromium, driven by playwright-core, on a page served from
// 127.0.0.1: its frames against ffrun's, byte for byte, and what a user does with it.
//
// PLAYGROUND_DIR  the built site (default build-web/playground)
// FFRUN           the native ffrun, which finds the build's plug-ins (default build/tools/ffrun/ffrun)
// FREI0R_PATH     the build's frei0r filters, which ffmpeg runs (default build/frei0r-1)
// CHROMIUM        the browser (default /usr/bin/chromium)
// SCREENSHOT      where to save a picture of the page (default beside PLAYGROUND_DIR)
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join, resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { chromium } from 'playwright-core';

import { serve } from '../../scripts/serve-playground.mjs';

const repository = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const playgroundDir = resolve(process.env.PLAYGROUND_DIR ?? join(repository, 'build-web/playground'));
const ffrun = resolve(process.env.FFRUN ?? join(repository, 'build/tools/ffrun/ffrun'));
const frei0rPath = process.env.FREI0R_PATH ?? join(repository, 'build/frei0r-1');
const screenshot = process.env.SCREENSHOT ?? join(dirname(playgroundDir), 'playground.png');
const work = mkdtempSync(join(tmpdir(), 'playground-test-'));

let server;
let address;
let browser;

before(async () => {
  ({ server, address } = await serve(playgroundDir));
  browser = await chromium.launchPersistentContext(join(work, 'profile'), {
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1400, height: 1000 },
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
           '--disable-background-networking', '--use-fake-device-for-media-stream',
           '--use-fake-ui-for-media-stream'],
  });
});

after(async () => {
  await browser?.close();
  server?.close();
  rmSync(work, { recursive: true, force: true });
});

// A page of the playground at the address's query, once its effects are loaded; failures of
// its scripts fail the test.
async function open(query) {
  const page = await browser.newPage();
  // A loaded machine (CI runs other suites beside this one) can take far longer than Playwright's
  // 30 s default to compile the module or render a large frame.
  page.setDefaultTimeout(180000);
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(new Error(message.text()));
  });
  await page.goto(`${address}${query}`);
  await page.waitForSelector('body[data-ready=true]');
  page.errors = errors;
  return page;
}

async function waitForFrames(page, frames) {
  await page.waitForFunction((count) =>
    Number(document.getElementById('frame').dataset.count) >= count, frames);
}

async function frameCount(page) {
  return Number(await page.getAttribute('#frame', 'data-count'));
}

async function waitForPause(page, frames) {
  await page.waitForFunction((count) => document.body.dataset.state === 'paused' &&
    document.getElementById('frame').dataset.count === String(count), frames);
}

// The canvas as {width, height, rgb}: the colour bytes only, as ffrun writes them.
// A VP9 clip of SECONDS of ffmpeg's moving 320x240 test pattern at 25 fps, named NAME in the
// tests' folder.
function movingClip(name, seconds) {
  const clip = join(work, name);
  execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-y', '-f', 'lavfi', '-i',
                          'testsrc2=size=320x240:rate=25', '-t', String(seconds), '-c:v', 'libvpx-vp9',
                          '-deadline', 'realtime', clip]);
  return clip;
}

// A page opened at the query, paused on its second frame, then given the clip as its source.
async function openWithClip(query, clip) {
  const page = await open(query);
  await waitForPause(page, 2);
  await page.setInputFiles('#file', clip);
  await page.waitForFunction(() => document.getElementById('output').width === 320);
  return page;
}

async function canvasPixels(page) {
  const { width, height, base64 } = await page.evaluate(() => {
    const canvas = document.getElementById('output');
    const bytes = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    }
    return { width: canvas.width, height: canvas.height, base64: btoa(text) };
  });
  const rgba = Buffer.from(base64, 'base64');
  const rgb = Buffer.alloc(width * height * 3);
  for (let i = 0; i < width * height; ++i) rgba.copy(rgb, i * 3, i * 4, i * 4 + 3);
  return { width, height, rgb };
}

// ffrun's picture for the arguments as {width, height, rgb}, read from the PPM it writes.
function ffrunPixels(args) {
  const output = join(work, 'ffrun.ppm');
  execFileSync(ffrun, ['apply', '-q', ...args, '-o', output]);
  const ppm = readFileSync(output);
  const [, width, height] = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(ppm.subarray(0, 32).toString('latin1'))
    .map(Number);
  return { width, height, rgb: ppm.subarray(ppm.length - width * height * 3) };
}

// A picture file as {width, height, rgb}, read by ffmpeg.
function filePixels(path) {
  const [width, height] = execFileSync('ffprobe', ['-v', 'error', '-select_streams', 'v:0',
    '-show_entries', 'stream=width,height', '-of', 'csv=p=0', path], { encoding: 'utf8' })
    .trim().split(',').map(Number);
  const rgb = execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-i', path, '-frames:v', '1',
    '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], { maxBuffer: 1 << 30 });
  return { width, height, rgb };
}

// The page's commands box as its lines.
async function commandLines(page) {
  return (await page.textContent('#commands')).split('\n');
}

// Runs a copied command line as a user's shell would, in a folder of its own holding `files`,
// with this build's ffrun first on the PATH and its frei0r filters on FREI0R_PATH; returns the
// folder.
function runCopied(line, files = [], wrapper = []) {
  const folder = mkdtempSync(join(work, 'copied-'));
  for (const file of files) writeFileSync(join(folder, file.name), readFileSync(file.path));
  const [command, ...args] = [...wrapper, 'bash', '-c', line];
  execFileSync(command, args, { cwd: folder, stdio: ['ignore', 'ignore', 'pipe'],
    env: { ...process.env, PATH: `${dirname(ffrun)}:${process.env.PATH}`, FREI0R_PATH: frei0rPath } });
  return folder;
}

// melt (MLT 7.12) now and then never gets its consumer going: it writes nothing and either ends
// at once with status 0 or waits forever. Such a run is tried again, up to five times, each
// stopped after a minute with everything it started (timeout signals its process group).
// Returns the path of the picture it writes, out.png.
function runCopiedMelt(line, files) {
  for (let attempt = 1; ; ++attempt) {
    try {
      const output = join(runCopied(line, files, ['timeout', '60']), 'out.png');
      if (existsSync(output) || attempt === 5) return output;
    } catch (error) {
      if (error.status !== 124 || attempt === 5) throw error;
    }
  }
}

function assertSamePicture(actual, expected, what) {
  assert.equal(`${actual.width}x${actual.height}`, `${expected.width}x${expected.height}`, what);
  const differing = actual.rgb.findIndex((byte, i) => byte !== expected.rgb[i]);
  assert.ok(differing < 0, `${what}: the first differing byte is at pixel ` +
    `${Math.floor(differing / 3)} (x ${Math.floor(differing / 3) % actual.width}, y ` +
    `${Math.floor(Math.floor(differing / 3) / actual.width)})`);
}

function ffrunCatalogue() {
  // "Name  ID  description  Param=default ...  [file]", one line per plug-in; the effects go by
  // their file names, as the frei0r filters do.
  return execFileSync(ffrun, ['list'], { encoding: 'utf8' }).trim().split('\n').map((line) => {
    const [, name] = /\[(\w+)\.so\]$/.exec(line);
    const parameters = [...line.matchAll(/ (\S+)=(\S+)/g)].map((match) => match[1]);
    return { name, parameters };
  });
}

describe('the page', () => {
  test('lists every effect with its parameters as ffrun lists the plug-ins', async () => {
    const expected = ffrunCatalogue();
    const controlsSeen = [];
    assert.equal(expected.length, 13);
    const page = await open('?effect=halmire');
    for (const [position, effect] of expected.entries()) {
      await page.selectOption('#chain .effect', String(position));
      const shown = await page.evaluate(() => ({
        name: document.querySelector('#chain .effect').selectedOptions[0].textContent,
        summary: document.querySelector('#chain .summary').textContent,
        parameters: [...document.querySelectorAll('#chain .parameter [data-parameter]')]
          .map((control) => control.dataset.parameter),
        controls: [...document.querySelectorAll('#chain .parameter [data-parameter]')]
          .map((control) => (control.type === 'checkbox' ? 'switch' : control.tagName === 'SELECT' ? 'choice' : 'slider')),
        labels: [...document.querySelectorAll('#chain .parameter .name')]
          .map((name) => name.textContent),
        explanations: [...document.querySelectorAll('#chain .parameter .explanation')]
          .map((explanation) => explanation.textContent),
      }));
      assert.equal(shown.name, effect.name);
      // Each control is labelled by what it controls and carries the parameter's own name.
      assert.deepEqual(shown.parameters, effect.parameters, effect.name);
      assert.equal(shown.labels.length, shown.parameters.length);
      for (const label of shown.labels) assert.match(label, /^\w/);
      assert.ok(shown.summary.length > 20, `${effect.name} has a description`);
      shown.explanations.forEach((explanation, i) =>
        assert.match(explanation, new RegExp(`\\(${shown.parameters[i]}, default [\\d.]+\\)$`)));
      controlsSeen.push(...shown.controls);
    }
    // Sliders, and where a slider is the wrong control, check boxes and lists.
    assert.deepEqual([...new Set(controlsSeen)].sort(), ['choice', 'slider', 'switch']);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  // Each effect on its own at its defaults, and chains, as `ffrun apply` renders them.
  const renders = [
    ...['dwero', 'glimbrook', 'halmire', 'kestrowel', 'lumbrask', 'morvidan', 'nubrato', 'ostrin',
        'quillmar', 'sarrowind', 'tessaloy', 'vontekel', 'zinva'].map((effect) => ({
      query: `?effect=${effect}&seed=7&size=320x180&frames=12`,
      ffrun: ['-p', effect[0].toUpperCase() + effect.slice(1), '--seed', '7', '--size', '320x180',
              '--frames', '12'],
      frames: 12,
    })),
    {
      query: '?effect=dwero&Amount=0.3&effect=zinva&effect=halmire&Value=0.4&Speed=0.9&seed=3&size=321x179&frames=9',
      ffrun: ['-p', 'Dwero:Amount=0.3', '-p', 'Zinva', '-p', 'Halmire:Value=0.4,Speed=0.9',
              '--seed', '3', '--size', '321x179', '--frames', '9'],
      frames: 9,
    },
    // Frames large enough that the module's memory grows under the page's views of it.
    {
      query: '?effect=sarrowind&Value=0.6&seed=9&size=1920x1080&frames=3',
      ffrun: ['-p', 'Sarrowind:Value=0.6', '--seed', '9', '--size', '1920x1080', '--frames', '3'],
      frames: 3,
    },
    {
      query: '?effect=kestrowel&Value=1&Size=0.9&effect=kestrowel&seed=4294967295&size=64x48&frames=30',
      ffrun: ['-p', 'Kestrowel:Value=1,Size=0.9', '-p', 'Kestrowel', '--seed', '4294967295',
              '--size', '64x48', '--frames', '30'],
      frames: 30,
    },
  ];
  for (const render of renders) {
    test(`renders ${render.query} as ffrun ${render.ffrun.join(' ')}`, async () => {
      const page = await open(render.query);
      await waitForPause(page, render.frames);
      const card = ffrunPixels(['--size', render.ffrun[render.ffrun.indexOf('--size') + 1]]);
      const pixels = await canvasPixels(page);
      assert.notDeepEqual(pixels.rgb, card.rgb, 'the effects change the card');
      assertSamePicture(pixels, ffrunPixels(render.ffrun), render.query);
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }

  test('opens a shared address with its settings, and its ffrun command renders the same', async () => {
    const query = '?effect=halmire&Value=0.4&seed=7&source=card&size=640x360&frames=10';
    const page = await open(query);
    await waitForPause(page, 10);
    assert.equal(await page.inputValue('#seed'), '7');
    assert.equal(await page.inputValue('#size'), '640x360');
    assert.equal(await page.inputValue('#chain input[data-parameter=Value]'), '0.4');
    assert.equal(new URL(page.url()).search, query);
    assert.equal(await page.textContent('#fps'), 'paused');
    const [ffrunLine] = await commandLines(page);
    assert.equal(ffrunLine, 'ffrun apply -p Halmire:Value=0.4 --seed 7 --frames 10 -o out.png');
    const meltLine = (await commandLines(page)).find((line) => line.startsWith('melt '));
    assert.match(meltLine,
                 /^melt -profile still\.profile card\.png out=9 -filter frei0r\.halmire Value=0\.4 Seed=7 /);
    const args = ffrunLine.split(' ').slice(2, -2);
    assertSamePicture(await canvasPixels(page), ffrunPixels(args), ffrunLine);
    await page.screenshot({ path: screenshot });
    await page.close();
  });

  test('a slider changes the running picture and the address', async () => {
    const page = await open('?effect=glimbrook&seed=1&size=320x180&frames=1');
    await waitForPause(page, 1);
    const before = await canvasPixels(page);
    // A paused still renders the next frame with the new value, as ffrun's --set does.
    await page.fill('#chain input[data-parameter=Value]', '0.8');
    await page.waitForFunction(() => document.getElementById('frame').dataset.count === '2');
    const moved = await canvasPixels(page);
    assert.notDeepEqual(moved.rgb, before.rgb);
    assertSamePicture(moved, ffrunPixels(['-p', 'Glimbrook', '--seed', '1', '--size', '320x180',
                                          '--frames', '2', '--set', '1:Value=0.8']), 'after the slider');
    const query = new URL(page.url()).searchParams;
    assert.deepEqual([query.get('frames'), ...query.getAll('set')], ['2', '1:1:Value=0.8']);
    await page.close();
  });

  test('after slider moves while running and while paused, the ffrun command and the link give the page\'s bytes', async () => {
    const page = await open('?effect=dwero&seed=3&size=320x180');
    await waitForFrames(page, 5);
    await page.fill('#chain input[data-parameter=Amount]', '0.7');
    await waitForFrames(page, (await frameCount(page)) + 5);
    await page.fill('#chain input[data-parameter=Speed]', '0.9');
    await waitForFrames(page, (await frameCount(page)) + 5);
    await page.click('#pause');
    await page.waitForFunction(() => document.body.dataset.state === 'paused');
    const paused = await frameCount(page);
    // Paused, a moved slider renders one frame once let go.
    await page.fill('#chain input[data-parameter=Range]', '0.6');
    await waitForPause(page, paused + 1);
    const shown = await canvasPixels(page);
    const [ffrunLine] = await commandLines(page);
    assert.match(ffrunLine, new RegExp(`^ffrun apply -p Dwero --size 320x180 --seed 3 ` +
      `--frames ${paused + 1} --set \\d+:1:Amount=0\\.7 --set \\d+:1:Speed=0\\.9 ` +
      `--set ${paused}:1:Range=0\\.6 -o out\\.png$`));
    assertSamePicture(filePixels(join(runCopied(ffrunLine), 'out.png')), shown, ffrunLine);
    // The link opens on the same frame, with the controls as they were.
    const reopened = await open(new URL(page.url()).search);
    await waitForPause(reopened, paused + 1);
    assertSamePicture(await canvasPixels(reopened), shown, page.url());
    assert.equal(await reopened.inputValue('#chain input[data-parameter=Speed]'), '0.9');
    assert.equal((await commandLines(reopened))[0], ffrunLine);
    assert.deepEqual([...page.errors, ...reopened.errors], []);
    await Promise.all([page.close(), reopened.close()]);
  });

  test('Stop after a frame already passed starts again and pauses on that frame', async () => {
    const page = await open('?effect=zinva&Size=0.6&seed=4&size=200x100');
    await waitForFrames(page, 20);
    await page.fill('#frames', '8');
    await page.press('#frames', 'Tab');
    await waitForPause(page, 8);
    const [ffrunLine] = await commandLines(page);
    assert.equal(ffrunLine, 'ffrun apply -p Zinva:Size=0.6 --size 200x100 --seed 4 --frames 8 -o out.png');
    assertSamePicture(await canvasPixels(page), ffrunPixels(ffrunLine.split(' ').slice(2, -2)), ffrunLine);
    assert.equal(new URL(page.url()).searchParams.get('frames'), '8');
    await page.close();
  });

  // The copied ffmpeg and melt lines, run as they are with the build's frei0r filters: the page's
  // picture on the card for a seed; for a width ffmpeg 5.1 cannot take as it is, ffmpeg's is the
  // effect on the picture it first scales to one it can, and melt's still the page's.
  const ffmpegCases = [
    { query: '?effect=halmire&Value=0.4&seed=7&size=640x360&frames=10', frames: 10 },
    { query: '?effect=zinva&Size=0.6&seed=7&size=512x288&frames=6', frames: 6 },
    { query: '?effect=dwero&Amount=0.5&seed=7&frames=5', frames: 5, picture: '500x280', scaled: 496 },
  ];
  for (const { query, frames, picture, scaled } of ffmpegCases) {
    test(`the copied ffmpeg and melt lines render ${query}${picture ? ` on a ${picture} picture` : ''}`, async () => {
      const page = await open(query);
      await waitForPause(page, frames);
      const files = [];
      if (picture) {
        const path = join(work, `picture-${picture}.png`);
        execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-y', '-f', 'lavfi', '-i',
                                `testsrc2=size=${picture}`, '-frames:v', '1', path]);
        files.push({ name: `picture-${picture}.png`, path });
        await page.setInputFiles('#file', path);
        await page.waitForFunction((width) => document.getElementById('output').width === width,
                                   Number(picture.split('x')[0]));
        await waitForPause(page, frames);
      }
      const lines = await commandLines(page);
      const ffmpegLine = lines.find((line) => line.startsWith('ffmpeg '));
      assert.match(ffmpegLine, new RegExp(`\\|7" -frames:v ${frames} -update 1 out\\.png$`));
      // Without a file of the card, the line before makes it.
      const script = picture ? ffmpegLine : `${lines[lines.indexOf(ffmpegLine) - 1]} && ${ffmpegLine}`;
      const rendered = filePixels(join(runCopied(script, files), 'out.png'));
      if (!scaled) {
        assertSamePicture(rendered, await canvasPixels(page), script);
      } else {
        assert.match(ffmpegLine, new RegExp(`-vf "scale=${scaled}:-2,frei0r=dwero:`));
        assert.match(lines.join('\n'), new RegExp(`^# ffmpeg 5\\.1 .* to ${scaled} first`, 'm'));
        const scaledPicture = join(work, 'scaled.png');
        execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-y', '-i', files[0].path, '-vf',
                                `scale=${scaled}:-2,format=rgba`, scaledPicture]);
        assertSamePicture(rendered, ffrunPixels(['-p', 'Dwero:Amount=0.5', '-i', scaledPicture,
                                                 '--seed', '7', '--frames', String(frames)]), script);
      }
      // melt's line, run in a folder of its own after the lines writing its profile and the card.
      const meltLines = lines.filter((line) => /^(melt |printf .* > still\.profile$)/.test(line));
      assert.equal(meltLines.length, 2, 'a line writing the profile and the melt line');
      const meltScript = [...(picture ? [] : [lines[lines.indexOf(ffmpegLine) - 1]]), ...meltLines]
        .join(' && ');
      assertSamePicture(filePixels(runCopiedMelt(meltScript, files)), await canvasPixels(page),
                        meltScript);
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }

  test('a chosen picture goes through the chain as ffrun renders it', async () => {
    const picture = join(work, 'picture.png');
    execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-y', '-f', 'lavfi', '-i',
                            'testsrc2=size=200x120', '-frames:v', '1', picture]);
    const page = await open('?effect=zinva&Size=0.6&seed=5&frames=4');
    await waitForPause(page, 4);
    await page.setInputFiles('#file', picture);
    await page.waitForFunction(() => document.getElementById('output').width === 200);
    await waitForPause(page, 4);
    assertSamePicture(await canvasPixels(page),
                      ffrunPixels(['-p', 'Zinva:Size=0.6', '-i', picture, '--seed', '5', '--frames', '4']),
                      'the picture');
    assert.match(await page.textContent('#commands'), /-i picture\.png --seed 5 --frames 4/);
    assert.equal(await page.isHidden('#message'), true);
    // A JPEG, its size read from its header before it is decoded.
    const photo = join(work, 'photo.jpg');
    execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-y', '-f', 'lavfi', '-i',
                            'testsrc2=size=8000x30', '-frames:v', '1', photo]);
    await page.setInputFiles('#file', photo);
    await page.waitForFunction(() => document.getElementById('output').width === 8000);
    assert.equal(await page.isHidden('#message'), true);
    await page.close();
  });

  test('a chosen video plays through the effects', async () => {
    const clip = movingClip('clip.webm', 2);
    const page = await openWithClip('?effect=dwero&Amount=0.5&seed=3&frames=2', clip);
    await waitForFrames(page, 10);
    const first = await canvasPixels(page);
    await page.waitForFunction((count) => Number(document.getElementById('frame').dataset.count) >= count,
                               Number(await page.getAttribute('#frame', 'data-count')) + 10);
    assert.notDeepEqual((await canvasPixels(page)).rgb, first.rgb, 'the video moves');
    assert.match(await page.textContent('#commands'), /^ffrun apply -p Dwero:Amount=0\.5 -i clip\.webm --seed 3 -o out\.mp4$/m);
    // The copied ffmpeg line runs on the clip and writes a video players take.
    const ffmpegLine = (await commandLines(page)).find((line) => line.startsWith('ffmpeg '));
    const written = join(runCopied(ffmpegLine, [{ name: 'clip.webm', path: clip }]), 'out.mp4');
    assert.equal(execFileSync('ffprobe', ['-v', 'error', '-count_frames', '-select_streams', 'v:0', '-show_entries',
                                          'stream=width,height,pix_fmt,nb_read_frames', '-of', 'csv=p=0', written],
                              { encoding: 'utf8' }).trim(), '320,240,yuv420p,50');
    assert.equal(await page.isHidden('#message'), true);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('the webcam runs through the effects on the fake camera', async () => {
    const page = await open('?effect=halmire&Value=0.5&source=camera');
    await page.waitForFunction(() => Number(document.getElementById('frame').dataset.count) >= 5);
    const pixels = await canvasPixels(page);
    assert.ok(pixels.width > 0 && pixels.height > 0);
    assert.ok(pixels.rgb.some((byte) => byte !== pixels.rgb[0]), 'the camera shows something');
    assert.equal(await page.isHidden('#message'), true);
    assert.match(await page.textContent('#fps'), /^[\d.]+ fps$/);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('a denied webcam gives a message and the page shows the test card', async () => {
    // A browser of its own that denies what a user would be asked for.
    const denying = await chromium.launchPersistentContext(join(work, 'denying-profile'), {
      executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
      headless: true,
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
             '--disable-background-networking', '--use-fake-device-for-media-stream',
             '--deny-permission-prompts'],
    });
    try {
      const page = await denying.newPage();
      await page.goto(`${address}?effect=halmire&source=camera&seed=2&size=160x90&frames=3`);
      await page.waitForSelector('body[data-ready=true]');
      await waitForPause(page, 3);
      assert.match(await page.textContent('#message'), /The webcam was not allowed/);
      assert.equal(await page.isChecked('input[name=source][value=card]'), true);
      assertSamePicture(await canvasPixels(page),
                        ffrunPixels(['-p', 'Halmire', '--seed', '2', '--size', '160x90', '--frames', '3']),
                        'the card instead of the webcam');
    } finally {
      await denying.close();
    }
  });

  // `read`: the page decodes the file, with a sign of work; a picture whose header declares a
  // size too large is refused before.
  const badFiles = [
    { name: 'notes.png', read: true, make: (path) => writeFileSync(path, 'not a picture\n'),
      message: /notes\.png is not a picture or a video/ },
    { name: 'broken.mp4', read: true, mimeType: 'video/mp4',
      make: (path) => writeFileSync(path, Buffer.alloc(4096, 7)),
      message: /broken\.mp4 is a video this browser cannot decode/ },
    { name: 'big.png',
      make: (path) => execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-y', '-f', 'lavfi', '-i',
                                              'color=size=5000x4000', '-frames:v', '1', path]),
      message: /big\.png is 5000 x 4000 pixels: too large/ },
    { name: 'wide.jpg', mimeType: 'image/jpeg',
      make: (path) => execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-y', '-f', 'lavfi', '-i',
                                              'color=size=9000x64', '-frames:v', '1', path]),
      message: /wide\.jpg is 9000 x 64 pixels: too large .*at most 8192 on a side/ },
    // Only the header of a PNG, declaring 9000 x 9000.
    { name: 'header.png',
      make: (path) => writeFileSync(path, Buffer.from('89504e470d0a1a0a0000000d49484452000023280000232808020000', 'hex')),
      message: /header\.png is 9000 x 9000 pixels: too large/ },
  ];
  for (const bad of badFiles) {
    test(`${bad.name} gives a message and the page goes on`, async () => {
      const path = join(work, bad.name);
      bad.make(path);
      const page = await open('?effect=glimbrook&seed=1&size=160x90&frames=2');
      await waitForPause(page, 2);
      const shown = await canvasPixels(page);
      // What the sign of work said while the file was read.
      await page.evaluate(() => {
        window.busyTexts = [];
        new MutationObserver(() => window.busyTexts.push(document.getElementById('busy').textContent))
          .observe(document.getElementById('busy'), { childList: true, characterData: true, subtree: true });
      });
      await page.setInputFiles('#file', { name: bad.name, mimeType: bad.mimeType ?? 'image/png',
                                          buffer: readFileSync(path) });
      await page.waitForSelector('#message:not([hidden])');
      assert.deepEqual(await page.evaluate(() => window.busyTexts), bad.read ? [`Reading ${bad.name}…`, ''] : []);
      assert.match(await page.textContent('#message'), bad.message);
      assert.deepEqual(await canvasPixels(page), shown);
      assert.equal(await page.isChecked('input[name=source][value=card]'), true);
      assert.equal(await page.isHidden('#busy'), true);
      // Still working: a step renders the next frame of the card.
      await page.click('#step');
      await page.waitForFunction(() => document.getElementById('frame').dataset.count === '3');
      // The message goes once the page starts again.
      await page.click('#reset');
      await page.waitForSelector('#message', { state: 'hidden' });
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }

  test('a refused seed says why and keeps the seed until a valid one, which clears the message', async () => {
    const page = await open('?effect=zinva&seed=5&size=160x90&frames=3');
    await waitForPause(page, 3);
    for (const bad of ['', '-1', '1.5', '4294967296']) {
      await page.fill('#seed', bad);
      await page.press('#seed', 'Tab');
      await page.waitForSelector('#message:not([hidden])');
      assert.match(await page.textContent('#message'), /whole number from 0 to 4294967295; it stays 5/, bad);
      assert.equal(await page.inputValue('#seed'), '5', bad);
      assert.match((await commandLines(page))[0], / --seed 5 /, bad);
    }
    await page.fill('#seed', '0');
    await page.press('#seed', 'Tab');
    await waitForPause(page, 3);
    assert.equal(await page.isHidden('#message'), true);
    assertSamePicture(await canvasPixels(page),
                      ffrunPixels(['-p', 'Zinva', '--seed', '0', '--size', '160x90', '--frames', '3']), 'seed 0');
    await page.close();
  });

  test('the keyboard keeps its place in the chain, and a slider moves in hundredths or takes a typed value', async () => {
    const page = await open('?effect=halmire&effect=zinva&seed=2&size=200x100&frames=4');
    await waitForPause(page, 4);
    const focused = () => page.evaluate(() => {
      const element = document.activeElement;
      const step = [...document.querySelectorAll('#chain .step')].indexOf(element.closest('.step'));
      return `${step + 1}:${element.dataset.role ?? element.id}`;
    });
    await page.focus('#chain .step:nth-child(1) [data-role=effect]');
    await page.keyboard.press('ArrowDown');
    await page.waitForFunction(() => document.querySelector('#chain .effect').selectedOptions[0].textContent === 'Kestrowel');
    assert.equal(await focused(), '1:effect');
    await page.focus('#chain .step:nth-child(1) [data-role=down]');
    await page.keyboard.press('Enter');
    assert.equal(await focused(), '2:down');
    assert.equal(await page.textContent('#chain .step:nth-child(2) .effect option:checked'), 'Kestrowel');
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Enter');
    assert.equal(await focused(), '1:up');
    await page.focus('#chain .step:nth-child(2) [data-role=remove]');
    await page.keyboard.press('Enter');
    assert.equal(await focused(), '1:remove');
    await page.keyboard.press('Enter');
    assert.equal(await focused(), '0:add');

    await page.goto(`${address}?effect=zinva&seed=2&size=200x100&frames=4`);
    await waitForPause(page, 4);
    const slider = '#chain input[data-parameter=Size]';
    const before = Number(await page.inputValue(slider));
    await page.focus(slider);
    await page.keyboard.press('ArrowRight');
    await waitForPause(page, 5);
    assert.equal(Number(await page.inputValue(slider)), Number((before + 0.01).toFixed(2)));
    // A typed exact value goes to the effect as typed; one that is no value from 0 to 1 is refused.
    for (const bad of ['2', '-0.5', '']) {
      await page.fill('#chain .exact', bad);
      await page.press('#chain .exact', 'Tab');
      await page.waitForSelector('#message:not([hidden])');
      assert.match(await page.textContent('#message'), /is a number from 0 to 1/);
    }
    await page.fill('#chain .exact', '0.123');
    await page.press('#chain .exact', 'Tab');
    await waitForPause(page, 6);
    assert.equal(await page.isHidden('#message'), true);
    const [ffrunLine] = await commandLines(page);
    assert.match(ffrunLine, /--set 4:1:Size=[\d.]+ --set 5:1:Size=0\.123 /);
    assertSamePicture(filePixels(join(runCopied(ffrunLine), 'out.png')), await canvasPixels(page), ffrunLine);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('the accessibility tree names every control, each differently', async () => {
    // Zinva has sliders, Halmire a switch, Kestrowel a list of named values.
    const page = await open('?effect=zinva&effect=halmire&effect=kestrowel&seed=2&size=160x90&frames=2');
    await waitForPause(page, 2);
    await page.click('#compare');
    const session = await page.context().newCDPSession(page);
    const { nodes } = await session.send('Accessibility.getFullAXTree');
    const kRoles = new Set(['button', 'combobox', 'slider', 'spinbutton', 'checkbox', 'radio',
                            'textbox', 'image']);
    const controls = nodes.filter((node) => !node.ignored && kRoles.has(node.role?.value));
    const names = controls.map((node) => `${node.role.value}: ${node.name?.value ?? ''}`);
    const counts = await page.evaluate(() => ({
      fields: [...document.querySelectorAll('input, select, button')]
        .filter((field) => field.checkVisibility()).length,
      pictures: [...document.querySelectorAll('canvas')].filter((canvas) => canvas.checkVisibility()).length,
      sliders: document.querySelectorAll('input[type=range]').length,
    }));
    // Every field shown and both pictures of the comparison are in the tree (the file input shows
    // as a button).
    assert.equal(counts.pictures, 2);
    assert.equal(controls.length, counts.fields + counts.pictures, names.join('\n'));
    for (const node of controls) assert.ok(node.name?.value?.trim(), `unnamed ${node.role.value}`);
    assert.equal(new Set(names).size, names.length, `names repeat:\n${names.join('\n')}`);
    for (const expected of ['combobox: Effect of step 2', 'button: Move step 3, Kestrowel, earlier',
                            'button: Remove step 1, Zinva', 'image: The picture through the effects',
                            'checkbox: Black strips (step 2, Halmire)',
                            'slider: Split between before and after, percent from the left']) {
      assert.ok(names.includes(expected), `${expected} in\n${names.join('\n')}`);
    }
    assert.ok(counts.sliders > 3);
    await page.close();
  });

  test('the commands break lines between words', async () => {
    const page = await browser.newPage();
    await page.setViewportSize({ width: 390, height: 844 });
    await page.goto(`${address}?effect=halmire&Value=0.4&effect=zinva&Size=0.3&seed=7&size=500x280&frames=3`);
    await page.waitForSelector('body[data-ready=true]');
    await waitForPause(page, 3);
    // Each word narrower than the box sits on one line.
    const cut = await page.evaluate(() => {
      const box = document.getElementById('commands');
      const width = box.clientWidth - parseFloat(getComputedStyle(box).paddingLeft) * 2;
      const words = [];
      const walker = document.createTreeWalker(box, NodeFilter.SHOW_TEXT);
      const texts = [];
      for (let text = walker.nextNode(); text; text = walker.nextNode()) texts.push(text);
      const ruler = document.createElement('span');
      ruler.style.whiteSpace = 'pre';
      box.append(ruler);
      const unbroken = (word) => {
        ruler.textContent = word;
        return ruler.getBoundingClientRect().width;
      };
      for (const text of texts) {
        for (const match of text.data.matchAll(/\S+/g)) {
          const range = document.createRange();
          range.setStart(text, match.index);
          range.setEnd(text, match.index + match[0].length);
          const tops = new Set([...range.getClientRects()].map((rect) => Math.round(rect.top)));
          if (tops.size > 1 && unbroken(match[0]) < width) words.push(match[0]);
        }
      }
      ruler.remove();
      return words;
    });
    assert.deepEqual(cut, []);
    assert.match(await page.textContent('#commands'), /^ffrun apply -p Halmire:Value=0\.4 -p Zinva:Size=0\.3 --size 500x280 --seed 7 --frames 3 -o out\.png\n/);
    await page.close();
  });

  test('the server sends a folder named without its slash to the folder', async () => {
    const parent = await serve(dirname(playgroundDir));
    try {
      const folder = basename(playgroundDir);
      const response = await fetch(`${parent.address}${folder}?effect=zinva&seed=3`, { redirect: 'manual' });
      assert.equal(response.status, 301);
      assert.equal(response.headers.get('location'), `/${folder}/?effect=zinva&seed=3`);
      assert.equal((await fetch(`${parent.address}${folder}/`)).status, 200);
      assert.equal((await fetch(`${parent.address}%E0%A4%A`)).status, 400);
    } finally {
      parent.server.close();
    }
  });

  // A picture taller than the window: drawn whole, its transport in reach, and on a phone still in
  // sight once the last slider is scrolled to.
  for (const viewport of [{ width: 1366, height: 768 }, { width: 390, height: 844 }]) {
    test(`a tall picture fits a ${viewport.width}x${viewport.height} window with its buttons`, async () => {
      const picture = join(work, 'tall.png');
      execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-y', '-f', 'lavfi', '-i',
                              'testsrc2=size=200x400', '-frames:v', '1', picture]);
      const page = await browser.newPage();
      await page.setViewportSize(viewport);
      await page.goto(`${address}?effect=halmire&seed=1&frames=2`);
      await page.waitForSelector('body[data-ready=true]');
      await page.setInputFiles('#file', picture);
      await page.waitForFunction(() => document.getElementById('output').width === 200);
      await waitForPause(page, 2);
      // The picture as drawn: the canvas's box, the pixels scaled into it whole.
      const layout = () => page.evaluate(() => {
        const canvas = document.getElementById('output');
        const box = canvas.getBoundingClientRect();
        const scale = Math.min(box.width / canvas.width, box.height / canvas.height);
        const [width, height] = [canvas.width * scale, canvas.height * scale];
        const left = box.left + (box.width - width) / 2;
        const top = box.top + (box.height - height) / 2;
        const buttons = [...document.querySelectorAll('#transport button')]
          .map((button) => button.getBoundingClientRect());
        return { picture: { left, top, right: left + width, bottom: top + height },
                 buttons: buttons.map(({ left, top, right, bottom }) => ({ left, top, right, bottom })),
                 fit: getComputedStyle(canvas).objectFit, effectsWidth: canvas.width };
      });
      const inside = (rect) => rect.left >= 0 && rect.top >= 0 && rect.right <= viewport.width &&
                               rect.bottom <= viewport.height;
      const shown = await layout();
      assert.equal(shown.fit, 'contain');
      assert.equal(shown.effectsWidth, 200, 'the effects get the picture\'s own pixels');
      assert.ok(inside(shown.picture), `the picture at ${JSON.stringify(shown.picture)}`);
      for (const button of shown.buttons) assert.ok(inside(button), `a button at ${JSON.stringify(button)}`);
      assert.ok(shown.picture.bottom - shown.picture.top > viewport.height * 0.35, 'drawn large enough to see');
      const name = `layout-${viewport.width}x${viewport.height}`;
      await page.screenshot({ path: join(dirname(screenshot), `${name}.png`) });
      // Scrolled to the top of the window, the last slider stops beside or below the picture and
      // its buttons.
      const slider = page.locator('#chain input[type=range]').last();
      await slider.evaluate((element) => element.scrollIntoView({ block: 'start' }));
      const scrolled = await layout();
      const sliderBox = await slider.boundingBox();
      const pictureBlock = await page.locator('#picture').boundingBox();
      assert.ok(inside(scrolled.picture), `scrolled, the picture at ${JSON.stringify(scrolled.picture)}`);
      assert.ok(inside({ left: sliderBox.x, top: sliderBox.y, right: sliderBox.x + sliderBox.width,
                         bottom: sliderBox.y + sliderBox.height }), `the slider at ${JSON.stringify(sliderBox)}`);
      assert.ok(sliderBox.y >= pictureBlock.y + pictureBlock.height ||
                sliderBox.x >= pictureBlock.x + pictureBlock.width, 'the slider is not under the picture');
      await page.screenshot({ path: join(dirname(screenshot), `${name}-slider.png`) });
      await page.close();
    });
  }

  test('a paused video stops under the effects; Step shows its next frame; Reset rewinds and stays paused', async () => {
    const clip = movingClip('steps.webm', 4);
    const page = await openWithClip('?effect=dwero&seed=3&frames=2', clip);
    await waitForFrames(page, 20);
    const clipTime = () => page.evaluate(() => window.playground.run.video.currentTime);
    await page.click('#pause');
    await page.waitForFunction(() => window.playground.run.video.paused);
    const [frames, time] = [await frameCount(page), await clipTime()];
    await page.waitForTimeout(600);
    assert.equal(await frameCount(page), frames, 'no frames while paused');
    assert.equal(await clipTime(), time, 'the clip waits');
    await page.click('#step');
    await waitForFrames(page, frames + 1);
    await page.waitForFunction(() => window.playground.run.video.paused);
    assert.equal(await frameCount(page), frames + 1);
    const stepped = await clipTime();
    assert.ok(stepped > time && stepped < time + 0.3, `one frame on: ${time} to ${stepped}`);
    await page.click('#reset');
    await waitForFrames(page, 1);
    await page.waitForFunction(() => window.playground.run.video.paused);
    assert.equal(await page.getAttribute('body', 'data-state'), 'paused');
    assert.equal(await frameCount(page), 1);
    assert.ok(await clipTime() < 0.3, `rewound to ${await clipTime()}`);
    await page.waitForTimeout(400);
    assert.equal(await frameCount(page), 1, 'still paused');
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('a paused webcam stops under the effects and Step shows its next frame', async () => {
    const page = await open('?effect=halmire&Value=0.5&source=camera');
    await waitForFrames(page, 5);
    await page.click('#pause');
    const frames = await frameCount(page);
    await page.waitForTimeout(500);
    assert.equal(await frameCount(page), frames);
    assert.equal(await page.evaluate(() => window.playground.run.video.paused), true);
    await page.click('#step');
    await waitForFrames(page, frames + 1);
    await page.waitForTimeout(300);
    assert.equal(await frameCount(page), frames + 1);
    await page.click('#pause');
    await waitForFrames(page, frames + 5);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('each effect offers its named looks from the registry; one click sets them and the commands follow', async () => {
    const page = await open('?effect=halmire&seed=4&size=320x180&frames=3');
    await waitForPause(page, 3);
    for (const [position, effect] of ffrunCatalogue().entries()) {
      await page.selectOption('#chain .effect', String(position));
      const offered = await page.$$eval('#chain .settings button', (buttons) => buttons.map((button) => button.textContent));
      assert.equal(offered[0], 'Defaults', effect.name);
      assert.ok(offered.includes('Bold') && offered.some((name) => name.startsWith('Showcase')),
                `${effect.name} offers ${offered}`);
    }
    await page.selectOption('#chain .effect', { label: 'Halmire' });
    // Halmire's file declares Bold as Value=0.6,Width=0.3.
    await page.getByRole('button', { name: 'Bold settings for step 1, Halmire' }).click();
    await waitForPause(page, 3);
    const [ffrunLine] = await commandLines(page);
    assert.equal(ffrunLine, 'ffrun apply -p Halmire:Value=0.6,Width=0.3 --size 320x180 --seed 4 --frames 3 -o out.png');
    assertSamePicture(await canvasPixels(page), ffrunPixels(ffrunLine.split(' ').slice(2, -2)), ffrunLine);
    assert.equal(await page.evaluate(() => document.activeElement.dataset.role), 'look:Bold');
    await page.getByRole('button', { name: 'Defaults settings for step 1, Halmire' }).click();
    await waitForPause(page, 3);
    assert.equal((await commandLines(page))[0], 'ffrun apply -p Halmire --size 320x180 --seed 4 --frames 3 -o out.png');
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('a surprise chain runs, and its link and ffrun command give its picture', async () => {
    const page = await open('?effect=halmire&size=200x120');
    await page.click('#surprise');
    await waitForFrames(page, 6);
    await page.click('#pause');
    await page.waitForFunction(() => document.body.dataset.state === 'paused');
    const frames = await frameCount(page);
    const shown = await canvasPixels(page);
    const [ffrunLine] = await commandLines(page);
    assert.match(ffrunLine, new RegExp(`^ffrun apply -p \\S+ (-p \\S+ )?--size 200x120 --seed \\d+ --frames ${frames} -o out\\.png$`));
    assertSamePicture(filePixels(join(runCopied(ffrunLine), 'out.png')), shown, ffrunLine);
    const reopened = await open(new URL(page.url()).search);
    await waitForPause(reopened, frames);
    assertSamePicture(await canvasPixels(reopened), shown, page.url());
    assert.deepEqual([...page.errors, ...reopened.errors], []);
    await Promise.all([page.close(), reopened.close()]);
  });

  test('the first view runs a showcase look; Compare splits before from after; Full screen shows the picture alone', async () => {
    const page = await open('');
    await waitForFrames(page, 3);
    const [ffrunLine] = await commandLines(page);
    // Dwero's second look in the gallery, Amount=0.8,Range=1,Speed=0.5 in its file.
    assert.match(ffrunLine, /^ffrun apply -p Dwero:Amount=0\.8,Range=1,Speed=0\.5 --seed 1 --frames \d+ -o out\.png$/);
    await page.click('#pause');
    await page.waitForFunction(() => document.body.dataset.state === 'paused');
    const after = await canvasPixels(page);
    const hit = (fraction) => page.evaluate((x) => {
      const box = document.getElementById('output').getBoundingClientRect();
      return document.elementFromPoint(box.left + box.width * x, box.top + box.height / 2).id;
    }, fraction);
    assert.equal(await hit(0.25), 'output');
    await page.click('#compare');
    assert.equal(await page.getAttribute('#compare', 'aria-pressed'), 'true');
    assert.deepEqual([await hit(0.25), await hit(0.75)], ['before', 'output']);
    // The before canvas holds the card as ffrun draws it; the picture keeps the effects' bytes.
    const before = await page.evaluate(() => {
      const canvas = document.getElementById('before');
      return { width: canvas.width, height: canvas.height,
               rgba: [...canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data] };
    });
    const rgb = Buffer.alloc(before.width * before.height * 3);
    for (let i = 0; i < before.width * before.height; ++i) {
      rgb[i * 3] = before.rgba[i * 4];
      rgb[i * 3 + 1] = before.rgba[i * 4 + 1];
      rgb[i * 3 + 2] = before.rgba[i * 4 + 2];
    }
    assertSamePicture({ width: before.width, height: before.height, rgb }, ffrunPixels(['--size', '640x360']), 'before');
    assert.deepEqual(await canvasPixels(page), after);
    await page.fill('#split', '10');
    assert.deepEqual([await hit(0.05), await hit(0.25)], ['before', 'output']);
    await page.screenshot({ path: join(dirname(screenshot), 'compare.png') });
    await page.click('#compare');
    assert.equal(await hit(0.05), 'output');

    await page.click('#full-screen');
    await page.waitForFunction(() => document.fullscreenElement?.id === 'stage');
    const shown = await page.evaluate(() => {
      const box = document.getElementById('output').getBoundingClientRect();
      return { height: box.height, window: innerHeight };
    });
    assert.equal(Math.round(shown.height), shown.window);
    await page.keyboard.press('Escape');
    await page.evaluate(() => document.fullscreenElement && document.exitFullscreen());
    await page.waitForFunction(() => document.fullscreenElement === null);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('a recorded WebM holds the frames the page showed, at their size', async () => {
    const page = await open('?effect=dwero&Amount=0.8&Range=1&Speed=0.5&seed=2&size=320x180');
    await waitForFrames(page, 5);
    await page.click('#record');
    await page.waitForFunction(() => /: (\d+) frames$/.exec(document.getElementById('recording').textContent)?.[1] >= 40);
    await page.click('#pause');
    await page.waitForFunction(() => document.body.dataset.state === 'paused');
    const last = await canvasPixels(page);
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#record')]);
    const clip = join(work, download.suggestedFilename());
    await download.saveAs(clip);
    const [, shownFrames] = /^Recorded (\d+) frames, 320 x 180\.$/.exec(await page.textContent('#recording'));
    assert.ok(Number(shownFrames) >= 40);
    const [width, height, frames] = execFileSync('ffprobe', ['-v', 'error', '-count_frames', '-select_streams', 'v:0',
      '-show_entries', 'stream=width,height,nb_read_frames', '-of', 'csv=p=0', clip], { encoding: 'utf8' })
      .trim().split(',').map(Number);
    assert.deepEqual({ width, height, frames }, { width: 320, height: 180, frames: Number(shownFrames) });
    // Its last frame is the picture shown, as near as the lossy encoder keeps it: far nearer than
    // any other frame of the clip, which moves every frame.
    const decoded = execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-i', clip, '-fps_mode', 'passthrough',
                                            '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], { maxBuffer: 1 << 30 });
    const frameBytes = last.rgb.length;
    assert.equal(decoded.length / frameBytes, frames);
    const differences = [];
    for (let frame = 0; frame < frames; ++frame) {
      let sum = 0;
      for (let i = 0; i < frameBytes; ++i) sum += Math.abs(decoded[frame * frameBytes + i] - last.rgb[i]);
      differences.push(sum / frameBytes);
    }
    const lastDifference = differences.pop();
    assert.ok(lastDifference < 32 && lastDifference * 2 < Math.min(...differences),
              `mean differences from the picture shown: ${differences.map((d) => d.toFixed(1))} and last ${lastDifference.toFixed(1)}`);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('a recorded GIF holds the next frames as ffrun renders them, in its palette', async () => {
    const page = await open('?effect=dwero&Amount=0.8&Range=1&Speed=0.5&seed=2&size=160x90&frames=5');
    await waitForPause(page, 5);
    await page.fill('#gif-frames', '12');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#gif')]);
    const gif = join(work, download.suggestedFilename());
    await download.saveAs(gif);
    await waitForPause(page, 17);
    assert.equal(await page.textContent('#recording'), 'GIF of 12 frames, 160 x 90.');
    const decoded = execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-i', gif, '-fps_mode', 'passthrough',
                                            '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], { maxBuffer: 1 << 30 });
    const frameBytes = 160 * 90 * 3;
    assert.equal(decoded.length / frameBytes, 12);
    const sequence = mkdtempSync(join(work, 'gif-'));
    execFileSync(ffrun, ['apply', '-q', '-p', 'Dwero:Amount=0.8,Range=1,Speed=0.5', '--size', '160x90',
                         '--seed', '2', '--frames', '17', '-o', join(sequence, 'frame-%04d.png')]);
    // Frame k of the GIF is frame 5 + k of the run, each channel within half a palette level.
    for (let frame = 0; frame < 12; ++frame) {
      const expected = filePixels(join(sequence, `frame-${String(5 + frame).padStart(4, '0')}.png`));
      const shown = decoded.subarray(frame * frameBytes, (frame + 1) * frameBytes);
      let worst = 0;
      for (let i = 0; i < frameBytes; ++i) worst = Math.max(worst, Math.abs(shown[i] - expected.rgb[i]));
      assert.ok(worst <= 26, `GIF frame ${frame}: a channel ${worst} off`);
    }
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('a step switched off stays in the chain and out of the picture, the commands and a link', async () => {
    const page = await open('?effect=zinva&Size=0.6&effect=halmire&Value=0.4&seed=3&size=240x136&frames=4');
    await waitForPause(page, 4);
    await page.uncheck('#chain .step:nth-child(1) [data-role=on]');
    await waitForPause(page, 4);
    assert.equal(await page.evaluate(() => document.activeElement.dataset.role), 'on');
    // A change during the run to the step left on is numbered as ffrun's chain numbers it.
    await page.fill('#chain .step:nth-child(2) input[data-parameter=Value]', '0.7');
    await waitForPause(page, 5);
    const [ffrunLine] = await commandLines(page);
    assert.equal(ffrunLine, 'ffrun apply -p Halmire:Value=0.4 --size 240x136 --seed 3 --frames 5 --set 4:1:Value=0.7 -o out.png');
    const shown = await canvasPixels(page);
    assertSamePicture(shown, ffrunPixels(ffrunLine.split(' ').slice(2, -2)), ffrunLine);
    const ffmpegLine = (await commandLines(page)).find((line) => line.startsWith('ffmpeg '));
    assert.match(ffmpegLine, /-vf "frei0r=halmire:0\.7\|/);
    const reopened = await open(new URL(page.url()).search);
    await waitForPause(reopened, 5);
    assert.equal(await reopened.isChecked('#chain .step:nth-child(1) [data-role=on]'), false);
    assertSamePicture(await canvasPixels(reopened), shown, reopened.url());
    // Both off: the frames pass unchanged.
    await reopened.uncheck('#chain .step:nth-child(2) [data-role=on]');
    await waitForPause(reopened, 5);
    assert.equal((await commandLines(reopened))[0], 'ffrun apply --size 240x136 --seed 3 --frames 5 -o out.png');
    assertSamePicture(await canvasPixels(reopened), ffrunPixels(['--size', '240x136']), 'no effect');
    assert.deepEqual([...page.errors, ...reopened.errors], []);
    await Promise.all([page.close(), reopened.close()]);
  });

  test('a step dragged by its handle onto another takes its place', async () => {
    const page = await open('?effect=zinva&effect=halmire&effect=kestrowel&seed=3&size=160x90&frames=2');
    await waitForPause(page, 2);
    const names = () => page.$$eval('#chain .effect', (selects) => selects.map((select) => select.selectedOptions[0].textContent));
    await page.dragAndDrop('#chain .step:nth-child(3) .handle', '#chain .step:nth-child(1)');
    await page.waitForFunction(() => document.querySelector('#chain .effect').selectedOptions[0].textContent === 'Kestrowel');
    assert.deepEqual(await names(), ['Kestrowel', 'Zinva', 'Halmire']);
    await waitForPause(page, 2);
    const [ffrunLine] = await commandLines(page);
    assert.equal(ffrunLine, 'ffrun apply -p Kestrowel -p Zinva -p Halmire --size 160x90 --seed 3 --frames 2 -o out.png');
    assertSamePicture(await canvasPixels(page), ffrunPixels(ffrunLine.split(' ').slice(2, -2)), ffrunLine);
    await page.dragAndDrop('#chain .step:nth-child(1) .handle', '#chain .step:nth-child(2)');
    assert.deepEqual(await names(), ['Zinva', 'Kestrowel', 'Halmire']);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('the picker shows every effect as a moving picture and picks one for the step', async () => {
    const page = await open('?effect=halmire&effect=zinva&Size=0.6&seed=5&size=200x112&frames=3');
    await waitForPause(page, 3);
    await page.getByRole('button', { name: 'Pick the effect of step 1 by its picture' }).click();
    await page.waitForSelector('#picker[open]');
    const thumbnails = page.locator('#thumbnails button');
    assert.deepEqual(await thumbnails.evaluateAll((buttons) => buttons.map((button) => button.textContent)),
                     ffrunCatalogue().map((effect) => effect.name));
    // The pictures move, and each shows its effect rather than the bare card.
    const frames = () => thumbnails.evaluateAll((buttons) => buttons.map((button) => {
      const canvas = button.querySelector('canvas');
      const rgba = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      return rgba.filter((byte, i) => i % 4 !== 3).join();
    }));
    const samples = [];
    for (let sample = 0; sample < 6; ++sample) {
      samples.push(await frames());
      await page.waitForTimeout(300);
    }
    const card = [...ffrunPixels(['--size', '160x90']).rgb].join();
    const seen = samples[0].map((pixels, effect) => new Set(samples.map((sample) => sample[effect])));
    for (const [effect, pictures] of seen.entries()) assert.ok(!pictures.has(card), `picture ${effect} is the card`);
    const moving = seen.filter((pictures) => pictures.size > 1).length;
    assert.ok(moving >= 9, `${moving} of 13 pictures moved`);
    await page.screenshot({ path: join(dirname(screenshot), 'picker.png') });
    await page.getByRole('button', { name: /^Nubrato: / }).click();
    await page.waitForFunction(() => !document.getElementById('picker').open);
    await waitForPause(page, 3);
    assert.equal(await page.evaluate(() => document.activeElement.dataset.role), 'picture');
    const [ffrunLine] = await commandLines(page);
    assert.equal(ffrunLine, 'ffrun apply -p Nubrato -p Zinva:Size=0.6 --size 200x112 --seed 5 --frames 3 -o out.png');
    assertSamePicture(await canvasPixels(page), ffrunPixels(ffrunLine.split(' ').slice(2, -2)), ffrunLine);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('a mirrored webcam reaches the effects mirrored', async () => {
    // A camera of its own that shows one picture, so that two frames can be compared.
    const picture = join(work, 'camera.y4m');
    execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=320x240',
                            '-frames:v', '1', '-pix_fmt', 'yuv420p', picture]);
    const camera = await chromium.launchPersistentContext(join(work, 'camera-profile'), {
      executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
      headless: true,
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
             '--disable-background-networking', '--use-fake-device-for-media-stream',
             '--use-fake-ui-for-media-stream', `--use-file-for-fake-video-capture=${picture}`],
    });
    try {
      const page = await camera.newPage();
      page.setDefaultTimeout(180000);
      // Its only step switched off: the canvas shows the frames as the effects get them.
      await page.goto(`${address}?effect=halmire&on=0&source=camera`);
      await page.waitForSelector('body[data-ready=true]');
      // Every frame of this camera is the same picture, so any two frames compare.
      await waitForFrames(page, 5);
      await page.click('#pause');
      const plain = await canvasPixels(page);
      await page.check('#mirror');
      await page.click('#pause');
      await waitForFrames(page, (await frameCount(page)) + 3);
      await page.click('#pause');
      const mirrored = await canvasPixels(page);
      assert.equal(`${mirrored.width}x${mirrored.height}`, '320x240');
      const flipped = Buffer.alloc(plain.rgb.length);
      for (let y = 0; y < plain.height; ++y) {
        for (let x = 0; x < plain.width; ++x) {
          plain.rgb.copy(flipped, (y * plain.width + plain.width - 1 - x) * 3,
                         (y * plain.width + x) * 3, (y * plain.width + x) * 3 + 3);
        }
      }
      assert.notDeepEqual(plain.rgb, mirrored.rgb);
      assertSamePicture(mirrored, { ...plain, rgb: flipped }, 'the mirrored camera');
    } finally {
      await camera.close();
    }
  });

  test('while a still runs on, the commands follow its frames but keep still while selected', async () => {
    const page = await open('?effect=zinva&seed=2&size=160x90');
    await waitForFrames(page, 10);
    const framesIn = async () => Number(/ --frames (\d+) /.exec((await commandLines(page))[0])[1]);
    const before = await framesIn();
    await waitForFrames(page, before + 30);
    assert.ok(await framesIn() > before, 'the frame count moves on');
    await page.evaluate(() => document.getSelection().selectAllChildren(document.getElementById('commands')));
    const selected = await page.evaluate(() => document.getSelection().toString());
    await waitForFrames(page, (await frameCount(page)) + 40);
    assert.equal(await page.evaluate(() => document.getSelection().toString()), selected);
    assert.match(selected, /^ffrun apply -p Zinva --size 160x90 --seed 2 --frames \d+ -o out\.png\n/);
    await page.evaluate(() => document.getSelection().removeAllRanges());
    const held = await framesIn();
    await page.waitForFunction((count) => Number(/ --frames (\d+) /.exec(document.getElementById('commands').textContent)[1]) > count, held);
    await page.close();
  });
});
