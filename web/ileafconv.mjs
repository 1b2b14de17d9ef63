// SPDX-License-Identifier: MIT
// ileafconv in WebAssembly, for a page, a module worker or Node 18 and later: encode, convert
// and decode (ileafconv.d.ts and doc/web.md give the interface). The module
// (ileafconv_wasm.mjs and ileafconv_wasm.wasm, beside this file) is loaded at the first call.
import createModule from "./ileafconv_wasm.mjs";

const wasmUrl = new URL("./ileafconv_wasm.wasm", import.meta.url);

let loading = null;

// The module's bytes: from the file in Node, from the page's server elsewhere.
async function wasmBytes() {
  if (typeof process === "object" && process.versions?.node !== undefined) {
    const { readFile } = await import("node:fs/promises");
    return readFile(wasmUrl);
  }
  const response = await fetch(wasmUrl);
  if (!response.ok) throw new Error(`cannot load ${wasmUrl}: HTTP status ${response.status}`);
  return new Uint8Array(await response.arrayBuffer());
}

// The module, loaded once; a load that failed (the network, say) is tried again at the next call.
function module() {
  loading ??= wasmBytes().then((wasmBinary) => createModule({ wasmBinary })).catch((e) => {
    loading = null;
    throw e;
  });
  return loading;
}

const optionNames = ["colors", "dither", "gray", "background"];

// The options as the module takes them, or an Error naming the one at fault, in the words of
// ileafconv's option messages.
function conversionOf(options) {
  if (options === undefined) options = {};
  if (options === null || typeof options !== "object")
    throw new Error(`expected the options as an object of ${optionNames.join(", ")}, found ${String(options)}`);
  for (const name of Object.keys(options))
    if (!optionNames.includes(name)) throw new Error(`unknown option '${name}'`);
  const { colors, dither = true, gray = false, background = "#ffffff" } = options;
  if (colors !== undefined && !(Number.isInteger(colors) && colors >= 2 && colors <= 256))
    throw new Error(`option 'colors' expects a number of colours from 2 to 256, found '${String(colors)}'`);
  for (const [name, value] of [["dither", dither], ["gray", gray]])
    if (typeof value !== "boolean")
      throw new Error(`option '${name}' expects true or false, found '${String(value)}'`);
  if (typeof background !== "string" || !/^#[0-9a-fA-F]{6}$/.test(background))
    throw new Error(`option 'background' expects a colour '#rrggbb' (such as '#ffffff'), found '${String(background)}'`);
  return [colors ?? 0, dither ? 1 : 0, gray ? 1 : 0, Number.parseInt(background.slice(1), 16)];
}

function bytesOf(bytes) {
  if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes);
  if (ArrayBuffer.isView(bytes)) return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  throw new Error(`expected the file's bytes as a Uint8Array or an ArrayBuffer, found ${typeof bytes}`);
}

function pixelsOf(image) {
  const { width, height, data } = image ?? {};
  const sized = Number.isInteger(width) && Number.isInteger(height) && width >= 0 && height >= 0;
  const isBytes = data instanceof Uint8ClampedArray || data instanceof Uint8Array;
  if (!sized || !isBytes || data.length !== width * height * 4)
    throw new Error(
      `expected an image of 8-bit RGBA pixels, {width, height, data} with width x height x 4 bytes of data, found ${sized ? `${width} x ${height} pixels and ${isBytes ? data.length : "no"} bytes` : "no width and height"}`);
  return { width, height, data: new Uint8Array(data.buffer, data.byteOffset, data.byteLength) };
}

// Runs a call of the module on the bytes, copied into its memory, and returns its result's
// bytes; a failure throws the module's message.
async function run(input, call, result) {
  const m = await module();
  const at = m._malloc(Math.max(1, input.length)) >>> 0;
  if (at === 0) throw new Error("not enough memory to hold the input");
  try {
    m.HEAPU8.set(input, at);
    let failed;
    try {
      failed = call(m, at, input.length);
    } catch (e) {
      // The module stopped (out of stack, say): a new one serves the next call.
      loading = null;
      throw new Error(`the WebAssembly module stopped: ${e.message}`);
    }
    if (failed) {
      const text = m._ileafconv_message() >>> 0;
      throw new Error(new TextDecoder().decode(m.HEAPU8.subarray(text, m.HEAPU8.indexOf(0, text))));
    }
    const bytes = m._ileafconv_result() >>> 0;
    const got = result(m, m.HEAPU8.slice(bytes, bytes + (m._ileafconv_result_size() >>> 0)));
    m._ileafconv_release();
    return got;
  } finally {
    if (loading !== null) m._free(at);
  }
}

export async function encode(image, options) {
  const how = conversionOf(options);
  const { width, height, data } = pixelsOf(image);
  return run(data, (m, at) => m._ileafconv_encode(at, width, height, ...how), (m, bytes) => bytes);
}

export async function convert(bytes, options) {
  const how = conversionOf(options);
  return run(bytesOf(bytes), (m, at, size) => m._ileafconv_convert(at, size, ...how), (m, raster) => raster);
}

export async function decode(bytes) {
  return run(bytesOf(bytes), (m, at, size) => m._ileafconv_decode(at, size), (m, rgba) => ({
    width: m._ileafconv_result_width(),
    height: m._ileafconv_result_height(),
    bitsPerPixel: m._ileafconv_result_bits_per_pixel(),
    data: new Uint8ClampedArray(rgba.buffer),
  }));
}
