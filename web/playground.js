// The playground: frames from the test card, a picture, a video or the webcam go through a chain
// of the pack's effects in the WebAssembly module and onto <canvas id="output">.
//
// A run starts as ffrun's does: the pack restarted with the seed, the chain's effects loaded and
// their filters made in order, the parameters that differ from the defaults set; a still source
// then gives the same picture to every frame. Each change of a parameter during a run on a still
// is kept with the frame it came before, as `ffrun --set FRAME:STEP:Name=value` gives it. So the
// canvas after N frames holds the bytes that `ffrun apply ... --seed S --frames N --set ...`
// writes, and the address replays the same changes.
import { encodeGif } from './gif.js';
import createGlitchModule from './glitch.mjs';

const kCardSize = { width: 640, height: 360 };
// Pictures beyond this many pixels are refused rather than slowed to a crawl or lost to the
// browser's canvas limits; videos and the webcam are scaled to fit kLiveSize.
const kLargestPixels = 3840 * 2160;
const kLargestSide = 8192;
// Where a PNG's or a JPEG's size is looked for before decoding it.
const kHeaderBytes = 64 * 1024;
const kLiveSize = { width: 1280, height: 720 };
// Milliseconds between rewrites of the commands while the frame count moves.
const kCommandsRefresh = 250;
// The named settings of the registry the page offers as looks.
const kLookNames = ['Bold', 'Showcase'];
const kFirstView = { effect: 'Dwero', look: 'Showcase 2' };
// The picker's thumbnails: frames of this size, each shown this many milliseconds.
const kThumbnailSize = { width: 160, height: 90 };
const kThumbnailFrames = 24;
const kThumbnailFrameTime = 80;
// The type of a step's position carried by a drag.
const kStepDrag = 'application/x-glitch-step';
// A GIF is kept in memory until written: at most this many frames and bytes of them.
const kLongestGif = 300;
const kLargestGifBytes = 512 * 1024 * 1024;

const page = {
  output: document.getElementById('output'),
  before: document.getElementById('before'),
  stage: document.getElementById('stage'),
  compare: document.getElementById('compare'),
  record: document.getElementById('record'),
  gif: document.getElementById('gif'),
  gifFrames: document.getElementById('gif-frames'),
  recording: document.getElementById('recording'),
  mirror: document.getElementById('mirror'),
  split: document.getElementById('split'),
  message: document.getElementById('message'),
  busy: document.getElementById('busy'),
  pause: document.getElementById('pause'),
  frame: document.getElementById('frame'),
  fps: document.getElementById('fps'),
  cost: document.getElementById('cost'),
  size: document.getElementById('size'),
  file: document.getElementById('file'),
  seed: document.getElementById('seed'),
  frames: document.getElementById('frames'),
  chain: document.getElementById('chain'),
  commands: document.getElementById('commands'),
  stepTemplate: document.getElementById('step-template'),
  picker: document.getElementById('picker'),
  thumbnails: document.getElementById('thumbnails'),
};
const outputContext = page.output.getContext('2d', { willReadFrequently: true });
const beforeContext = page.before.getContext('2d');
// Where pictures, video frames and camera frames are drawn to read their pixels.
const grabCanvas = document.createElement('canvas');
const grabContext = grabCanvas.getContext('2d', { willReadFrequently: true });

let pack;        // the WebAssembly module
let catalogue;   // [{name, summary, settings: [{name, values}], parameters: [{name, label...}]}]

const settings = {
  steps: [],     // [{effect: number, values: [numbers], off: true when switched off}]
  seed: 1,
  source: 'card',
  cardSize: { ...kCardSize },
  stopAfter: 0,  // frames of a still source before pausing; 0 runs on
};

const run = {
  width: 0,
  height: 0,
  input: 0,      // heap address of the source frame
  output: 0,     // heap address of the rendered frame
  filters: [],   // heap addresses of one filter per step, 0 for a step switched off
  frameNumber: 0,
  paused: false,
  startValues: [],  // each step's values when the run started
  changes: [],      // [{frame, position, index, value}] in frame order: what was changed, when
  nextChange: 0,    // the first of changes not yet made
  still: null,   // {name, pixels} for the test card and pictures
  video: null,   // a <video> for a video file or the webcam
  videoName: '',
  stream: null,
  sourceVersion: 0,
  stepping: false,  // a paused video plays to its next frame
  comparing: false, // the picture before the effects shows left of the split
  thumbnails: [],   // per effect, the frames of its picture in the picker
  pickingFor: 0,    // the step the picker chooses an effect for
  recording: null,  // {recorder, track, frames, width, height} while a clip is recorded
  gif: null,        // {frames: [RGBA bytes], wanted, width, height} while a GIF is collected
  describedAt: 0,   // when the commands were last written
  renderTimes: [],
  frameTimes: [],
};

// ---- The module's memory -------------------------------------------------------------------

// The heap as it is now: growing the memory replaces its buffer, so a view is never kept across
// calls into the module.
function heapBytes(address, length) {
  return new Uint8ClampedArray(pack.HEAPU8.buffer, address, length);
}

function freeFrames() {
  for (const filter of run.filters) if (filter) pack._glitch_free(filter);
  run.filters = [];
  if (run.input) pack._free(run.input);
  if (run.output) pack._free(run.output);
  run.input = run.output = 0;
}

// ---- Messages ------------------------------------------------------------------------------

function say(text) {
  page.message.textContent = text;
  page.message.hidden = false;
}

function clearMessage() {
  page.message.hidden = true;
  page.message.textContent = '';
}

// What the page is busy with, or '' when it is done.
function showBusy(text) {
  page.busy.textContent = text;
  page.busy.hidden = text === '';
  document.body.classList.toggle('busy', text !== '');
}

// ---- Numbers as the hosts take them ----------------------------------------------------------

// The shortest decimal that names the same float, as a FreeFrame host receives the value.
function floatText(value) {
  const single = Math.fround(value);
  for (let digits = 1; digits < 10; ++digits) {
    const text = String(Number(single.toPrecision(digits)));
    if (Math.fround(Number(text)) === single) return text;
  }
  return String(single);
}

function sameFloat(a, b) {
  return Math.fround(a) === Math.fround(b);
}

function parseSize(text) {
  const match = /^\s*(\d{1,5})\s*x\s*(\d{1,5})\s*$/i.exec(text || '');
  if (!match) return null;
  const size = { width: Number(match[1]), height: Number(match[2]) };
  return size.width > 0 && size.height > 0 ? size : null;
}

function tooLarge(width, height) {
  return width > kLargestSide || height > kLargestSide || width * height > kLargestPixels;
}

// ---- Starting a run --------------------------------------------------------------------------

// Makes the frames and the chain's filters for the source's size, as ffrun sets up a render, from
// the steps' values; `changes` (of a still source) are made again at their frames.
function restart(changes = []) {
  freeFrames();
  run.startValues = settings.steps.map((step) => [...step.values]);
  run.changes = run.still ? changes : [];
  run.nextChange = 0;
  const { width, height } = run;
  const bytes = width * height * 4;
  pack._glitch_restart(settings.seed >>> 0);
  // A step switched off is left out, as ffrun's chain leaves it out.
  const working = settings.steps.filter((step) => !step.off);
  for (const step of working) pack._glitch_load(step.effect);
  run.filters = settings.steps.map((step) => {
    if (step.off) return 0;
    const filter = pack._glitch_make(step.effect, width, height);
    if (!filter) {
      say(`${catalogue[step.effect].name} cannot work on ${width} x ${height} frames.`);
      return 0;
    }
    const { parameters } = catalogue[step.effect];
    step.values.forEach((value, index) => {
      if (!sameFloat(value, parameters[index].default)) pack._glitch_set(filter, index, value);
    });
    return filter;
  });
  run.input = pack._malloc(bytes);
  run.output = pack._malloc(bytes);
  if (!run.input || !run.output) {
    say('There is not enough memory for frames of this size.');
    freeFrames();
    return;
  }
  if (run.still) heapBytes(run.input, bytes).set(run.still.pixels);
  run.frameNumber = 0;
  run.renderTimes = [];
  run.frameTimes = [];
  // A clip keeps one size.
  if (run.recording && (run.recording.width !== width || run.recording.height !== height)) {
    stopRecording();
  }
  page.output.width = width;
  page.output.height = height;
  showBefore();
  setPaused(false);
  updateStatus();
}

// Pausing a video or the webcam stops the clip under the effects as well.
function setPaused(paused) {
  run.paused = paused;
  if (run.video) {
    if (paused) run.video.pause();
    else run.video.play().catch(() => {});
  }
  page.pause.textContent = paused ? 'Play' : 'Pause';
  document.body.dataset.state = paused ? 'paused' : 'running';
  updateStatus();
  describe();
  saveAddress();
}

// Starts the run on the still again from its first values and plays the changes made before
// `frames` (the later ones are dropped), so that it pauses on that frame.
function replayTo(frames) {
  settings.steps.forEach((step, position) => { step.values = [...run.startValues[position]]; });
  drawChain();
  restart(run.changes.filter((change) => change.frame < frames));
}

// ---- The picker of effects by their pictures -----------------------------------------------

// Frames of each effect's first gallery look on a small test card, rendered once as the page
// starts: the run's restart unloads the effects and seeds rand() again afterwards, so they change
// nothing the run renders.
function renderThumbnails() {
  const { width, height } = kThumbnailSize;
  const bytes = width * height * 4;
  const input = pack._malloc(bytes);
  const output = pack._malloc(bytes);
  if (!input || !output) {
    pack._free(input);
    pack._free(output);
    return;
  }
  pack._glitch_test_card(width, height, input);
  run.thumbnails = catalogue.map((effect, number) => {
    pack._glitch_restart(1);
    pack._glitch_load(number);
    const filter = pack._glitch_make(number, width, height);
    if (!filter) return [];
    const look = looks(number).find((entry) => entry.label.startsWith('Showcase')) ?? looks(number)[0];
    look.values.forEach((value, index) => pack._glitch_set(filter, index, value));
    const frames = [];
    for (let frame = 0; frame < kThumbnailFrames; ++frame) {
      pack._glitch_render(filter, input, output);
      frames.push(new ImageData(heapBytes(output, bytes).slice(), width, height));
    }
    pack._glitch_free(filter);
    return frames;
  });
  pack._free(input);
  pack._free(output);
  page.thumbnails.replaceChildren(...catalogue.map((effect, number) => {
    const button = document.createElement('button');
    button.type = 'button';
    button.dataset.effect = String(number);
    button.setAttribute('aria-label', `${effect.name}: ${effect.summary}`);
    button.title = effect.summary;
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    canvas.setAttribute('aria-hidden', 'true');
    const name = document.createElement('span');
    name.textContent = effect.name;
    button.append(canvas, name);
    button.addEventListener('click', () => pickEffect(number));
    return button;
  }));
}

// The thumbnails play while the picker is open.
function animateThumbnails() {
  if (!page.picker.open) return;
  const frame = Math.floor(performance.now() / kThumbnailFrameTime) % kThumbnailFrames;
  for (const canvas of page.thumbnails.querySelectorAll('canvas')) {
    const frames = run.thumbnails[Number(canvas.parentElement.dataset.effect)];
    if (frames.length > 0) canvas.getContext('2d').putImageData(frames[frame], 0, 0);
  }
  requestAnimationFrame(animateThumbnails);
}

function openPicker(position) {
  run.pickingFor = position;
  page.picker.showModal();
  page.thumbnails.querySelector(`[data-effect="${settings.steps[position].effect}"]`)?.focus();
  requestAnimationFrame(animateThumbnails);
}

function pickEffect(effect) {
  const position = run.pickingFor;
  page.picker.close();
  settings.steps[position] = { effect, values: defaults(effect), off: settings.steps[position].off };
  chainChanged({ position, role: 'picture' });
}

// ---- Changes during a run ------------------------------------------------------------------

function applyChange({ position, index, value }) {
  settings.steps[position].values[index] = value;
  const filter = run.filters[position];
  if (filter) pack._glitch_set(filter, index, value);
}

// The user's change, made before the next frame. A change that differs from the replayed ones
// ends their replay.
function recordChange(position, index, value) {
  applyChange({ position, index, value });
  if (!run.still) return;
  const frame = run.frameNumber;
  run.changes.length = run.nextChange;
  const same = run.changes.findIndex((change) => change.frame === frame &&
    change.position === position && change.index === index);
  if (same >= 0) run.changes.splice(same, 1);
  run.changes.push({ frame, position, index, value });
  run.nextChange = run.changes.length;
}

// The replayed changes that come before this frame, shown on their controls.
function makeDueChanges() {
  while (run.nextChange < run.changes.length &&
         run.changes[run.nextChange].frame <= run.frameNumber) {
    const change = run.changes[run.nextChange++];
    applyChange(change);
    showValue(change.position, change.index);
  }
}

// ---- Rendering -------------------------------------------------------------------------------

function grabVideoFrame() {
  const { video } = run;
  // The webcam as a mirror shows it, when asked: the effects then work on the mirrored frames.
  const mirrored = run.stream && page.mirror.checked;
  grabContext.setTransform(mirrored ? -1 : 1, 0, 0, 1, mirrored ? run.width : 0, 0);
  grabContext.drawImage(video, 0, 0, run.width, run.height);
  const pixels = grabContext.getImageData(0, 0, run.width, run.height).data;
  heapBytes(run.input, pixels.length).set(pixels);
}

// One frame through the chain: the first filter reads the source frame, the others work in
// place on the output, as ffrun's chain does.
function renderFrame() {
  if (!run.input || !run.output) return;
  if (run.video) grabVideoFrame();
  if (run.nextChange < run.changes.length) makeDueChanges();
  const started = performance.now();
  let from = run.input;
  for (const filter of run.filters) {
    if (!filter) continue;
    pack._glitch_render(filter, from, run.output);
    from = run.output;
  }
  const bytes = run.width * run.height * 4;
  if (from === run.input) heapBytes(run.output, bytes).set(heapBytes(run.input, bytes));
  const rendered = performance.now();
  if (run.comparing && run.video) showBefore();
  if (run.recording?.started) {
    run.recording.track.requestFrame();
    ++run.recording.frames;
    showRecording();
  }
  outputContext.putImageData(new ImageData(heapBytes(run.output, bytes).slice(), run.width,
                                           run.height), 0, 0);
  run.renderTimes.push(rendered - started);
  run.frameTimes.push(performance.now());
  ++run.frameNumber;
  if (run.gif) collectGifFrame();
  if (run.still && settings.stopAfter > 0 && run.frameNumber >= settings.stopAfter) {
    setPaused(true);
  }
  updateStatus();
}

// The source as the effects get it, on the canvas of the comparison.
function showBefore() {
  if (!run.comparing || !run.width) return;
  if (page.before.width !== run.width || page.before.height !== run.height) {
    page.before.width = run.width;
    page.before.height = run.height;
  }
  if (run.video) beforeContext.drawImage(grabCanvas, 0, 0);
  else beforeContext.putImageData(new ImageData(run.still.pixels, run.width, run.height), 0, 0);
}

// ---- Recording -------------------------------------------------------------------------------

// Records the canvas as a WebM clip, one video frame per frame rendered, at the rate they come.
function startRecording() {
  const type = ['video/webm;codecs=vp9', 'video/webm;codecs=vp8', 'video/webm']
    .find((candidate) => MediaRecorder.isTypeSupported(candidate));
  if (!type || !page.output.captureStream) {
    say('This browser cannot record the picture as WebM.');
    return;
  }
  const stream = page.output.captureStream(0);
  const recorder = new MediaRecorder(stream, { mimeType: type, videoBitsPerSecond: 8000000 });
  const chunks = [];
  const recording = { recorder, track: stream.getVideoTracks()[0], frames: 0, started: false,
                      width: run.width, height: run.height };
  // The clip starts with the picture shown when the recorder starts; frames asked for before
  // that are lost.
  recorder.addEventListener('start', () => {
    recording.started = true;
    recording.frames = 1;
  });
  recorder.addEventListener('dataavailable', (event) => chunks.push(event.data));
  recorder.addEventListener('stop', () => {
    recording.track.stop();
    download(new Blob(chunks, { type: 'video/webm' }),
             `glitch-${recording.width}x${recording.height}-${recording.frames}-frames.webm`);
    page.recording.textContent = `Recorded ${recording.frames} frames, ${recording.width} x ` +
      `${recording.height}.`;
  });
  recorder.start();
  run.recording = recording;
  page.record.textContent = 'Stop recording';
  showRecording();
}

function stopRecording() {
  if (!run.recording) return;
  run.recording.recorder.stop();
  run.recording = null;
  page.record.textContent = 'Record WebM';
}

// Collects the next frames rendered for a GIF, playing a paused page; a still pauses on the last.
function startGif() {
  const wanted = Number(page.gifFrames.value);
  if (!Number.isInteger(wanted) || wanted < 1 || wanted > kLongestGif) {
    say(`A GIF has 1 to ${kLongestGif} frames.`);
    return;
  }
  if (wanted * run.width * run.height * 4 > kLargestGifBytes) {
    say(`${wanted} frames of ${run.width} x ${run.height} are too many for a GIF: take fewer ` +
        'frames or a smaller picture.');
    return;
  }
  clearMessage();
  run.gif = { frames: [], wanted, width: run.width, height: run.height };
  page.gif.disabled = true;
  page.recording.textContent = `GIF: 0 of ${wanted} frames`;
  if (run.paused) {
    if (run.still && settings.stopAfter > 0 && run.frameNumber >= settings.stopAfter) {
      settings.stopAfter = 0;
      page.frames.value = '0';
    }
    setPaused(false);
  }
}

function collectGifFrame() {
  const gif = run.gif;
  if (gif.width !== run.width || gif.height !== run.height) {
    endGif('The picture changed size, so the GIF was left unfinished.');
    return;
  }
  gif.frames.push(heapBytes(run.output, run.width * run.height * 4).slice());
  page.recording.textContent = `GIF: ${gif.frames.length} of ${gif.wanted} frames`;
  if (gif.frames.length < gif.wanted) return;
  // The frames' own rate, as the page showed them, in the hundredths a GIF counts.
  const fps = Number.parseFloat(page.fps.textContent) || 25;
  const delay = Math.max(2, Math.round(100 / fps));
  if (run.still) setPaused(true);
  showBusy('Writing the GIF…');
  setTimeout(() => {
    download(encodeGif(gif.frames, gif.width, gif.height, delay),
             `glitch-${gif.width}x${gif.height}-${gif.frames.length}-frames.gif`);
    showBusy('');
    endGif(`GIF of ${gif.frames.length} frames, ${gif.width} x ${gif.height}.`);
  });
  run.gif = null;
}

function endGif(text) {
  run.gif = null;
  page.gif.disabled = false;
  page.recording.textContent = text;
}

function showRecording() {
  const { frames, width, height } = run.recording;
  page.recording.textContent = `Recording ${width} x ${height} at ${page.fps.textContent}: ` +
    `${frames} frames`;
}

function download(blob, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

function setComparing(comparing) {
  run.comparing = comparing;
  page.compare.setAttribute('aria-pressed', String(comparing));
  page.before.hidden = !comparing;
  page.split.hidden = !comparing;
  showBefore();
}

function setSplit(percent) {
  const split = Math.min(100, Math.max(0, percent));
  page.split.value = String(Math.round(split));
  page.stage.style.setProperty('--split', `${split}%`);
}

function updateStatus() {
  page.frame.textContent = `frame ${run.frameNumber}`;
  page.frame.dataset.count = String(run.frameNumber);
  const now = performance.now();
  run.frameTimes = run.frameTimes.filter((time) => now - time < 1000);
  run.renderTimes = run.renderTimes.slice(-30);
  if (run.paused) {
    page.fps.textContent = 'paused';
  } else if (run.frameTimes.length > 1) {
    const span = run.frameTimes[run.frameTimes.length - 1] - run.frameTimes[0];
    page.fps.textContent = `${((run.frameTimes.length - 1) * 1000 / span).toFixed(1)} fps`;
  } else {
    page.fps.textContent = '– fps';
  }
  if (run.renderTimes.length > 0) {
    const mean = run.renderTimes.reduce((a, b) => a + b, 0) / run.renderTimes.length;
    page.cost.textContent = `${mean.toFixed(2)} ms per frame in the effects`;
  }
  // The commands name the frames shown so far while a still runs on, unless the user is
  // selecting them to copy.
  if (!run.paused && run.still && now - run.describedAt > kCommandsRefresh &&
      !page.commands.contains(document.getSelection()?.anchorNode ?? null)) {
    describe();
  }
}

function tick() {
  if (!run.paused && !run.video) renderFrame();
  requestAnimationFrame(tick);
}

// A video or camera frame is rendered when the browser has a new one.
function watchVideo(video, version) {
  const next = () => {
    if (run.sourceVersion !== version) return;
    if (!run.paused) {
      renderFrame();
    } else if (run.stepping) {
      run.stepping = false;
      video.pause();
      renderFrame();
      describe();
    }
    video.requestVideoFrameCallback(next);
  };
  video.requestVideoFrameCallback(next);
}

// One frame more while paused: the next of a still, or of a video or the webcam, which plays
// until the browser has its next frame.
function stepOnce() {
  setPaused(true);
  if (run.video) {
    run.stepping = true;
    run.video.play().catch(() => {});
    return;
  }
  renderFrame();
  describe();
  saveAddress();
}

// ---- Sources ---------------------------------------------------------------------------------

function stopVideo() {
  ++run.sourceVersion;
  run.stepping = false;
  if (run.video) {
    run.video.pause();
    if (run.video.src.startsWith('blob:')) URL.revokeObjectURL(run.video.src);
    run.video.removeAttribute('src');
    run.video.srcObject = null;
  }
  if (run.stream) for (const track of run.stream.getTracks()) track.stop();
  run.video = null;
  run.videoName = '';
  run.stream = null;
}

function useStill(name, pixels, width, height, changes = []) {
  stopVideo();
  run.still = { name, pixels };
  run.width = width;
  run.height = height;
  restart(changes);
}

// The test card of the settings' size; `changes` are made at their frames.
function useCard(changes = []) {
  const { width, height } = settings.cardSize;
  const bytes = width * height * 4;
  const address = pack._malloc(bytes);
  if (!address) {
    say('There is not enough memory for a test card of this size.');
    return;
  }
  pack._glitch_test_card(width, height, address);
  const pixels = heapBytes(address, bytes).slice();
  pack._free(address);
  useStill('', pixels, width, height, changes);
}

// The size a live frame is scaled to: the source's, within kLiveSize.
function liveSize(width, height) {
  const scale = Math.min(1, kLiveSize.width / width, kLiveSize.height / height);
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

function useVideo(video, name, stream) {
  stopVideo();
  run.still = null;
  run.video = video;
  run.videoName = name;
  run.stream = stream;
  const size = liveSize(video.videoWidth, video.videoHeight);
  run.width = grabCanvas.width = size.width;
  run.height = grabCanvas.height = size.height;
  restart();
  watchVideo(video, run.sourceVersion);
}

// The width and height a PNG or JPEG file declares in its first bytes, or null for another
// file or one whose header is not there: a picture too large is refused before it is decoded,
// which takes seconds and hundreds of megabytes.
async function declaredSize(file) {
  const bytes = new Uint8Array(await file.slice(0, kHeaderBytes).arrayBuffer());
  const view = new DataView(bytes.buffer);
  const png = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
  if (bytes.length >= 24 && png.every((byte, i) => bytes[i] === byte)) {
    return { width: view.getUint32(16), height: view.getUint32(20) };
  }
  if (bytes.length < 4 || bytes[0] !== 0xff || bytes[1] !== 0xd8) return null;
  // A JPEG's segments up to its frame header (SOF0 to SOF15 but DHT, JPG and DAC).
  for (let at = 2; at + 9 <= bytes.length;) {
    if (bytes[at] !== 0xff) return null;
    const marker = bytes[at + 1];
    if (marker === 0xff) {  // a fill byte before the marker
      ++at;
      continue;
    }
    if (marker >= 0xc0 && marker <= 0xcf && ![0xc4, 0xc8, 0xcc].includes(marker)) {
      return { width: view.getUint16(at + 7), height: view.getUint16(at + 5) };
    }
    at += 2 + view.getUint16(at + 2);
  }
  return null;
}

function refuseLargePicture(file, width, height) {
  say(`${file.name} is ${width} x ${height} pixels: too large for the page (at most ` +
      `${kLargestSide} on a side and ${kLargestPixels.toLocaleString('en')} pixels in all). ` +
      'Scale it down first; the page goes on with what it showed before.');
}

// True when the picture is the new source; else a message says why not.
async function openPicture(file) {
  const declared = await declaredSize(file);
  if (declared && tooLarge(declared.width, declared.height)) {
    refuseLargePicture(file, declared.width, declared.height);
    return false;
  }
  // Decoding a large picture takes seconds.
  showBusy(`Reading ${file.name}…`);
  let bitmap;
  try {
    bitmap = await createImageBitmap(file);
  } catch {
    say(`${file.name} is not a picture or a video this browser reads. The page goes on with ` +
        'what it showed before.');
    return false;
  }
  const { width, height } = bitmap;
  if (tooLarge(width, height)) {
    bitmap.close();
    refuseLargePicture(file, width, height);
    return false;
  }
  grabCanvas.width = width;
  grabCanvas.height = height;
  grabContext.resetTransform();
  grabContext.clearRect(0, 0, width, height);
  grabContext.drawImage(bitmap, 0, 0);
  bitmap.close();
  const pixels = grabContext.getImageData(0, 0, width, height).data;
  clearMessage();
  useStill(file.name, new Uint8ClampedArray(pixels), width, height);
  return true;
}

function openVideo(file) {
  const video = document.createElement('video');
  video.muted = true;
  video.loop = true;
  video.playsInline = true;
  const url = URL.createObjectURL(file);
  showBusy(`Reading ${file.name}…`);
  video.addEventListener('error', () => {
    showBusy('');
    URL.revokeObjectURL(url);
    say(`${file.name} is a video this browser cannot decode. The page goes on with what it ` +
        'showed before.');
  }, { once: true });
  video.addEventListener('loadeddata', () => {
    showBusy('');
    clearMessage();
    useVideo(video, file.name, null);
    video.play().catch(() => say(`${file.name} does not play in this browser.`));
    settings.source = 'file';
    syncSourceRadio();
    describe();
    saveAddress();
  }, { once: true });
  video.src = url;
}

async function openFile(file) {
  if (!file) return;
  if (file.type.startsWith('video/')) {
    openVideo(file);
    return;
  }
  try {
    if (!(await openPicture(file))) return;
  } finally {
    showBusy('');
  }
  settings.source = 'file';
  syncSourceRadio();
  saveAddress();
}

async function openCamera() {
  if (!navigator.mediaDevices?.getUserMedia) {
    say('This browser gives the page no webcam (it needs a secure address such as ' +
        'http://127.0.0.1 or https).');
    return false;
  }
  let stream;
  try {
    stream = await navigator.mediaDevices.getUserMedia({ video: true, audio: false });
  } catch (error) {
    say(error.name === 'NotAllowedError'
      ? 'The webcam was not allowed. Allow it in the browser\'s site settings and choose ' +
        'Webcam again.'
      : `No webcam could be opened (${error.name}).`);
    return false;
  }
  const video = document.createElement('video');
  video.muted = true;
  video.playsInline = true;
  video.srcObject = stream;
  await new Promise((resolve) => video.addEventListener('loadeddata', resolve, { once: true }));
  await video.play();
  clearMessage();
  useVideo(video, '', stream);
  return true;
}

function syncSourceRadio() {
  for (const radio of document.querySelectorAll('input[name=source]')) {
    radio.checked = radio.value === settings.source;
  }
}

// ---- The chain's controls --------------------------------------------------------------------

function defaults(effect) {
  return catalogue[effect].parameters.map((parameter) => parameter.default);
}

// The looks an effect offers: its defaults and its named settings that are looks ("Bold", the
// gallery's "Showcase" ones), numbered where a name repeats; [{label, values}].
function looks(effect) {
  const { parameters, settings: named } = catalogue[effect];
  const shown = named.filter((setting) => kLookNames.includes(setting.name));
  return [{ label: 'Defaults', values: defaults(effect) }, ...shown.map((setting) => {
    const sameName = shown.filter((other) => other.name === setting.name);
    const number = sameName.indexOf(setting) + 1;
    const values = defaults(effect);
    for (const [name, value] of Object.entries(setting.values)) {
      values[parameters.findIndex((parameter) => parameter.name === name)] = value;
    }
    return { label: sameName.length > 1 ? `${setting.name} ${number}` : setting.name, values };
  })];
}

// The step a page without settings in its address starts with: one of the gallery's looks that
// shows at once what the pack does.
function firstView() {
  const effect = Math.max(0, catalogue.findIndex((entry) => entry.name === kFirstView.effect));
  const look = looks(effect).find((entry) => entry.label === kFirstView.look) ?? looks(effect)[0];
  return { effect, values: look.values };
}

// A chain picked at random: one or two effects, each with one of its looks or values drawn
// over its controls' ranges, and a seed. The address then holds it like any other.
function surprise() {
  const pick = (count) => Math.floor(Math.random() * count);
  const round = (value) => Math.round(value * 100) / 100;
  settings.steps = Array.from({ length: 1 + pick(2) }, () => {
    const effect = pick(catalogue.length);
    const offered = looks(effect).slice(1);
    if (offered.length > 0 && pick(2) === 0) return { effect, values: offered[pick(offered.length)].values };
    const values = catalogue[effect].parameters.map((parameter) => {
      if (parameter.kind === 'switch') return pick(2) === 0 ? 0 : parameter.high;
      if (parameter.kind === 'choice') return parameter.options[pick(parameter.options.length)].value;
      const drawn = round(parameter.low + Math.random() * (parameter.high - parameter.low));
      return Math.min(parameter.high, Math.max(parameter.low, drawn));
    });
    return { effect, values };
  });
  settings.seed = 1 + pick(9999);
  page.seed.value = String(settings.seed);
  chainChanged({ position: 0, role: 'effect' });
}

function drawChain() {
  page.chain.replaceChildren();
  settings.steps.forEach((step, position) => {
    const item = page.stepTemplate.content.firstElementChild.cloneNode(true);
    const { name, summary } = catalogue[step.effect];
    // Dragged by its handle onto another step, a step takes that step's place.
    item.querySelector('.handle').addEventListener('dragstart', (event) => {
      event.dataTransfer.setData(kStepDrag, String(position));
      event.dataTransfer.effectAllowed = 'move';
    });
    item.addEventListener('dragover', (event) => {
      if (!event.dataTransfer.types.includes(kStepDrag)) return;
      event.preventDefault();
      item.classList.add('drop-target');
    });
    item.addEventListener('dragleave', () => item.classList.remove('drop-target'));
    item.addEventListener('drop', (event) => {
      if (!event.dataTransfer.types.includes(kStepDrag)) return;
      event.preventDefault();
      event.stopPropagation();
      moveStep(Number(event.dataTransfer.getData(kStepDrag)), position, 'effect');
    });
    const on = item.querySelector('.on');
    on.checked = !step.off;
    on.setAttribute('aria-label', `Step ${position + 1}, ${name}, on`);
    item.classList.toggle('off', Boolean(step.off));
    on.addEventListener('change', () => {
      step.off = !on.checked;
      chainChanged({ position, role: 'on' });
    });
    const select = item.querySelector('.effect');
    catalogue.forEach((effect, index) => select.add(new Option(effect.name, String(index))));
    select.value = String(step.effect);
    select.title = summary;
    select.setAttribute('aria-label', `Effect of step ${position + 1}`);
    item.querySelector('.summary').textContent = summary;
    select.addEventListener('change', () => {
      const effect = Number(select.value);
      settings.steps[position] = { effect, values: defaults(effect) };
      chainChanged({ position, role: 'effect' });
    });
    item.querySelector('[data-role=picture]').addEventListener('click', () => openPicker(position));
    item.querySelector('[data-role=picture]')
      .setAttribute('aria-label', `Pick the effect of step ${position + 1} by its picture`);
    const buttons = [
      ['up', `Move step ${position + 1}, ${name}, earlier`, () => move(position, -1)],
      ['down', `Move step ${position + 1}, ${name}, later`, () => move(position, 1)],
      ['remove', `Remove step ${position + 1}, ${name}`, () => {
        settings.steps.splice(position, 1);
        chainChanged({ position, role: 'remove' });
      }],
    ];
    for (const [role, label, action] of buttons) {
      const button = item.querySelector(`[data-role=${role}]`);
      button.setAttribute('aria-label', label);
      button.addEventListener('click', action);
    }
    for (const look of looks(step.effect)) {
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = look.label;
      button.dataset.role = `look:${look.label}`;
      button.setAttribute('aria-label', `${look.label} settings for step ${position + 1}, ${name}`);
      button.addEventListener('click', () => {
        settings.steps[position] = { effect: step.effect, values: look.values, off: step.off };
        chainChanged({ position, role: button.dataset.role });
      });
      item.querySelector('.settings').append(button);
    }
    const box = item.querySelector('.parameters');
    catalogue[step.effect].parameters.forEach((parameter, index) => {
      box.append(parameterControl(step, position, parameter, index));
    });
    page.chain.append(item);
  });
}

// A parameter's control as its effect declares it: a slider over the range that does something,
// with a box for an exact value, a check box (on sets the declared value, off 0) or a list of
// named values. Its label says what it controls; its own name, as command lines use it, shows
// with the explanation.
function parameterControl(step, position, parameter, index) {
  const control = document.createElement('div');
  control.className = 'parameter';
  const label = document.createElement('label');
  const name = document.createElement('span');
  name.className = 'name';
  name.textContent = parameter.label;
  const where = `step ${position + 1}, ${catalogue[step.effect].name}`;
  let input;
  let exact = null;
  const shown = document.createElement('output');
  if (parameter.kind === 'switch') {
    input = document.createElement('input');
    input.type = 'checkbox';
  } else if (parameter.kind === 'choice') {
    input = document.createElement('select');
    parameter.options.forEach((option, k) => input.add(new Option(option.name, String(k))));
  } else {
    input = document.createElement('input');
    input.type = 'range';
    input.min = String(parameter.low);
    input.max = String(parameter.high);
    // An arrow key moves by a step that shows in the value and gives round values to the
    // commands; the box takes any value.
    input.step = parameter.high - parameter.low >= 0.1 ? '0.01' : '0.001';
    exact = document.createElement('input');
    exact.type = 'number';
    exact.className = 'exact';
    exact.min = '0';
    exact.max = '1';
    exact.step = 'any';
    exact.dataset.role = `exact:${parameter.name}`;
    exact.setAttribute('aria-label', `${parameter.label}, exact value (${where})`);
  }
  input.setAttribute('aria-label', `${parameter.label} (${where})`);
  input.dataset.step = String(position);
  input.dataset.parameter = parameter.name;
  input.dataset.role = `control:${parameter.name}`;
  input.showValue = (value) => {
    if (parameter.kind === 'switch') input.checked = value >= parameter.high;
    else if (parameter.kind === 'choice') input.value = String(nearestOption(parameter, value));
    else input.value = String(value);
    if (exact) exact.value = floatText(value);
    else shown.textContent = floatText(value);
  };
  input.showValue(step.values[index]);
  label.append(name, input, exact ?? shown);
  const explanation = document.createElement('p');
  explanation.className = 'explanation';
  explanation.textContent = `${parameter.explanation} (${parameter.name}, default ` +
    `${floatText(parameter.default)})`;
  control.append(label, explanation);
  const valueShown = () => {
    if (parameter.kind === 'switch') return input.checked ? parameter.high : 0;
    if (parameter.kind === 'choice') return parameter.options[Number(input.value)].value;
    return Number(input.value);
  };
  const showDragged = (value) => {
    if (exact) exact.value = floatText(value);
    else shown.textContent = floatText(value);
  };
  // A running filter takes the value at once, as a host's slider does. A paused still renders
  // one frame with it once the control is let go, not one per step of a drag.
  const take = (value) => {
    showDragged(value);
    if (!sameFloat(value, step.values[index])) recordChange(position, index, value);
  };
  const commit = (value) => {
    const changed = !sameFloat(value, step.values[index]);
    take(value);
    if (changed && run.paused && run.still) renderFrame();
    describe();
    // The address changes once the control is let go: browsers refuse a stream of changes.
    saveAddress();
  };
  input.addEventListener('input', () => {
    if (run.paused && run.still) showDragged(valueShown());
    else take(valueShown());
  });
  input.addEventListener('change', () => commit(valueShown()));
  exact?.addEventListener('change', () => {
    const value = parseValue(exact.value);
    if (value === null) {
      say(`${parameter.label} is a number from 0 to 1; it stays ${floatText(step.values[index])}.`);
      input.showValue(step.values[index]);
      return;
    }
    clearMessage();
    input.value = String(value);
    commit(value);
  });
  return control;
}

// The option of a choice nearest to a value.
function nearestOption(parameter, value) {
  let best = 0;
  parameter.options.forEach((option, k) => {
    if (Math.abs(option.value - value) < Math.abs(parameter.options[best].value - value)) best = k;
  });
  return best;
}

function move(position, offset) {
  moveStep(position, position + offset, offset < 0 ? 'up' : 'down');
}

// Moves the step at `from` to `to`; the control `role` of the moved step keeps the focus.
function moveStep(from, to, role) {
  const count = settings.steps.length;
  if (!Number.isInteger(from) || from < 0 || from >= count || to < 0 || to >= count || from === to) {
    return;
  }
  const [step] = settings.steps.splice(from, 1);
  settings.steps.splice(to, 0, step);
  chainChanged({ position: to, role });
}

// Redraws the chain and starts the run again. `focus` names the control that keeps the keyboard
// focus in the new chain: {position, role}, the Add button when the position is gone.
function chainChanged(focus = null) {
  clearMessage();
  drawChain();
  if (focus) {
    const item = page.chain.children[Math.min(focus.position, settings.steps.length - 1)];
    (item?.querySelector(`[data-role="${focus.role}"]`) ?? document.getElementById('add')).focus();
  }
  if (run.width) restart();
  describe();
  saveAddress();
}

// Shows a step's value on its control.
function showValue(position, index) {
  const name = catalogue[settings.steps[position].effect].parameters[index].name;
  page.chain.querySelector(`[data-step="${position}"][data-parameter="${name}"]`)
    ?.showValue(settings.steps[position].values[index]);
}

// ---- The same look in the hosts --------------------------------------------------------------

// ffmpeg 5.1 hands a frei0r filter its frames' padded rows as if they were packed: only widths
// that are a multiple of this come out right.
const kFfmpegWidthMultiple = 16;

// The values a step starts the run with: those of its first frame on a still (the changes since
// come after), the present ones on a live source.
function startingValues(position) {
  return (run.still && run.startValues[position]) || settings.steps[position].values;
}

function changedValues(effect, values) {
  const { parameters } = catalogue[effect];
  return parameters
    .map((parameter, index) => ({ name: parameter.name, value: values[index] }))
    .filter((change, index) => !sameFloat(change.value, parameters[index].default));
}

function shellWord(text) {
  return /^[\w@%+=:,./-]+$/.test(text) ? text : `'${text.replace(/'/g, `'\\''`)}'`;
}

// The frames the commands render of a still: those shown when paused or when it runs on,
// else those it stops after.
function framesToRender() {
  if (run.paused || settings.stopAfter === 0) return Math.max(1, run.frameNumber);
  return settings.stopAfter;
}

// The changes made before `frames` as ffrun's --set arguments, FRAME:STEP:Name=value,... with
// the steps counted from 1: among the steps switched on for ffrun, among all for the address.
function setArguments(frames, { forFfrun = true } = {}) {
  const grouped = new Map();
  for (const change of run.changes.slice(0, run.nextChange)) {
    if (change.frame >= frames) continue;
    const steps = settings.steps.slice(0, change.position + 1);
    if (forFfrun && steps[change.position].off) continue;
    const number = forFfrun ? steps.filter((step) => !step.off).length : change.position + 1;
    const key = `${change.frame}:${number}`;
    const name = catalogue[settings.steps[change.position].effect].parameters[change.index].name;
    const assignments = grouped.get(key) ?? new Map();
    assignments.set(name, floatText(change.value));
    grouped.set(key, assignments);
  }
  return [...grouped].map(([key, assignments]) =>
    `${key}:${[...assignments].map(([name, value]) => `${name}=${value}`).join(',')}`);
}

function describe() {
  if (!catalogue) return;
  run.describedAt = performance.now();
  if (settings.steps.length === 0) {
    showCommands(['# Add an effect to see the commands.']);
    return;
  }
  const still = !run.video;
  const frames = framesToRender();
  // The steps switched on, which the hosts get.
  const working = settings.steps.map((step, position) => ({ step, position }))
    .filter(({ step }) => !step.off);
  const chainWords = working.map(({ step, position }) => {
    const changes = changedValues(step.effect, startingValues(position))
      .map((change) => `${change.name}=${floatText(change.value)}`).join(',');
    return `-p ${shellWord(catalogue[step.effect].name + (changes ? `:${changes}` : ''))}`;
  });
  const cardIsDefault = settings.cardSize.width === kCardSize.width &&
    settings.cardSize.height === kCardSize.height;
  const onCard = still && !run.still?.name;
  // ffmpeg and melt read a file: the card is made by ffrun, a webcam has to be recorded first.
  const source = shellWord(run.still?.name || run.videoName || (onCard ? 'card.png' : 'webcam.mp4'));
  const notes = [];
  const lines = [];
  const ffrun = ['ffrun apply', ...chainWords];
  if (onCard) {
    if (!cardIsDefault) ffrun.push(`--size ${settings.cardSize.width}x${settings.cardSize.height}`);
  } else {
    ffrun.push(`-i ${source}`);
  }
  ffrun.push(`--seed ${settings.seed}`);
  if (still) {
    ffrun.push(`--frames ${frames}`);
    for (const argument of setArguments(frames)) ffrun.push(`--set ${argument}`);
  }
  ffrun.push(`-o ${still ? 'out.png' : 'out.mp4'}`);
  lines.push(ffrun.join(' '), '');

  notes.push('ffmpeg and melt need the pack\'s frei0r filters installed, or FREI0R_PATH set to ' +
             'a build\'s frei0r-1 folder.');
  if (onCard) {
    notes.push('The first line writes the test card as card.png for them.');
  } else if (!still && !run.videoName) {
    notes.push('webcam.mp4 stands for a recording of your webcam.');
  }
  const width = run.width || settings.cardSize.width;
  const height = run.height || settings.cardSize.height;
  const steps = working.map(({ step }) => {
    // A frei0r filter takes the seed as its last parameter, "Seed", after the effect's own.
    const values = [...step.values.map(floatText), String(settings.seed)].join('|');
    return `frei0r=${catalogue[step.effect].name.toLowerCase()}:${values}`;
  });
  if (steps.length > 0 && width % kFfmpegWidthMultiple !== 0) {
    const scaled = Math.max(kFfmpegWidthMultiple,
                            Math.round(width / kFfmpegWidthMultiple) * kFfmpegWidthMultiple);
    steps.unshift(`scale=${scaled}:-2`);
    notes.push(`ffmpeg 5.1 shears frames whose width is not a multiple of ${kFfmpegWidthMultiple}: ` +
               `its line scales frames ${width} pixels wide to ${scaled} first, so its picture ` +
               'is like the page\'s but not the same.');
  }
  const melt = working.map(({ step }) => [
    `-filter frei0r.${catalogue[step.effect].name.toLowerCase()}`,
    ...changedValues(step.effect, step.values)
      .map((change) => `${shellWord(change.name)}=${floatText(change.value)}`),
    `Seed=${settings.seed}`,
  ].join(' ')).join(' ');
  if (onCard) lines.push(`ffrun apply${cardIsDefault ? '' : ` --size ${settings.cardSize.width}x${settings.cardSize.height}`} -o card.png`);
  const filterWords = steps.length > 0 ? ` -vf "${steps.join(',')}"` : '';
  const meltWords = melt ? ` ${melt}` : '';
  if (still) {
    lines.push(`ffmpeg -loop 1 -i ${source}${filterWords} -frames:v ${frames} -update 1 out.png`);
    // melt's default profile is 720x576 with wide pixels, which would pillarbox the picture: a
    // profile of its own size and square pixels gives the filters the page's frames, and the
    // PNG encoder keeps their RGB bytes.
    lines.push(`printf '%s\\n' description=still width=${width} height=${height} ` +
               'frame_rate_num=25 frame_rate_den=1 progressive=1 sample_aspect_num=1 ' +
               `sample_aspect_den=1 display_aspect_num=${width} display_aspect_den=${height} ` +
               '> still.profile');
    lines.push(`melt -profile still.profile ${source} out=${frames - 1}${meltWords} ` +
               '-consumer avformat:out.png vcodec=png pix_fmt=rgb24 update=1 real_time=0');
  } else {
    lines.push(`ffmpeg -i ${source}${filterWords} -pix_fmt yuv420p out.mp4`);
    lines.push(`melt ${source}${meltWords} -consumer avformat:out.mp4 real_time=0`);
    notes.push('melt renders at its profile\'s size, 720x576 unless -profile names another.');
  }
  const replayed = setArguments(frames).length;
  if (replayed > 0) {
    notes.push('ffmpeg and melt set the values the controls show from the first frame: only ' +
               'ffrun replays the changes made during the run (--set). Reset starts the run ' +
               'again from the present values.');
  }
  // ffrun's steps share rand() and an effect's animation, as the page's do; each frei0r filter
  // has its own.
  if (working.length > 1) {
    notes.push('ffmpeg and melt give each filter its own random numbers and animation, so with ' +
               'more than one step their picture can differ from the page; the ffrun line is the ' +
               'exact one.');
  }
  showCommands([...lines, '', ...notes.map((note) => `# ${note}`)]);
}

// The lines in the commands box, each word in a box of its own so that lines break only between
// words (a browser would break "--seed" after its hyphens); the text is the lines as they are.
function showCommands(lines) {
  const text = lines.join('\n');
  if (text === page.commands.textContent) return;
  const words = [];
  lines.forEach((line, number) => {
    if (number > 0) words.push('\n');
    line.split(' ').forEach((word, index) => {
      if (index > 0) words.push(' ');
      const element = document.createElement('span');
      element.className = 'word';
      element.textContent = word;
      words.push(element);
    });
  });
  page.commands.replaceChildren(...words);
}

// ---- The address -----------------------------------------------------------------------------

// The frames a link renders before it pauses: those shown on a paused still.
function framesToShare() {
  return run.paused && run.still ? run.frameNumber : settings.stopAfter;
}

function saveAddress() {
  if (!catalogue) return;
  const query = new URLSearchParams();
  settings.steps.forEach((step, position) => {
    query.append('effect', catalogue[step.effect].name.toLowerCase());
    if (step.off) query.append('on', '0');
    for (const change of changedValues(step.effect, startingValues(position))) {
      query.append(change.name, floatText(change.value));
    }
  });
  query.set('seed', String(settings.seed));
  query.set('source', settings.source);
  if (settings.source === 'card') {
    query.set('size', `${settings.cardSize.width}x${settings.cardSize.height}`);
  }
  const frames = framesToShare();
  if (frames > 0) query.set('frames', String(frames));
  for (const argument of setArguments(frames > 0 ? frames : Infinity, { forFfrun: false })) {
    query.append('set', argument);
  }
  history.replaceState(null, '', `?${query}`);
}

function parseValue(text) {
  const value = Number(text);
  return text.trim() !== '' && value >= 0 && value <= 1 ? value : null;
}

// A `set` of the address, FRAME:STEP:Name=value,..., as changes; problems get what is wrong.
function readChanges(text, problems) {
  const match = /^(\d{1,9}):(\d{1,3}):(.+)$/.exec(text);
  const position = match ? Number(match[2]) - 1 : -1;
  if (!match || position < 0 || position >= settings.steps.length) {
    problems.push(`set=${text} is not FRAME:STEP:Name=value with a step of the chain`);
    return [];
  }
  const { parameters, name } = catalogue[settings.steps[position].effect];
  const changes = [];
  for (const assignment of match[3].split(',')) {
    const [key, valueText = ''] = assignment.split('=');
    const index = parameters.findIndex((parameter) => parameter.name.toLowerCase() === key.toLowerCase());
    const value = parseValue(valueText);
    if (index < 0) problems.push(`${name} has no parameter ${key}`);
    else if (value === null) problems.push(`${key}=${valueText} is not from 0 to 1`);
    else changes.push({ frame: Number(match[1]), position, index, value });
  }
  return changes;
}

// Reads the settings from the address: each `effect` starts a step, the parameter names after it
// set its values; each `set` is a change during the run. Returns the changes by frame and what
// could not be read.
function readAddress() {
  const problems = [];
  const changeTexts = [];
  const query = new URLSearchParams(location.search);
  let step = null;
  for (const [key, text] of query) {
    if (key === 'effect') {
      const effect = catalogue.findIndex((entry) => entry.name.toLowerCase() === text.toLowerCase());
      if (effect < 0) {
        problems.push(`there is no effect ${text}`);
        step = null;
        continue;
      }
      step = { effect, values: defaults(effect) };
      settings.steps.push(step);
    } else if (key === 'seed') {
      const seed = Number(text);
      if (text.trim() !== '' && Number.isInteger(seed) && seed >= 0 && seed <= 4294967295) settings.seed = seed;
      else problems.push(`seed ${text} is not a whole number from 0 to 4294967295`);
    } else if (key === 'source') {
      if (['card', 'file', 'camera'].includes(text)) settings.source = text;
      else problems.push(`source ${text} is not card, file or camera`);
    } else if (key === 'size') {
      const size = parseSize(text);
      if (size && !tooLarge(size.width, size.height)) settings.cardSize = size;
      else problems.push(`size ${text} is not a card size WxH of at most ${kLargestSide} on a ` +
                         `side and ${kLargestPixels.toLocaleString('en')} pixels`);
    } else if (key === 'frames') {
      const frames = Number(text);
      if (text.trim() !== '' && Number.isInteger(frames) && frames >= 0) settings.stopAfter = frames;
      else problems.push(`frames ${text} is not a whole number`);
    } else if (key === 'set') {
      changeTexts.push(text);
    } else if (key === 'on' && step) {
      if (text === '0' || text === '1') step.off = text === '0';
      else problems.push(`on=${text} is not 0 or 1`);
    } else if (step) {
      const index = catalogue[step.effect].parameters
        .findIndex((parameter) => parameter.name.toLowerCase() === key.toLowerCase());
      const value = parseValue(text);
      if (index < 0) problems.push(`${catalogue[step.effect].name} has no parameter ${key}`);
      else if (value === null) problems.push(`${key}=${text} is not from 0 to 1`);
      else step.values[index] = value;
    } else {
      problems.push(`${key} comes before any effect`);
    }
  }
  const changes = changeTexts.flatMap((text) => readChanges(text, problems));
  changes.sort((a, b) => a.frame - b.frame);
  return { changes, problems };
}

// ---- Wiring ----------------------------------------------------------------------------------

function wire() {
  new ResizeObserver(([entry]) => {
    document.documentElement.style.setProperty('--picture-height',
                                               `${entry.target.getBoundingClientRect().height}px`);
  }).observe(document.getElementById('picture'));
  page.pause.addEventListener('click', () => {
    if (run.paused && run.still && settings.stopAfter > 0 && run.frameNumber >= settings.stopAfter) {
      settings.stopAfter = 0;
      page.frames.value = '0';
      saveAddress();
    }
    setPaused(!run.paused);
  });
  document.getElementById('step').addEventListener('click', stepOnce);
  // Reset starts over from the seed, a video from its start; a paused page shows the first frame
  // and stays paused.
  document.getElementById('reset').addEventListener('click', () => {
    clearMessage();
    const { paused } = run;
    restart();
    if (run.video && !run.stream) run.video.currentTime = 0;
    if (paused) stepOnce();
  });
  document.getElementById('snapshot').addEventListener('click', () => {
    page.output.toBlob((blob) => download(blob, `glitch-frame-${run.frameNumber}.png`), 'image/png');
  });
  page.record.addEventListener('click', () => (run.recording ? stopRecording() : startRecording()));
  page.gif.addEventListener('click', startGif);
  document.getElementById('surprise').addEventListener('click', surprise);
  page.compare.addEventListener('click', () => setComparing(!run.comparing));
  page.split.addEventListener('input', () => setSplit(Number(page.split.value)));
  // Dragging on the picture moves the split.
  page.stage.addEventListener('pointermove', (event) => {
    if (!run.comparing || event.buttons === 0) return;
    const box = page.stage.getBoundingClientRect();
    setSplit(((event.clientX - box.left) / box.width) * 100);
  });
  document.getElementById('full-screen').addEventListener('click', () => {
    page.stage.requestFullscreen().catch((error) => say(`The browser refused full screen (${error.message}).`));
  });
  document.getElementById('add').addEventListener('click', () => {
    const effect = 0;
    settings.steps.push({ effect, values: defaults(effect) });
    chainChanged({ position: settings.steps.length - 1, role: 'effect' });
  });
  document.getElementById('copy').addEventListener('click', async () => {
    describe();
    try {
      await navigator.clipboard.writeText(page.commands.textContent);
    } catch {
      say('The browser did not let the page copy: select the commands below and copy them.');
    }
  });
  page.seed.addEventListener('change', () => {
    // An emptied field or one the browser cannot read as a number reads as ''.
    const text = page.seed.value.trim();
    const seed = Number(text);
    if (text === '' || !Number.isInteger(seed) || seed < 0 || seed > 4294967295) {
      say(`The seed is a whole number from 0 to 4294967295; it stays ${settings.seed}.`);
      page.seed.value = String(settings.seed);
      return;
    }
    clearMessage();
    settings.seed = seed;
    restart();
    describe();
    saveAddress();
  });
  // Stop after N pauses the still on frame N, as ffrun --frames N ends there: a run already past
  // it starts again to stop there.
  page.frames.addEventListener('change', () => {
    const frames = Number(page.frames.value);
    settings.stopAfter = Number.isInteger(frames) && frames > 0 ? frames : 0;
    page.frames.value = String(settings.stopAfter);
    if (run.still && settings.stopAfter > 0) {
      if (run.frameNumber > settings.stopAfter) replayTo(settings.stopAfter);
      else if (run.frameNumber === settings.stopAfter) setPaused(true);
    }
    describe();
    saveAddress();
  });
  page.size.addEventListener('change', () => {
    const size = parseSize(page.size.value);
    if (!size || tooLarge(size.width, size.height)) {
      say(`The card size is WxH, at most ${kLargestSide} on a side and ` +
          `${kLargestPixels.toLocaleString('en')} pixels in all.`);
      return;
    }
    clearMessage();
    settings.cardSize = size;
    settings.source = 'card';
    syncSourceRadio();
    useCard();
    describe();
    saveAddress();
  });
  for (const radio of document.querySelectorAll('input[name=source]')) {
    radio.addEventListener('change', async () => {
      if (radio.value === 'card') {
        clearMessage();
        settings.source = 'card';
        useCard();
      } else if (radio.value === 'camera') {
        if (await openCamera()) settings.source = 'camera';
        else syncSourceRadio();
      } else {
        page.file.click();
        syncSourceRadio();
      }
      describe();
      saveAddress();
    });
  }
  page.file.addEventListener('change', () => {
    openFile(page.file.files[0]).then(describe);
  });
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    document.body.classList.add('dropping');
  });
  document.addEventListener('dragleave', () => document.body.classList.remove('dropping'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    document.body.classList.remove('dropping');
    openFile(event.dataTransfer.files[0]).then(describe);
  });
}

async function start() {
  try {
    pack = await createGlitchModule();
  } catch (error) {
    say(`The effects could not be loaded (${error}). Serve this folder from a web server: ` +
        'a page opened as a file cannot load its WebAssembly module.');
    return;
  }
  catalogue = JSON.parse(pack.UTF8ToString(pack._glitch_catalogue()));
  renderThumbnails();
  const { changes, problems } = readAddress();
  if (location.search === '') settings.steps.push(firstView());
  page.seed.value = String(settings.seed);
  page.frames.value = String(settings.stopAfter);
  page.size.value = `${settings.cardSize.width}x${settings.cardSize.height}`;
  wire();
  drawChain();
  if (settings.source === 'camera') {
    if (!(await openCamera())) settings.source = 'card';
  } else if (settings.source === 'file') {
    problems.push('a picture or video cannot travel in the address: choose it again');
    settings.source = 'card';
  }
  syncSourceRadio();
  if (settings.source === 'card') useCard(changes);
  if (problems.length > 0) say(`Parts of the address were left out: ${problems.join('; ')}.`);
  describe();
  saveAddress();
  window.playground = { catalogue, run, settings };
  document.body.dataset.ready = 'true';
  requestAnimationFrame(tick);
}

start();
