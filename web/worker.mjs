// SPDX-License-Identifier: MIT
// The page's module worker: one picture at a time, converted into a raster, or one raster
// into a PNG, with the pictures the page shows; or the zip of "Download all". The pool
// (pool.mjs) sends {task} and gets {phase} messages while it runs, then {result} or {error}.
import { convert, decode, encode } from "./ileafconv.mjs";

// The pool lets a picture into the WebAssembly's memory only while the pictures converting at
// once stay within the page's budget of pixels: the worker asks, then waits for its turn.
let admit = null;
function admitted(pixels) {
  return new Promise((resolve) => {
    admit = resolve;
    self.postMessage({ ask: pixels });
  });
}

self.onmessage = async ({ data: { task, granted } }) => {
  if (granted) {
    admit();
    return;
  }
  try {
    const result = task.zip ? await zipOf(task.zip) : await conversionOf(task);
    self.postMessage({ result }, transferablesOf(result));
  } catch (error) {
    self.postMessage({ error: error instanceof Error ? error.message : String(error) });
  }
};

const phase = (name) => self.postMessage({ phase: name });

// What a file holds, by its first bytes: a PNM image or an Interleaf raster, which tollax
// reads itself, or a picture for the browser to decode.
function kindOf(head) {
  if (head.length >= 2 && head[0] === 0x50 && head[1] >= 0x31 && head[1] <= 0x37) return "pnm";
  if (head.length >= 4 && head[0] === 0x89 && head[1] === 0x4f && head[2] === 0x50 && head[3] === 0x53)
    return "raster";
  return "picture";
}

// The number of pixels a PNM or raster header gives, or null where it cannot be read.
function headerPixels(kind, head) {
  if (kind === "raster") return head.length < 22 ? null : ((head[18] << 8) | head[19]) * ((head[20] << 8) | head[21]);
  const text = new TextDecoder("latin1").decode(head).replace(/#[^\n]*/g, " ");
  const size = text[1] === "7" ? /WIDTH\s+(\d+)[^]*?HEIGHT\s+(\d+)/.exec(text) ?? /HEIGHT\s+(\d+)[^]*?WIDTH\s+(\d+)/.exec(text)
    : /^P[1-6]\s+(\d+)\s+(\d+)/.exec(text);
  return size === null ? null : Number(size[1]) * Number(size[2]);
}

// A task: {file, options, original}; original asks for the picture before conversion too.
async function conversionOf({ file, options, original: wantOriginal }) {
  phase("decoding");
  const head = new Uint8Array(await file.slice(0, 4096).arrayBuffer());
  const kind = kindOf(head);
  if (kind !== "picture") await admitted(headerPixels(kind, head) ?? file.size);
  if (kind === "raster") {
    const raster = await decode(new Uint8Array(await file.arrayBuffer()));
    phase("preview");
    return {
      kind,
      facts: factsOf(raster, file.size),
      output: await pngOf(raster),
      preview: await bitmapOf(raster),
      original: null,
    };
  }
  let raster, original = null;
  if (kind === "pnm") {
    const bytes = new Uint8Array(await file.arrayBuffer());
    phase("converting");
    raster = await convert(bytes, options);
    // The picture as tollax reads it: the raster made without reducing its colours.
    if (wantOriginal && (options.colors !== undefined || options.gray))
      original = await bitmapOf(await decode(await convert(bytes, { background: options.background })));
  } else {
    const image = await pixelsOf(file, (bitmap) => { if (wantOriginal) original = bitmap; else bitmap.close(); });
    phase("converting");
    raster = await encode(image, options);
  }
  phase("preview");
  const decoded = await decode(raster);
  if (wantOriginal && original === null) original = await bitmapOf(decoded);
  return {
    kind,
    facts: factsOf(decoded, raster.length),
    output: new Blob([raster], { type: "image/x-interleaf" }),
    preview: await bitmapOf(decoded),
    original,
  };
}

// The browser's decoding of a picture, as the file holds it: no colour profile applied, no
// premultiplied alpha. The bitmap goes to keep (to show as the original).
async function pixelsOf(file, keep) {
  let bitmap;
  try {
    bitmap = await createImageBitmap(file, { colorSpaceConversion: "none", premultiplyAlpha: "none" });
  } catch (error) {
    throw new Error(`not a picture this browser decodes (${error.message})`);
  }
  const { width, height } = bitmap;
  await admitted(width * height);
  const canvas = new OffscreenCanvas(width, height);
  const context = canvas.getContext("2d", { willReadFrequently: true });
  context.drawImage(bitmap, 0, 0);
  keep(bitmap);
  return context.getImageData(0, 0, width, height);
}

// What the page shows of a raster: its size, depth, number of colours and bytes.
function factsOf({ width, height, bitsPerPixel, data }, bytes) {
  return { width, height, bitsPerPixel, colours: colourCount(data), bytes };
}

// The number of distinct colours of RGBA pixels (alpha aside), one bit a colour.
function colourCount(data) {
  const seen = new Uint32Array(1 << 19);
  let count = 0;
  for (let i = 0; i < data.length; i += 4) {
    const colour = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    const word = colour >>> 5, bit = 1 << (colour & 31);
    if ((seen[word] & bit) === 0) {
      seen[word] |= bit;
      count++;
    }
  }
  return count;
}

// A bitmap of decoded pixels for the page to draw; none for an empty picture.
function bitmapOf({ width, height, data }) {
  if (width === 0 || height === 0) return null;
  return createImageBitmap(new ImageData(data, width, height));
}

// A raster's pixels as a PNG, by the browser's encoder.
async function pngOf({ width, height, data }) {
  if (width === 0 || height === 0) throw new Error("the raster has no pixels to write as a PNG");
  const canvas = new OffscreenCanvas(width, height);
  canvas.getContext("2d").putImageData(new ImageData(data, width, height), 0, 0);
  return canvas.convertToBlob({ type: "image/png" });
}

// The zip of [{name, blob}], each file deflated; fflate is loaded the first time.
async function zipOf(files) {
  const { zipSync } = await import("./fflate.mjs");
  const entries = {};
  for (const { name, blob } of files) entries[name] = [new Uint8Array(await blob.arrayBuffer()), { level: 6 }];
  return new Blob([zipSync(entries)], { type: "application/zip" });
}

function transferablesOf(result) {
  if (result instanceof Blob) return [];
  return [result.preview, result.original].filter((bitmap) => bitmap !== null);
}
