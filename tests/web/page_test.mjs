// SPDX-License-Identifier: MIT
// The page (build/web) in Debian's Chromium, headless, driven through puppeteer-core: served on
// 127.0.0.1 by a small server of this test, which is the proxy of the page's browser context
// too, so that it sees every request of the page, its workers and its service worker. Several files given to the file input at once, PNM files
// and PNGs written here, a raster and broken files: each download's bytes against ileafconv's
// (a raster's PNG against ileaf2pnm's pixels), with each option; the broken files' messages;
// the phases shown; "Download all"'s zip; a folder, opened and dropped; names, Tab and a phone's width; then, the
// network cut, the page loaded again from its service worker and converting; the page opened
// as a file; and no request but for the page's own files. It saves a screenshot of the page
// with a converted photo.
// Skipped (77) when Chromium, the built page or web/node_modules (npm ci in web/) is missing.
//
// usage: node page_test.mjs WEB_DIR WEB_SOURCE_DIR ILEAFCONV ILEAF2PNM SCREENSHOT_PNG
// (WEB_SOURCE_DIR: web/, whose node_modules npm ci fills)
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { deflateSync } from "node:zlib";

const [webDir, webSource, ileafconv, ileaf2pnm, screenshotPath] = process.argv.slice(2);
const started = Date.now();

function skip(why) {
  console.log(`SKIP: ${why}`);
  process.exit(77);
}
function fail(why) {
  console.error(`FAIL: ${why}`);
  process.exitCode = 1;
}

const chromium = process.env.CHROMIUM ??
  ["chromium", "chromium-browser"].map((name) => spawnSync("sh", ["-c", `command -v ${name}`]).stdout.toString().trim())
    .find((path) => path !== "");
if (!chromium) skip("no chromium on PATH (apt-get install chromium), nor CHROMIUM set");
if (!existsSync(join(webDir, "index.html")) || !existsSync(join(webDir, "ileafconv.mjs")))
  skip(`the page is not built in ${webDir} (make web)`);
let puppeteer, unzipSync;
try {
  const require = createRequire(join(resolve(webSource), "package.json"));
  puppeteer = require("puppeteer-core");
  ({ unzipSync } = require("fflate"));
} catch {
  skip(`puppeteer-core or fflate is not installed in ${webSource}/node_modules (npm ci in web/)`);
}

// ---- Fixtures, written here.
const work = mkdtempSync(join(tmpdir(), "ileafconv-page-test."));
process.on("exit", () => rmSync(work, { recursive: true, force: true }));

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
// A PNG of 8-bit RGB or RGBA pixels (rows of width * channels bytes), no other chunk.
function png(width, height, channels, pixel) {
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc32(body), body.length + 4);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, channels === 4 ? 6 : 2, 0, 0, 0], 8);
  const rows = Buffer.alloc(height * (1 + width * channels));
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) rows.set(pixel(x, y), y * (1 + width * channels) + 1 + x * channels);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk("IHDR", header),
    chunk("IDAT", deflateSync(rows)), chunk("IEND", Buffer.alloc(0))]);
}
const pnm = (header, pixels) => Buffer.concat([Buffer.from(header, "latin1"), Buffer.from(pixels)]);
const gradient = (x, y) => [(x * 7) & 255, (y * 11) & 255, (x * y) & 255];
// A landscape of a kind, for the screenshot: an evening sky, the sun, two hills and a lake.
function scene(x, y, w, h) {
  const noise = (((Math.imul(x, 73856093) ^ Math.imul(y, 19349663)) >>> 0) % 1000) / 1000 - 0.5;
  const mix = (a, b, t) => a.map((v, i) => Math.round(Math.min(255, Math.max(0, v + (b[i] - v) * t + noise * 6))));
  const horizon = h * 0.62;
  const sky = (v) => mix([30, 60, 140], [250, 170, 90], Math.min(1, v / horizon) ** 1.6);
  const sunAt = [w * 0.68, h * 0.42];
  const glow = (px, py) => Math.max(0, 1 - Math.hypot(px - sunAt[0], py - sunAt[1]) / (h * 0.1));
  const far = horizon - h * 0.12 * (0.6 + 0.4 * Math.sin(x / w * 7 + 1));
  const near = horizon - h * 0.05 * (1 + Math.sin(x / w * 4 + 2.5)) + h * 0.04;
  if (y < far) return mix(sky(y), [255, 240, 200], glow(x, y));
  if (y < near) return mix([70, 60, 110], [40, 90, 70], (y - far) / (near - far + 1));
  if (y < horizon + h * 0.06) return mix([40, 90, 50], [20, 60, 30], (x % 17) / 40);
  const mirror = 2 * (horizon + h * 0.06) - y;
  const ripple = Math.sin(y * 0.9 + Math.sin(x * 0.05) * 3) * 0.15;
  return mix(mix(sky(Math.max(0, mirror)), [255, 240, 200], glow(x, mirror)), [20, 40, 90], 0.35 + ripple);
}
const files = {
  "gradient.ppm": pnm("P6\n37 23\n255\n", Array.from({ length: 37 * 23 }, (_, i) => gradient(i % 37, Math.floor(i / 37))).flat()),
  "grey16.pgm": pnm("P5\n9 5\n65535\n", Array.from({ length: 45 }, (_, i) => [(i * 1453) >> 8, (i * 1453) & 255]).flat()),
  "plain.pbm": Buffer.from("P1\n# a plain bitmap\n5 3\n1 0 1 0 1\n0 1 0 1 0\n1 1 0 0 1\n", "latin1"),
  "alpha.pam": pnm("P7\nWIDTH 4\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
    [255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 9, 9, 9, 200, 1, 2, 3, 4, 200, 100, 50, 255, 0, 0, 0, 255, 255, 255, 255, 255]),
  "photo.png": png(41, 29, 3, gradient),
  "few.png": png(16, 8, 3, (x, y) => [[200, 30, 30], [30, 200, 30], [30, 30, 200], [250, 250, 250]][(x >> 2) ^ (y & 1) & 3]),
  "cutout.png": png(12, 10, 4, (x, y) => [...gradient(x, y), (x + y) % 3 === 0 ? 0 : 255]),
  "broken.png": png(8, 8, 3, gradient).subarray(0, 40),
};
for (const [name, bytes] of Object.entries(files)) writeFileSync(join(work, name), bytes);
// A raster, made by ileafconv, to be shown and saved as a PNG; and a raster cut short.
const nativeOf = (name, args = []) => execFileSync(ileafconv, ["-q", ...args, join(work, name)]);
writeFileSync(join(work, "opened.leaf"), nativeOf("gradient.ppm", ["--colors", "40"]));
writeFileSync(join(work, "cut.leaf"), nativeOf("gradient.ppm").subarray(0, 50));
const pictures = [...Object.keys(files), "opened.leaf", "cut.leaf"];
// The broken files and their messages: the browser's for the PNG, ileaf2pnm's for the raster.
const broken = { "broken.png": /^broken\.png: not a picture this browser decodes \(.+\)$/, "cut.leaf": null };
{
  const run = spawnSync(ileaf2pnm, [join(work, "cut.leaf")]);
  const prefix = `ileaf2pnm: ${join(work, "cut.leaf")}: `;
  const message = run.stderr.toString().trim();
  if (run.status === 0 || !message.startsWith(prefix)) throw new Error(`ileaf2pnm took the cut raster: ${message}`);
  broken["cut.leaf"] = `cut.leaf: ${message.slice(prefix.length)}`;
}
// A partly transparent PNG of every alpha, whose pixels the canvas holds premultiplied: over
// white its raster must be ileafconv's, over another colour some samples one level off.
const partial = "partial.png";
writeFileSync(join(work, partial), png(256, 256, 4, (x, y) => [x, (x * 7) & 255, 255 - x, y]));

// ---- The server: the page's files, and, as the page's proxy, a log of every request.
const requests = [];
let offline = false;
const types = { ".html": "text/html", ".css": "text/css", ".mjs": "text/javascript", ".js": "text/javascript",
  ".wasm": "application/wasm", ".png": "image/png" };
const server = createServer((request, response) => {
  requests.push(`${request.method} ${request.url}`);
  const url = new URL(request.url, `http://${request.headers.host}`);
  if (offline || url.host !== origin.host) {
    request.socket.destroy();
    return;
  }
  const path = normalize(decodeURIComponent(url.pathname)).replace(/^\/+/, "") || "index.html";
  const file = join(webDir, path);
  if (path.startsWith("..") || !existsSync(file)) {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, { "content-type": types[extname(file)] ?? "application/octet-stream" });
  response.end(readFileSync(file));
});
server.on("connect", (request, socket) => {
  requests.push(`CONNECT ${request.url}`);
  socket.destroy();
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const origin = new URL(`http://127.0.0.1:${server.address().port}`);

const browser = await puppeteer.launch({
  executablePath: chromium,
  headless: true,
  userDataDir: join(work, "profile"),
  args: [
    ...(process.getuid?.() === 0 ? ["--no-sandbox"] : []),
    "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync",
    // The browser's own service that asks Google about a page's form fields, not the page's.
    "--disable-features=AutofillServerCommunication",
  ],
});
const checked = [];
try {
  // The page's own context goes through the server as its proxy: each request of the page, its
  // workers and its service worker is seen there, the browser's own services aside.
  const context = await browser.createBrowserContext({ proxyServer: origin.origin, proxyBypassList: ["<-loopback>"] });
  const page = await context.newPage();
  await page.setViewport({ width: 900, height: 900 });
  const pageRequests = [];
  page.on("request", (request) => pageRequests.push(request.url()));
  page.on("pageerror", (error) => fail(`the page threw: ${error.message}`));
  const client = await page.createCDPSession();
  await client.send("Browser.setDownloadBehavior", { behavior: "deny" });
  await openPage(page);

  // Every file at once, with the phases of each picture seen.
  await page.evaluate(() => {
    window.phasesSeen = new Set();
    new MutationObserver(() => document.querySelectorAll(".phase").forEach((p) => window.phasesSeen.add(p.textContent)))
      .observe(document.getElementById("results"), { subtree: true, childList: true, characterData: true });
  });
  await giveFiles(page, pictures);
  const phasesSeen = await page.evaluate(() => [...window.phasesSeen]);
  for (const phase of ["decoding\u2026", "converting\u2026", "preview\u2026"])
    check(phasesSeen.includes(phase), `the phase '${phase}' was shown (seen: ${phasesSeen.join(", ")})`);

  // The options, each set as a person sets them; every picture converted again.
  const optionRows = [
    { form: {}, args: [] },
    { form: { colors: "16" }, args: ["--colors", "16"] },
    { form: { colors: "16", dither: false }, args: ["--colors", "16", "--no-dither"] },
    { form: { gray: true }, args: ["--gray"] },
    { form: { colors: "5", gray: true, background: "#336699" }, args: ["--colors", "5", "--gray", "--background", "#336699"] },
  ];
  for (const { form, args } of optionRows) {
    await setOptions(page, form);
    await checkResults(page, pictures, args);
  }
  // A number of colours out of range: named under the options, the rasters kept as they were.
  await setOptions(page, { colors: "300", gray: true, background: "#336699" });
  const refusal = await page.$eval("#options-error", (e) => (e.hidden ? null : e.textContent));
  check(refusal !== null && refusal.includes("2 to 256"), `300 colours refused under the options: ${refusal}`);
  await checkResults(page, pictures, optionRows.at(-1).args);
  await checkPartialAlpha(page);
  await checkBrowserJpeg(page);
  await checkAccess(page);

  // "Download all": one zip of every download, under their names.
  const shown = await results(page);
  const zip = await downloadAll(page);
  const good = shown.filter((r) => r.download !== null);
  check(Object.keys(zip).sort().join() === good.map((r) => r.download).sort().join(),
    `the zip holds ${Object.keys(zip).join(", ")}`);
  for (const r of good) check(Buffer.compare(Buffer.from(zip[r.download] ?? []), r.bytes) === 0, `the zip's ${r.download}`);

  // A folder: its files by their paths in it, hidden ones left out, the zip keeping the
  // folders and telling apart two rasters of one name.
  await page.click("#clear");
  await setOptions(page, {});
  const album = join(work, "album");
  mkdirSync(join(album, "inner"), { recursive: true });
  const inAlbum = { "album/photo.png": "photo.png", "album/photo.ppm": "gradient.ppm", "album/inner/few.png": "few.png" };
  for (const [path, fixture] of Object.entries(inAlbum)) writeFileSync(join(work, path), files[fixture]);
  writeFileSync(join(album, ".hidden"), "not a picture");
  await (await page.$("#folder")).uploadFile(album);
  await waitForResults(page, Object.keys(inAlbum).length);
  const inFolder = await results(page);
  check(inFolder.map((r) => r.name).sort().join() === Object.keys(inAlbum).sort().join(),
    `the folder's pictures by their paths: ${inFolder.map((r) => r.name).join(", ")}`);
  for (const r of inFolder)
    check(r.bytes !== null && Buffer.compare(r.bytes, nativeOf(r.name)) === 0, `${r.name}'s raster is ileafconv's`);
  const folderZip = await downloadAll(page);
  check(Object.keys(folderZip).sort().join() === "album/inner/few.leaf,album/photo-2.leaf,album/photo.leaf",
    `the folder's zip holds ${Object.keys(folderZip).join(", ")}`);

  // The same folder and a file dropped on the page.
  await page.click("#clear");
  const dropped = { items: [], files: [album, join(work, "gradient.ppm")], dragOperationsMask: 1 };
  for (const type of ["dragEnter", "dragOver", "drop"])
    await client.send("Input.dispatchDragEvent", { type, x: 200, y: 200, data: dropped });
  await waitForResults(page, Object.keys(inAlbum).length + 1);
  const drop = await results(page);
  check(drop.map((r) => r.name).sort().join() === [...Object.keys(inAlbum), "gradient.ppm"].sort().join(),
    `the pictures dropped by their paths: ${drop.map((r) => r.name).join(", ")}`);
  for (const r of drop)
    check(r.bytes !== null && Buffer.compare(r.bytes, nativeOf(r.name)) === 0, `${r.name} dropped: ileafconv's raster`);

  // The screenshot: a photo at 16 colours.
  await page.click("#clear");
  writeFileSync(join(work, "landscape.png"), png(360, 200, 3, (x, y) => scene(x, y, 360, 200)));
  await setOptions(page, { colors: "16" });
  await giveFiles(page, ["landscape.png"]);
  const shot = await page.evaluate(() => {
    const top = document.getElementById("options").getBoundingClientRect().top + scrollY - 8;
    const bottom = document.getElementById("results").getBoundingClientRect().bottom + scrollY + 8;
    return { x: 0, y: top, width: document.documentElement.clientWidth, height: bottom - top };
  });
  await page.mouse.move(0, 0);
  await page.screenshot({ path: screenshotPath, clip: shot });

  // The network cut after a first visit that converted nothing: the page comes back from what
  // its service worker kept, and converts and zips.
  const fresh = await browser.createBrowserContext({ proxyServer: origin.origin, proxyBypassList: ["<-loopback>"] });
  const again = await fresh.newPage();
  // A device of almost no memory: each picture is let into the WebAssembly alone, in turn.
  await again.evaluateOnNewDocument(() => Object.defineProperty(Navigator.prototype, "deviceMemory", { get: () => 1e-6 }));
  again.on("request", (request) => pageRequests.push(request.url()));
  again.on("pageerror", (error) => fail(`the page threw offline: ${error.message}`));
  await openPage(again);
  await again.evaluate(() => navigator.serviceWorker.ready);
  offline = true;
  await openPage(again);
  check(await again.evaluate(() => navigator.serviceWorker.controller !== null), "offline, the service worker serves the page");
  const offlineFiles = ["gradient.ppm", "photo.png", "opened.leaf", "few.png", "plain.pbm", "cutout.png"];
  await giveFiles(again, offlineFiles);
  await setOptions(again, { colors: "5" });
  await checkResults(again, offlineFiles, ["--colors", "5"]);
  const offlineZip = await downloadAll(again);
  check(Object.keys(offlineZip).length === offlineFiles.length, `the zip made offline holds ${Object.keys(offlineZip).join(", ")}`);

  // Opened as a file, the browser refuses the page's modules: the page says how to serve it.
  const asFile = await fresh.newPage();
  // (The load event comes after the module script ran or failed.)
  await asFile.goto(pathToFileURL(join(resolve(webDir), "index.html")).href, { waitUntil: "load" });
  const notice = await asFile.$eval("#notice", (e) => e.textContent).catch(() => null);
  check(notice !== null && notice.includes("http.server"), `opened as a file, the page says: ${notice}`);

  // No request but for the page's own files, from the page, its workers and the browser.
  const own = new RegExp(`^GET ${origin.origin.replace(/[.]/g, "\\.")}/[a-z_.-]*$`);
  const foreign = requests.filter((r) => !own.test(r));
  check(foreign.length === 0, `no request beyond the page's files (seen: ${foreign.join(", ")})`);
  const pageForeign = pageRequests.filter((url) => !url.startsWith(origin.origin + "/") && !/^(blob|data):/.test(url));
  check(pageForeign.length === 0, `the page asked for nothing elsewhere (seen: ${pageForeign.join(", ")})`);
} finally {
  await browser.close();
  server.close();
}
console.log(`${checked.length} checks, ${process.exitCode ? "some failed" : "all passed"} in ` +
  `${((Date.now() - started) / 1000).toFixed(1)} s; screenshot ${screenshotPath}`);

// ---- Steps.
function check(ok, what) {
  checked.push(what);
  if (!ok) fail(what);
}

async function openPage(page) {
  await page.goto(`${origin.origin}/`, { waitUntil: "load" });
  await page.waitForFunction(() => document.getElementById("notice") === null, { timeout: 10000 });
}

// Gives the file input these files at once, and waits until each is converted or refused.
async function giveFiles(page, names) {
  const before = await page.$$eval("#results > li", (items) => items.length);
  const input = await page.$("input[type=file][multiple]#files");
  await input.uploadFile(...names.map((name) => join(work, name)));
  await waitForResults(page, before + names.length);
}

async function waitForResults(page, count) {
  await page.waitForFunction((count) => {
    const items = [...document.querySelectorAll("#results > li")];
    return items.length === count && items.every((item) => item.dataset.state !== "working");
  }, { timeout: 60000 }, count);
}

async function setOptions(page, { colors = "", dither = true, gray = false, background = "#ffffff" }) {
  const count = await page.$$eval("#results > li", (items) => items.length);
  await page.evaluate((values) => {
    const form = document.getElementById("options");
    form.elements.colors.value = values.colors;
    form.elements.dither.checked = values.dither;
    form.elements.gray.checked = values.gray;
    form.elements.background.value = values.background;
    form.dispatchEvent(new Event("change", { bubbles: true }));
  }, { colors, dither, gray, background });
  await waitForResults(page, count);
}

// Each result as the page shows it: its name, its download's name and bytes, its message.
async function results(page) {
  const shown = await page.$$eval("#results > li", (items) => Promise.all(items.map(async (item) => {
    const link = item.querySelector(".download a");
    const alert = item.querySelector("[role=alert]");
    const done = item.dataset.state === "done";
    return {
      name: item.querySelector(".name").textContent,
      download: done ? link.getAttribute("download") : null,
      href: done ? link.href : null,
      bytes: done ? [...new Uint8Array(await (await fetch(link.href)).arrayBuffer())] : null,
      pixels: done && link.getAttribute("download").endsWith(".png") ? await pngPixels(link.href) : null,
      message: alert.hidden ? null : alert.textContent,
      // What the page lays out of the picture's facts, views and download.
      laidOut: [".facts", ".views", ".download"].filter((part) => item.querySelector(part).checkVisibility()),
    };
    async function pngPixels(href) {
      const bitmap = await createImageBitmap(await (await fetch(href)).blob(),
        { colorSpaceConversion: "none", premultiplyAlpha: "none" });
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const context = canvas.getContext("2d");
      context.drawImage(bitmap, 0, 0);
      return [bitmap.width, bitmap.height, ...context.getImageData(0, 0, bitmap.width, bitmap.height).data];
    }
  })));
  return shown.map((r) => ({ ...r, bytes: r.bytes && Buffer.from(r.bytes) }));
}

// "Download all": the zip's files, or none, the page's message checked.
async function downloadAll(page) {
  await page.click("#download-all");
  await page.waitForFunction(() => !document.getElementById("zip-link").hidden || !document.getElementById("zip-error").hidden);
  const bytes = await page.$eval("#zip-link", async (link) =>
    (link.hidden ? null : [...new Uint8Array(await (await fetch(link.href)).arrayBuffer())]));
  check(bytes !== null, `a zip made (${await page.$eval("#zip-error", (e) => e.textContent)})`);
  return bytes === null ? {} : unzipSync(new Uint8Array(bytes));
}

// Every picture's download against ileafconv's raster with these arguments, the raster's PNG
// against ileaf2pnm's pixels, the broken files' messages in their places.
async function checkResults(page, names, args) {
  const shown = await results(page);
  const options = args.join(" ") || "no option";
  for (const name of names) {
    const r = shown.find((s) => s.name === name);
    if (r === undefined) {
      check(false, `${name} is shown`);
      continue;
    }
    if (name in broken) {
      check(r.download === null && r.message !== null, `${name} refused (${options})`);
      check(r.laidOut.length === 0, `${name} refused shows its message alone, not ${r.laidOut} (${options})`);
      const expected = broken[name];
      check(typeof expected === "string" ? r.message === expected : expected.test(r.message ?? ""),
        `${name}'s message '${r.message}', expected '${expected}'`);
      continue;
    }
    if (name.endsWith(".leaf")) {
      check(r.download === name.replace(/\.leaf$/, ".png"), `${name} is offered as ${r.download}`);
      const ppm = execFileSync(ileaf2pnm, [join(work, name)]);
      check(r.pixels !== null && samePixels(r.pixels, ppm), `${name}'s PNG has ileaf2pnm's pixels`);
      continue;
    }
    check(r.download === name.replace(/\.[a-z]+$/, ".leaf"), `${name} is offered as ${r.download}`);
    check(r.message === null, `${name} converted (${options}): ${r.message}`);
    check(r.bytes !== null && Buffer.compare(r.bytes, nativeOf(name, args)) === 0,
      `${name}'s raster is ileafconv's (${options})`);
  }
}

// [width, height, RGBA...] against a raw PPM or PBM of ileaf2pnm.
function samePixels(rgba, pnmBytes) {
  const text = pnmBytes.toString("latin1");
  const header = /^(P[46])\s+(\d+)\s+(\d+)\s+(?:(\d+)\s)?/.exec(text);
  if (header === null) return false;
  const [, kind, width, height] = header;
  if (rgba[0] !== Number(width) || rgba[1] !== Number(height)) return false;
  const data = pnmBytes.subarray(header[0].length);
  for (let i = 0; i < width * height; i++) {
    const expected = kind === "P6" ? [...data.subarray(i * 3, i * 3 + 3)]
      : Array(3).fill((data[Math.floor(i / width) * Math.ceil(width / 8) + Math.floor((i % width) / 8)] >> (7 - (i % width) % 8)) & 1 ? 0 : 255);
    const got = rgba.slice(2 + i * 4, 2 + i * 4 + 4);
    if (got[0] !== expected[0] || got[1] !== expected[1] || got[2] !== expected[2] || got[3] !== 255) return false;
  }
  return true;
}

// The partly transparent PNG through the page against ileafconv, over white and over another
// background: how many samples differ, by how much at most.
async function checkPartialAlpha(page) {
  await setOptions(page, {});
  await giveFiles(page, [partial]);
  for (const background of ["#ffffff", "#336699"]) {
    await setOptions(page, { background });
    const r = (await results(page)).find((s) => s.name === partial);
    check(r.download !== null, `${partial} converted over ${background}`);
    const pageRaster = join(work, "page-partial.leaf");
    writeFileSync(pageRaster, r.bytes);
    const got = execFileSync(ileaf2pnm, [pageRaster]);
    const expected = execFileSync(ileaf2pnm, [], { input: nativeOf(partial, ["--background", background]) });
    let differing = 0, largest = 0;
    for (let i = 0; i < expected.length; i++) {
      const d = Math.abs(expected[i] - got[i]);
      if (d > 0) differing++;
      largest = Math.max(largest, d);
    }
    console.log(`partly transparent PNG over ${background}: ${differing} of ${expected.length} bytes of ileaf2pnm's PPM differ, by ${largest} at most`);
    // Over white the premultiplied samples give ileafconv's composite exactly; over another
    // colour some are one level off.
    check(background === "#ffffff" ? differing === 0 : largest <= 1,
      `${partial} over ${background}: ${differing} samples differ, by ${largest} at most`);
  }
}

// A JPEG of Chromium's own encoder (4:2:0, true colour), through the page against ileafconv.
async function checkBrowserJpeg(page) {
  await setOptions(page, {});
  const jpeg = await page.evaluate(async () => {
    const canvas = new OffscreenCanvas(64, 48);
    const context = canvas.getContext("2d");
    const image = context.createImageData(64, 48);
    for (let i = 0; i < 64 * 48; i++) image.data.set([(i * 7) & 255, (i >> 6) * 5, (i * i) & 255, 255], i * 4);
    context.putImageData(image, 0, 0);
    return [...new Uint8Array(await (await canvas.convertToBlob({ type: "image/jpeg", quality: 0.9 })).arrayBuffer())];
  });
  writeFileSync(join(work, "chromium.jpg"), Buffer.from(jpeg));
  await giveFiles(page, ["chromium.jpg"]);
  const r = (await results(page)).find((s) => s.name === "chromium.jpg");
  check(r.bytes !== null && Buffer.compare(r.bytes, nativeOf("chromium.jpg")) === 0,
    "a JPEG of Chromium's encoder: the page's raster is ileafconv's (the same decoder)");
}

// For the keyboard and screen readers: every control named, the pictures too, each reached by
// Tab; on a phone's width nothing wider than the screen, fitted and at 1:1.
async function checkAccess(page) {
  const nodes = [];
  const walk = (node) => {
    nodes.push(node);
    for (const child of node.children ?? []) walk(child);
  };
  walk(await page.accessibility.snapshot());
  const controls = nodes.filter((n) => ["button", "checkbox", "spinbutton", "ColorWell", "link", "textbox", "img", "image"].includes(n.role));
  const unnamed = controls.filter((n) => !n.name);
  check(controls.length > 20 && unnamed.length === 0,
    `every control and picture has a name (${controls.length}; unnamed: ${unnamed.map((n) => n.role).join(", ")})`);
  const pictures = await page.$$eval("#results > li[data-state=done]", (items) => items.length);
  check(controls.filter((n) => n.role === "img" || n.role === "image").length >= pictures, `each picture shown is named (${pictures} done)`);
  const reached = new Set();
  await page.evaluate(() => document.activeElement?.blur());
  for (let i = 0; i < 14; i++) {
    await page.keyboard.press("Tab");
    reached.add(await page.evaluate(() => document.activeElement?.id));
  }
  for (const id of ["files", "folder", "colors", "dither", "gray", "background", "download-all", "actual-size"])
    check(reached.has(id), `Tab reaches #${id} (reached: ${[...reached].join(", ")})`);
  await page.setViewport({ width: 360, height: 740 });
  for (const actualSize of [false, true]) {
    await page.evaluate((on) => {
      const box = document.getElementById("actual-size");
      if (box.checked !== on) box.click();
    }, actualSize);
    const width = await page.evaluate(() => document.documentElement.scrollWidth);
    check(width <= 360, `on a phone's width the page is ${width} pixels wide${actualSize ? " at 1:1" : ""}`);
  }
  await page.click("#actual-size");
  await page.setViewport({ width: 900, height: 900 });
}
