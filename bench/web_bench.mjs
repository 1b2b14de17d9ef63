// SPDX-License-Identifier: MIT
// The web case's timings (bench/benchlib/web.py runs it): the WebAssembly module against
// native ileafconv on the photo's PPM, in rounds, each round running every subject once in
// turn after a warm-up round:
//   native     ileafconv PPM, through bench_measure (its wall time)
//   node       convert(the PPM's bytes) in this Node process
//   encode     encode(the photo's RGBA pixels as an ImageData) in headless Chromium
//   png        OffscreenCanvas.convertToBlob({type: "image/png"}) of the same pixels, the
//              canvas filled before the timing
// then, once, convert of the large PPM in Chromium. Every raster is checked against the
// native one. Prints the figures as JSON: the time of each run of each subject in seconds.
//
// usage: node bench/web_bench.mjs --web DIR --measure BENCH_MEASURE --program ILEAFCONV
//            --ppm PPM --raster RASTER --large-ppm PPM --large-raster RASTER --rounds N
//            --packages DIR [--chromium PROGRAM]
// (DIR: where web/package.json's packages are installed, puppeteer-core among them)
import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { extname, join } from "node:path";
import { pathToFileURL } from "node:url";

const option = (name, fallback) => {
  const at = process.argv.indexOf(`--${name}`);
  if (at < 0 && fallback === undefined) throw new Error(`web_bench: --${name} is missing`);
  return at < 0 ? fallback : process.argv[at + 1];
};
const web = option("web");
const rounds = Number(option("rounds"));
const files = {
  ppm: option("ppm"),
  raster: option("raster"),
  "large-ppm": option("large-ppm"),
  "large-raster": option("large-raster"),
};
const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");
const fail = (why) => {
  console.error(`web_bench: ${why}`);
  process.exit(1);
};

function nativeSeconds() {
  const ran = spawnSync(option("measure"), ["/dev/null", "/dev/null", option("program"), files.ppm],
    { encoding: "utf8" });
  const [seconds, , status] = ran.stdout.split(/\s+/);
  if (ran.status !== 0 || status !== "0") fail(`ileafconv ${files.ppm} failed: ${ran.stderr}`);
  return Number(seconds);
}

// The page's files and the bench's images, on 127.0.0.1.
const served = (path) => (path.startsWith("/bench/") ? files[path.slice(7)] : join(web, path));
const types = { ".html": "text/html", ".mjs": "text/javascript", ".wasm": "application/wasm" };
const server = createServer((request, response) => {
  const path = served(new URL(request.url, "http://127.0.0.1").pathname);
  if (path === join(web, "/blank")) return response.writeHead(200, { "Content-Type": "text/html" }).end("<!doctype html>");
  try {
    const body = readFileSync(path ?? "");
    response.writeHead(200, { "Content-Type": types[extname(path)] ?? "application/octet-stream" });
    response.end(body);
  } catch {
    response.writeHead(404).end();
  }
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

const { convert } = await import(pathToFileURL(join(web, "ileafconv.mjs")));
const ppm = readFileSync(files.ppm);
const expected = sha256(readFileSync(files.raster));

const require = createRequire(join(option("packages"), "package.json"));
const puppeteer = (await import(pathToFileURL(require.resolve("puppeteer-core")))).default;
const profile = mkdtempSync(join(tmpdir(), "ileafconv-bench-chromium-"));
const browser = await puppeteer.launch({
  executablePath: option("chromium", "/usr/bin/chromium"),
  headless: true,
  userDataDir: profile,
  args: ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync",
    ...(process.getuid?.() === 0 ? ["--no-sandbox"] : [])],
});
try {
  const page = await browser.newPage();
  page.setDefaultTimeout(0);
  await page.goto(`${origin}/blank`);
  // The page's side: the photo's pixels, and one timed run of a subject on them.
  await page.evaluate(async () => {
    const module = await import("/ileafconv.mjs");
    const bytes = new Uint8Array(await (await fetch("/bench/ppm")).arrayBuffer());
    // The bench's PPMs have a header of three lines and maxval 255.
    let at = 0;
    for (let lines = 0; lines < 3; ++at) if (bytes[at] === 10) ++lines;
    const [width, height] = new TextDecoder().decode(bytes.subarray(0, at)).split(/\s+/).slice(1, 3).map(Number);
    const pixels = new ImageData(width, height);
    for (let i = 0, j = at; i < pixels.data.length; i += 4, j += 3) {
      pixels.data[i] = bytes[j];
      pixels.data[i + 1] = bytes[j + 1];
      pixels.data[i + 2] = bytes[j + 2];
      pixels.data[i + 3] = 255;
    }
    const canvas = new OffscreenCanvas(width, height);
    canvas.getContext("2d").putImageData(pixels, 0, 0);
    const hex = async (data) => [...new Uint8Array(await crypto.subtle.digest("SHA-256", data))]
      .map((b) => b.toString(16).padStart(2, "0")).join("");
    globalThis.subjects = {
      async encode() {
        const start = performance.now();
        const raster = await module.encode(pixels);
        return [(performance.now() - start) / 1000, await hex(raster)];
      },
      async png() {
        const start = performance.now();
        const blob = await canvas.convertToBlob({ type: "image/png" });
        return [(performance.now() - start) / 1000, blob.size];
      },
      async large() {
        const input = new Uint8Array(await (await fetch("/bench/large-ppm")).arrayBuffer());
        const start = performance.now();
        const raster = await module.convert(input);
        return [(performance.now() - start) / 1000, await hex(raster)];
      },
    };
  });
  const times = { native: [], node: [], encode: [], png: [] };
  for (let round = 0; round <= rounds; ++round) {
    const native = nativeSeconds();
    const start = performance.now();
    const raster = await convert(ppm);
    const node = (performance.now() - start) / 1000;
    if (sha256(raster) !== expected) fail("convert in Node gave another raster than ileafconv");
    const [encode, encoded] = await page.evaluate(() => subjects.encode());
    if (encoded !== expected) fail("encode in Chromium gave another raster than ileafconv");
    const [png, pngBytes] = await page.evaluate(() => subjects.png());
    if (!(pngBytes > 0)) fail("Chromium made no PNG");
    if (round === 0) continue; // the warm-up
    for (const [name, seconds] of Object.entries({ native, node, encode, png })) times[name].push(seconds);
  }
  const [large, largeRaster] = await page.evaluate(() => subjects.large());
  if (largeRaster !== sha256(readFileSync(files["large-raster"])))
    fail("convert of the large PPM in Chromium gave another raster than ileafconv");
  console.log(JSON.stringify({ ...times, large, chromium: await browser.version() }));
} finally {
  await browser.close();
  server.close();
  rmSync(profile, { recursive: true, force: true });
}
