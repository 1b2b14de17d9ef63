// SPDX-License-Identifier: MIT
// The types of ileafconv.mjs: tollax's raster work (reading PNM and rasters, the census, the
// colour reduction, the raster encoder and decoder) compiled to WebAssembly, for a page, a
// module worker or Node 18 and later. Every function is async: the first call loads and
// compiles ileafconv_wasm.wasm, which lies beside ileafconv.mjs with emscripten's loader
// ileafconv_wasm.mjs; later calls use it. The
// WebAssembly runs on one thread, the caller's: call it from a worker to keep a page
// responsive. A failure rejects with an Error whose message is one line: tollax's message,
// the text that ileafconv or ileaf2pnm print after the file's name, or the option at fault.

/** How a picture becomes a raster: ileafconv's --colors, --no-dither, --gray, --background. */
export interface EncodeOptions {
  /** Reduce a picture of more colours to at most this many (2 to 256); absent: keep every colour. */
  colors?: number;
  /** With colors, diffuse each pixel's error to its neighbours (true, the default) or not. */
  dither?: boolean;
  /** Turn the picture grey first (299 R + 587 G + 114 B). */
  gray?: boolean;
  /** The colour transparent pixels are laid over, "#rrggbb"; "#ffffff" by default. */
  background?: string;
}

/** 8-bit RGBA pixels, row after row from the top: an ImageData or anything of that shape. */
export interface RgbaImage {
  width: number;
  height: number;
  /** width * height * 4 bytes: red, green, blue, alpha. */
  data: Uint8ClampedArray | Uint8Array;
}

/** A raster decoded: what ileaf2pnm gives, as RGBA (alpha always 255). */
export interface DecodedRaster {
  width: number;
  height: number;
  /** The raster's depth: 1, 8 or 24. */
  bitsPerPixel: 1 | 8 | 24;
  /** width * height * 4 bytes; new ImageData(data, width, height) shows it. */
  data: Uint8ClampedArray;
}

/** The raster that ileafconv writes for these pixels (alpha laid over the background). */
export function encode(image: RgbaImage, options?: EncodeOptions): Promise<Uint8Array>;

/**
 * The raster that ileafconv makes of a file that tollax reads itself: PNM (P1 to P7, 8 and
 * 16 bits, with alpha) or an Interleaf raster. Other formats (PNG, JPEG, ...) are refused:
 * decode them in the browser and give their pixels to encode.
 */
export function convert(bytes: Uint8Array | ArrayBuffer, options?: EncodeOptions): Promise<Uint8Array>;

/** The pixels of a raster, as ileaf2pnm gives them. */
export function decode(bytes: Uint8Array | ArrayBuffer): Promise<DecodedRaster>;
