// SPDX-License-Identifier: MIT
// The WebAssembly module (ileafconv.mjs) against the native programs: encode, convert and
// decode of a table of images, each option, and the messages of refused files and options.
//
// usage: node module_test.mjs MODULE ILEAFCONV ILEAF2PNM
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, describe, test } from "node:test";
import { pathToFileURL } from "node:url";

const [modulePath, ileafconv, ileaf2pnm] = process.argv.slice(2);
const { encode, convert, decode } = await import(pathToFileURL(modulePath));
const scratch = mkdtempSync(join(tmpdir(), "ileafconv-web-"));
after(() => rmSync(scratch, { recursive: true, force: true }));

// --- Fixtures: PNM images made here, byte by byte ---

function bytes(...parts) {
  const arrays = parts.map((p) => (typeof p === "string" ? new TextEncoder().encode(p) : Uint8Array.from(p)));
  const out = new Uint8Array(arrays.reduce((n, a) => n + a.length, 0));
  let at = 0;
  for (const a of arrays) {
    out.set(a, at);
    at += a.length;
  }
  return out;
}

// Samples of width x height pixels of `channels` each, from sample(x, y, channel).
function samples(width, height, channels, sample) {
  const out = [];
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x) for (let c = 0; c < channels; ++c) out.push(sample(x, y, c));
  return out;
}

const big = (values) => values.flatMap((v) => [v >> 8, v & 255]);

// A picture of many colours: gradients and a deterministic noise.
function photoSample(x, y, c) {
  const noise = ((x * 7919 + y * 104729 + c * 31337) * 2654435761) >>> 24;
  return [x * 4, y * 5, (x + y) * 2][c] + (noise % 23) & 255;
}
const alphaOf = (x, y) => [0, 255, 128, 1, 254, 77][(x + 3 * y) % 6];
const photo = { width: 64, height: 48 };
const photoRgba = Uint8Array.from(
  samples(photo.width, photo.height, 4, (x, y, c) => (c === 3 ? alphaOf(x, y) : photoSample(x, y, c))));
const opaqueRgba = photoRgba.map((v, i) => (i % 4 === 3 ? 255 : v));
const pam = (rgba, { width, height }) =>
  bytes(`P7\nWIDTH ${width}\nHEIGHT ${height}\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n`, rgba);
const ppmOf = (rgba, { width, height }) =>
  bytes(`P6\n${width} ${height}\n255\n`, rgba.filter((v, i) => i % 4 !== 3));

const images = {
  "P1 plain bitmap": bytes("P1\n# a comment\n5 3\n", "1 0 1 0 1\n0 1 0 1 0\n1 1 0 0 1\n"),
  "P4 raw bitmap of 13 x 4": bytes("P4\n13 4\n", [0xa5, 0x58, 0xff, 0x00, 0x0f, 0xf8, 0x81, 0x08]),
  "P2 plain grey of maxval 15": bytes("P2\n4 4\n15\n", samples(4, 4, 1, (x, y) => x + 4 * y).join(" ")),
  "P5 raw grey of 256 levels": bytes("P5\n17 17\n255\n", samples(17, 17, 1, (x, y) => (x + 17 * y) % 256)),
  "P5 raw grey of 16 bits": bytes("P5\n8 8\n65535\n", big(samples(8, 8, 1, (x, y) => (x + 8 * y) * 1000))),
  "P3 plain colour of six colours": bytes("P3\n3 2\n255\n255 0 0  0 255 0  0 0 255\n9 9 9  200 100 50  0 0 255\n"),
  "P6 of two colours": bytes("P6\n9 3\n255\n", samples(9, 3, 3, (x, y, c) => ((x + y) % 2 ? [10, 20, 30][c] : 240))),
  "P6 of many colours": ppmOf(opaqueRgba, photo),
  "P6 of 16 bits": bytes("P6\n20 10\n65535\n", big(samples(20, 10, 3, (x, y, c) => (x * 3001 + y * 5003 + c * 7) % 65536))),
  "P6 of maxval 1000": bytes("P6\n6 5\n1000\n", big(samples(6, 5, 3, (x, y, c) => (x * 150 + y * 40 + c * 3) % 1001))),
  "P6 followed by a second image": bytes("P6\n2 1\n255\n", [1, 2, 3, 4, 5, 6], "P6\n1 1\n255\n", [9, 9, 9]),
  "P7 RGB_ALPHA": pam(photoRgba, photo),
  "P7 GRAYSCALE_ALPHA": bytes("P7\nWIDTH 8\nHEIGHT 8\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n",
    samples(8, 8, 2, (x, y, c) => (c ? alphaOf(x, y) : x * 30 + y))),
  "P7 RGB_ALPHA of 16 bits": bytes("P7\nWIDTH 7\nHEIGHT 5\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
    big(samples(7, 5, 4, (x, y, c) => (c === 3 ? [0, 65535, 32768, 1][(x + y) % 4] : (x * 9000 + y * 300 + c) % 65536)))),
  "P7 BLACKANDWHITE": bytes("P7\nWIDTH 6\nHEIGHT 2\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n",
    [1, 0, 1, 1, 0, 0, 0, 1, 0, 0, 1, 1]),
};

// --- The native programs ---

let fileCount = 0;
function fileOf(content) {
  const path = join(scratch, `input-${fileCount++}`);
  writeFileSync(path, content);
  return path;
}

const argumentsOf = ({ colors, dither, gray, background } = {}) => [
  ...(colors !== undefined ? ["--colors", String(colors)] : []),
  ...(dither === false ? ["--no-dither"] : []),
  ...(gray ? ["--gray"] : []),
  ...(background !== undefined ? ["--background", background] : []),
];

// What a program makes of the file: its output, or the message it prints after the file's name.
function run(program, args, content) {
  const path = fileOf(content);
  const ran = spawnSync(program, [...args, path], { maxBuffer: 1 << 28 });
  if (ran.status === 0) return { output: new Uint8Array(ran.stdout) };
  const message = ran.stderr.toString();
  const prefix = `${program.split("/").pop()}: ${path}: `;
  assert.ok(message.startsWith(prefix) && ran.status === 1, `${program} failed: ${message}`);
  return { message: message.slice(prefix.length).trimEnd() };
}
const nativeRaster = (content, options) => run(ileafconv, ["-q", ...argumentsOf(options)], content);

// ileaf2pnm's pixels of a raster, as RGBA: its P4 or P6 read here.
function nativePixels(raster) {
  const pnm = run(ileaf2pnm, [], raster).output;
  const text = new TextDecoder("latin1").decode(pnm.subarray(0, 40));
  const header = /^(P[46])\n(\d+) (\d+)\n(255\n)?/.exec(text);
  const [kind, width, height] = [header[1], Number(header[2]), Number(header[3])];
  const data = pnm.subarray(header[0].length);
  const rgba = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x) {
      const i = y * width + x;
      const rgb = kind === "P4"
        ? Array(3).fill((data[y * ((width + 7) >> 3) + (x >> 3)] >> (7 - (x & 7))) & 1 ? 0 : 255)
        : [data[3 * i], data[3 * i + 1], data[3 * i + 2]];
      rgba.set([...rgb, 255], 4 * i);
    }
  return { width, height, data: rgba };
}

const depthOf = (raster) => (raster[22] << 8) | raster[23];

async function checkDecode(raster) {
  const decoded = await decode(raster);
  const expected = nativePixels(raster);
  assert.equal(decoded.width, expected.width);
  assert.equal(decoded.height, expected.height);
  assert.equal(decoded.bitsPerPixel, depthOf(raster));
  assert.ok(decoded.data instanceof Uint8ClampedArray);
  assert.deepEqual(decoded.data, expected.data);
}

async function rejection(promise) {
  try {
    await promise;
  } catch (e) {
    assert.ok(e instanceof Error);
    return e.message;
  }
  assert.fail("expected a failure");
}

// --- The tests ---

describe("convert gives ileafconv's raster, decode ileaf2pnm's pixels", () => {
  const depths = new Set();
  for (const [name, content] of Object.entries(images))
    test(name, async () => {
      const expected = nativeRaster(content).output;
      const raster = await convert(content);
      assert.deepEqual(raster, expected);
      depths.add(depthOf(raster));
      await checkDecode(raster);
    });
  test("a raster converted again", async () => {
    const raster = nativeRaster(images["P6 of many colours"], { colors: 40 }).output;
    assert.deepEqual(await convert(raster), nativeRaster(raster).output);
    assert.deepEqual(await convert(raster.buffer), nativeRaster(raster).output);
  });
  test("every depth was made", () => assert.deepEqual([...depths].sort((a, b) => a - b), [1, 8, 24]));
});

const optionCases = [
  {},
  { colors: 16 },
  { colors: 16, dither: false },
  { colors: 2 },
  { colors: 256, dither: true },
  { gray: true },
  { gray: true, colors: 2 },
  { gray: true, colors: 5, dither: false },
  { background: "#204080" },
  { background: "#FF0000", colors: 8 },
  { dither: false },
];

describe("options, as ileafconv's", () => {
  for (const options of optionCases) {
    const name = JSON.stringify(options);
    test(`convert of an alpha picture ${name}`, async () => {
      const content = images["P7 RGB_ALPHA"];
      const raster = await convert(content, options);
      assert.deepEqual(raster, nativeRaster(content, options).output);
      await checkDecode(raster);
    });
    test(`convert of a 16-bit picture ${name}`, async () => {
      const content = images["P6 of 16 bits"];
      assert.deepEqual(await convert(content, options), nativeRaster(content, options).output);
    });
    test(`encode of RGBA with alpha ${name}`, async () => {
      const raster = await encode({ ...photo, data: new Uint8ClampedArray(photoRgba) }, options);
      assert.deepEqual(raster, nativeRaster(pam(photoRgba, photo), options).output);
    });
    test(`encode of opaque RGBA ${name}`, async () => {
      const raster = await encode({ ...photo, data: opaqueRgba }, options);
      assert.deepEqual(raster, nativeRaster(ppmOf(opaqueRgba, photo), options).output);
    });
  }
  test("encode of a few colours and of two", async () => {
    for (const rgba of [[1, 2, 3, 255, 200, 0, 0, 255, 1, 2, 3, 255, 0, 0, 0, 0], [0, 0, 0, 255, 9, 9, 9, 255]]) {
      const image = { width: rgba.length / 8, height: 2, data: Uint8Array.from(rgba) };
      assert.deepEqual(await encode(image), nativeRaster(pam(image.data, image)).output);
    }
  });
  test("encode of an empty picture", async () => {
    const image = { width: 0, height: 3, data: new Uint8Array(0) };
    assert.deepEqual(await encode(image), nativeRaster(pam(image.data, image)).output);
  });
});

describe("refused files: ileafconv's and ileaf2pnm's messages", () => {
  const photoFile = images["P6 of many colours"];
  const refused = {
    "a PPM cut short": photoFile.subarray(0, 1000),
    "a PPM without its maxval": bytes("P6\n2 2\n"),
    "a header with a letter": bytes("P6\n2 x\n255\n"),
    "a plain PGM with a sample beyond maxval": bytes("P2\n2 1\n7\n3 9\n"),
    "a PAM without ENDHDR": bytes("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\n"),
    "an empty file": bytes(),
    "white space only": bytes("  \n\t"),
    "a width beyond the raster's": bytes("P6\n70000 1\n255\n"),
    "something else": bytes("hello, world"),
    "a raster cut short": nativeRaster(photoFile).output.subarray(0, 500),
  };
  for (const [name, content] of Object.entries(refused))
    test(name, async () => {
      // The module's reading names the library where ileafconv names itself.
      const expected = nativeRaster(content).message?.replace("that ileafconv reads", "that tollax reads");
      assert.ok(expected !== undefined);
      assert.equal(await rejection(convert(content)), expected);
    });

  test("a picture too large for the WebAssembly memory", async () => {
    assert.equal(await rejection(convert(bytes("P6\n60000 60000\n255\n"))),
      "the image is 60000 x 60000 pixels, which need 40.2 GiB of memory: more than the 4.0 GiB this process may use");
    assert.equal(await rejection(decode(bytes([0x89, 0x4f, 0x50, 0x53, 0, 4, 0, 75, 0, 75, 1, 2, 3, 4, 0, 0, 0, 0,
      0xff, 0xff, 0xff, 0xff, 0, 24, 0, 0x29, 0, 0, 0, 0, 0]))),
      "the image is 65535 x 65535 pixels, which need 16.0 GiB of memory: more than the 4.0 GiB this process may use");
    // The module still works.
    assert.deepEqual(await convert(images["P6 of two colours"]), nativeRaster(images["P6 of two colours"]).output);
  });

  const formats = {
    PNG: [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52],
    JPEG: [0xff, 0xd8, 0xff, 0xe0, 0, 16, 0x4a, 0x46, 0x49, 0x46, 0],
    GIF: bytes("GIF89a\x01\x00\x01\x00\x00\x00\x00"),
  };
  for (const [format, content] of Object.entries(formats))
    test(`a ${format} image, which the browser decodes`, async () => {
      assert.equal(await rejection(convert(bytes(content))),
        `cannot read ${format} images: tollax in WebAssembly has no format modules`);
    });

  const raster8 = nativeRaster(images["P6 of many colours"], { colors: 20 }).output;
  const badIndex = raster8.slice();
  badIndex[31 + 768 + 5] = 200;
  const badDepth = raster8.slice();
  badDepth[23] = 16;
  const badSignature = raster8.slice();
  badSignature[1] = 0x51;
  const brokenRasters = {
    "a raster cut in its rows": raster8.subarray(0, raster8.length - 7),
    "a raster cut in its palette": raster8.subarray(0, 300),
    "a raster cut in its header": raster8.subarray(0, 12),
    "a colour index beyond the colour count": badIndex,
    "a depth of 16 bits": badDepth,
    "a wrong signature": badSignature,
    "no bytes": bytes(),
    "a PPM": images["P6 of many colours"],
  };
  for (const [name, content] of Object.entries(brokenRasters))
    test(`decode of ${name}`, async () => {
      const expected = run(ileaf2pnm, [], content).message;
      assert.ok(expected !== undefined);
      assert.equal(await rejection(decode(content)), expected);
    });
  test("decode of a raster that claims more rows than it holds takes no memory for them", async () => {
    const header = bytes([0x89, 0x4f, 0x50, 0x53, 0, 4, 0, 75, 0, 75, 1, 2, 3, 4, 0, 0, 0, 0,
      0x75, 0x30, 0x75, 0x30, 0, 24, 0, 0x29, 0, 0, 0, 0, 0], new Uint8Array(1000));
    assert.equal(await rejection(decode(header)), run(ileaf2pnm, [], header).message);
    // 30000 x 30000 RGBA pixels would have taken 3.4 GiB.
    assert.ok(process.memoryUsage().rss < 256 * 2 ** 20);
  });
  test("decode of a raster followed by other bytes", async () => {
    const raster = nativeRaster(images["P3 plain colour of six colours"]).output;
    await checkDecode(bytes(raster, [1, 2, 3]));
  });
});

describe("wrong arguments", () => {
  const image = { width: 1, height: 1, data: new Uint8Array([1, 2, 3, 255]) };
  const badOptions = [
    [{ colors: 1 }, "option 'colors' expects a number of colours from 2 to 256, found '1'"],
    [{ colors: 257 }, "option 'colors' expects a number of colours from 2 to 256, found '257'"],
    [{ colors: 2.5 }, "option 'colors' expects a number of colours from 2 to 256, found '2.5'"],
    [{ colors: "16" }, "option 'colors' expects a number of colours from 2 to 256, found '16'"],
    [{ dither: "no" }, "option 'dither' expects true or false, found 'no'"],
    [{ gray: 1 }, "option 'gray' expects true or false, found '1'"],
    [{ background: "red" }, "option 'background' expects a colour '#rrggbb' (such as '#ffffff'), found 'red'"],
    [{ background: "#12345" }, "option 'background' expects a colour '#rrggbb' (such as '#ffffff'), found '#12345'"],
    [{ colour: 3 }, "unknown option 'colour'"],
    [null, "expected the options as an object of colors, dither, gray, background, found null"],
  ];
  for (const [options, message] of badOptions)
    test(`options ${JSON.stringify(options)}`, async () => {
      assert.equal(await rejection(encode(image, options)), message);
      assert.equal(await rejection(convert(images["P1 plain bitmap"], options)), message);
    });
  test("an image of other bytes than its size", async () => {
    assert.equal(await rejection(encode({ width: 2, height: 2, data: new Uint8Array(15) })),
      "expected an image of 8-bit RGBA pixels, {width, height, data} with width x height x 4 bytes of data, found 2 x 2 pixels and 15 bytes");
    assert.match(await rejection(encode({ width: -1, height: 2, data: new Uint8Array(0) })), /found no width and height$/);
    assert.match(await rejection(encode({ width: 1, height: 1, data: [1, 2, 3, 4] })), /found 1 x 1 pixels and no bytes$/);
  });
  test("an image wider than a raster", async () => {
    assert.equal(await rejection(encode({ width: 65536, height: 1, data: new Uint8Array(65536 * 4) })),
      "an Interleaf raster is at most 65535 x 65535 pixels, not 65536 x 1");
    assert.equal(await rejection(encode({ width: 65536, height: 1, data: new Uint8Array(65536 * 4) }, { gray: true })),
      "an Interleaf raster is at most 65535 x 65535 pixels, not 65536 x 1");
  });
  test("bytes that are not bytes", async () => {
    assert.equal(await rejection(convert("P6 1 1 255 abc")),
      "expected the file's bytes as a Uint8Array or an ArrayBuffer, found string");
    assert.equal(await rejection(decode(undefined)),
      "expected the file's bytes as a Uint8Array or an ArrayBuffer, found undefined");
  });
});
