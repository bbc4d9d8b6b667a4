// Animated GIF files of RGBA frames, for the page's "Record GIF": the colours are brought to a
// fixed palette of 6 x 7 x 6 levels (nearest level, no dithering, so each channel stays within
// half a level of the frame's), and the frames are packed with the format's LZW code.

const kLevels = { red: 6, green: 7, blue: 6 };
const kPaletteSize = 256;
const kLzwMinimumCodeSize = 8;
const kLargestCode = 4095;

// The palette, red major: 252 colours, then black to fill 256.
function palette() {
  const colours = new Uint8Array(kPaletteSize * 3);
  let at = 0;
  for (let red = 0; red < kLevels.red; ++red) {
    for (let green = 0; green < kLevels.green; ++green) {
      for (let blue = 0; blue < kLevels.blue; ++blue) {
        colours[at++] = Math.round((red * 255) / (kLevels.red - 1));
        colours[at++] = Math.round((green * 255) / (kLevels.green - 1));
        colours[at++] = Math.round((blue * 255) / (kLevels.blue - 1));
      }
    }
  }
  return colours;
}

// Each pixel's palette index.
function indexPixels(rgba) {
  const indices = new Uint8Array(rgba.length / 4);
  for (let pixel = 0, at = 0; pixel < indices.length; ++pixel, at += 4) {
    const red = Math.round((rgba[at] * (kLevels.red - 1)) / 255);
    const green = Math.round((rgba[at + 1] * (kLevels.green - 1)) / 255);
    const blue = Math.round((rgba[at + 2] * (kLevels.blue - 1)) / 255);
    indices[pixel] = (red * kLevels.green + green) * kLevels.blue + blue;
  }
  return indices;
}

// The indices in GIF's variable-length LZW code, which starts with a clear code, starts over
// with another once 4095 codes are in use, and widens its codes as the table grows.
function lzw(indices) {
  const clear = 1 << kLzwMinimumCodeSize;
  const end = clear + 1;
  const bytes = [];
  const table = new Map();
  let codeSize = kLzwMinimumCodeSize + 1;
  let next = end + 1;
  let buffer = 0;
  let bits = 0;
  const output = (code) => {
    buffer |= code << bits;
    bits += codeSize;
    while (bits >= 8) {
      bytes.push(buffer & 0xff);
      buffer >>>= 8;
      bits -= 8;
    }
    // A decoder widens its codes once the table has filled the present width.
    if (next >= 1 << codeSize && codeSize < 12) ++codeSize;
  };
  output(clear);
  let current = indices[0];
  for (let i = 1; i < indices.length; ++i) {
    const key = (current << 8) | indices[i];
    const known = table.get(key);
    if (known !== undefined) {
      current = known;
      continue;
    }
    output(current);
    if (next >= kLargestCode) {
      output(clear);
      table.clear();
      codeSize = kLzwMinimumCodeSize + 1;
      next = end + 1;
    } else {
      table.set(key, next++);
    }
    current = indices[i];
  }
  output(current);
  output(end);
  if (bits > 0) bytes.push(buffer & 0xff);
  return bytes;
}

// The GIF of `frames` (RGBA bytes of width x height each) shown `delay` hundredths of a second
// each, looping for ever.
export function encodeGif(frames, width, height, delay) {
  const parts = [];
  const word = (value) => [value & 0xff, (value >> 8) & 0xff];
  const text = (value) => [...value].map((character) => character.charCodeAt(0));
  // Header, the screen with its 256-colour global table, and the loop extension.
  parts.push(new Uint8Array([...text('GIF89a'), ...word(width), ...word(height), 0xf7, 0, 0]));
  parts.push(palette());
  parts.push(new Uint8Array([0x21, 0xff, 11, ...text('NETSCAPE2.0'), 3, 1, 0, 0, 0]));
  for (const rgba of frames) {
    parts.push(new Uint8Array([0x21, 0xf9, 4, 0, ...word(delay), 0, 0,
                               0x2c, 0, 0, 0, 0, ...word(width), ...word(height), 0,
                               kLzwMinimumCodeSize]));
    const code = lzw(indexPixels(rgba));
    // Sub-blocks of at most 255 bytes, then an empty one.
    const blocks = new Uint8Array(code.length + Math.ceil(code.length / 255) + 1);
    let at = 0;
    for (let start = 0; start < code.length; start += 255) {
      const block = code.slice(start, start + 255);
      blocks[at++] = block.length;
      blocks.set(block, at);
      at += block.length;
    }
    blocks[at] = 0;
    parts.push(blocks);
  }
  parts.push(new Uint8Array([0x3b]));
  return new Blob(parts, { type: 'image/gif' });
}
