// SPDX-License-Identifier: MIT
// The page: pictures opened or dropped, each converted in a worker of the pool into the
// raster ileafconv writes (a raster opened into a PNG), shown beside its original with its
// facts and its download; the options for all of them; "Download all" as one zip.
import { WorkerPool } from "./pool.mjs";

// As many workers as cores; the pictures converting at once within about 8 million pixels a
// GiB of the device's memory (a picture takes some 30 bytes a pixel while it converts).
const pool = new WorkerPool(new URL("./worker.mjs", import.meta.url), navigator.hardwareConcurrency || 2,
  (navigator.deviceMemory ?? 4) * 8_000_000);
const $ = (selector, within = document) => within.querySelector(selector);
const form = $("#options");
const results = $("#results");
const template = $("#result-template");
const phases = ["decoding", "converting", "preview"];
const items = new Set();
let zipTask = null;

// The options of the form, as the module takes them, or null when the form is invalid.
function chosenOptions() {
  const colours = form.elements.colors;
  colours.setCustomValidity("");
  const value = colours.value.trim();
  const options = {
    dither: form.elements.dither.checked,
    gray: form.elements.gray.checked,
    background: form.elements.background.value,
  };
  if (value !== "") {
    const count = Number(value);
    if (!(Number.isInteger(count) && count >= 2 && count <= 256)) {
      colours.setCustomValidity("a number of colours from 2 to 256, or empty to keep every colour");
      return null;
    }
    options.colors = count;
  }
  return options;
}

// The options pictures are converted with: the form's last valid ones.
let currentOptions = chosenOptions() ?? {};

// A file's download name: its name with the extension given, in its folder when it had one.
function outputName(path, extension) {
  const slash = path.lastIndexOf("/") + 1;
  const dot = path.lastIndexOf(".");
  return (dot > slash ? path.slice(0, dot) : path) + extension;
}

function addFiles(files) {
  for (const { file, path } of files) {
    const element = template.content.firstElementChild.cloneNode(true);
    // originalBackground: the background the original shown was laid over, null before it is.
    const item = { file, path, element, kind: null, task: null, output: null, url: null, originalBackground: null };
    $(".name", element).textContent = path;
    results.append(element);
    items.add(item);
    convertItem(item, currentOptions);
  }
  update();
}

// Converts (again) one item with the options; a conversion still running for it is dropped.
function convertItem(item, options) {
  item.task?.cancel();
  const { element } = item;
  element.dataset.state = "working";
  $("#zip-link").hidden = true;
  const progress = $("progress", element);
  const phase = $(".phase", element);
  progress.value = 0;
  progress.setAttribute("aria-label", `${item.path}: starting`);
  phase.textContent = "waiting for a worker";
  $(".progress", element).hidden = false;
  const wantOriginal = item.originalBackground === null ||
    (item.kind === "pnm" && item.originalBackground !== options.background);
  const task = pool.run({ file: item.file, options, original: wantOriginal }, (name) => {
    progress.value = phases.indexOf(name) + 1;
    phase.textContent = `${name}\u2026`;
    progress.setAttribute("aria-label", `${item.path}: ${name}`);
  });
  item.task = task;
  task.done.then(
    (result) => {
      if (item.task !== task || result === null) return;
      item.task = null;
      show(item, result, options);
    },
    (error) => {
      if (item.task !== task) return;
      item.task = null;
      fail(item, error.message);
    });
  update();
}

function show(item, { kind, facts, output, preview, original }, options) {
  const { element } = item;
  item.kind = kind;
  element.classList.toggle("raster-file", kind === "raster");
  $(".progress", element).hidden = true;
  $(".error", element).hidden = true;
  const { width, height, bitsPerPixel, colours, bytes } = facts;
  $(".size", element).textContent = `${width} \u00d7 ${height}`;
  $(".depth", element).textContent = `${bitsPerPixel} bit${bitsPerPixel === 1 ? "" : "s"} per pixel`;
  $(".colours", element).textContent = colours.toLocaleString("en");
  $(".bytes", element).textContent = bytes.toLocaleString("en");
  $(".facts", element).hidden = false;
  $(".raster figcaption", element).textContent =
    kind === "raster" ? "The raster, as ileaf2pnm gives it" : "Raster, decoded from its bytes";
  draw($(".raster canvas", element), preview, `${item.path}: the raster`);
  if (original !== null) {
    draw($(".original canvas", element), original, `${item.path}: the original`);
    item.originalBackground = options.background;
  }
  $(".views", element).hidden = false;
  if (item.url !== null) URL.revokeObjectURL(item.url);
  item.output = { name: outputName(item.path, kind === "raster" ? ".png" : ".leaf"), blob: output };
  item.url = URL.createObjectURL(output);
  const link = $(".download a", element);
  const name = item.output.name.slice(item.output.name.lastIndexOf("/") + 1);
  link.download = name;
  link.href = item.url;
  link.textContent = `Download ${name} (${output.size.toLocaleString("en")} bytes)`;
  $(".download", element).hidden = false;
  element.dataset.state = "done";
  update();
}

function fail(item, message) {
  const { element } = item;
  for (const part of [".progress", ".facts", ".views", ".download"]) $(part, element).hidden = true;
  const error = $(".error", element);
  error.textContent = `${item.path}: ${message}`;
  error.hidden = false;
  if (item.url !== null) URL.revokeObjectURL(item.url);
  item.output = item.url = null;
  element.dataset.state = "failed";
  update();
}

function draw(canvas, bitmap, label) {
  canvas.setAttribute("aria-label", label);
  if (bitmap === null) {
    canvas.width = canvas.height = 0;
    return;
  }
  canvas.width = bitmap.width;
  canvas.height = bitmap.height;
  canvas.style.setProperty("--ratio", bitmap.width / bitmap.height);
  canvas.classList.toggle("small", bitmap.width < 400);
  // The bitmap handed to the canvas as it is, not copied.
  canvas.getContext("bitmaprenderer").transferFromImageBitmap(bitmap);
}

// The summary line and the buttons, after every change.
function update() {
  const all = [...items];
  const working = all.filter((item) => item.element.dataset.state === "working").length;
  const failed = all.filter((item) => item.element.dataset.state === "failed").length;
  const done = all.length - working - failed;
  $("#summary").textContent = all.length === 0 ? "No picture yet." :
    `${count(all.length, "picture")}: ${done} done, ${working} converting, ${failed} failed.`;
  $("#download-all").disabled = working > 0 || done === 0 || zipTask !== null;
  $("#clear").disabled = all.length === 0;
}

const count = (n, word) => `${n} ${word}${n === 1 ? "" : "s"}`;

// "Download all": the outputs in one zip, made in a worker, under names made unique.
async function downloadAll() {
  const taken = new Set();
  const files = [];
  for (const { output } of items) {
    if (output === null) continue;
    let name = output.name;
    for (let n = 2; taken.has(name); n++) name = outputName(output.name, `-${n}`) + output.name.slice(output.name.lastIndexOf("."));
    taken.add(name);
    files.push({ name, blob: output.blob });
  }
  const button = $("#download-all");
  const link = $("#zip-link");
  const error = $("#zip-error");
  error.hidden = true;
  button.textContent = "Making the zip\u2026";
  zipTask = pool.run({ zip: files });
  update();
  try {
    const zip = await zipTask.done;
    if (link.href) URL.revokeObjectURL(link.href);
    link.href = URL.createObjectURL(zip);
    link.download = "rasters.zip";
    link.textContent = `rasters.zip (${count(files.length, "file")}, ${zip.size.toLocaleString("en")} bytes)`;
    link.hidden = false;
    link.click();
  } catch (failure) {
    error.textContent = `The zip could not be made: ${failure.message}`;
    error.hidden = false;
  } finally {
    zipTask = null;
    button.textContent = "Download all (.zip)";
    update();
  }
}

function clearAll() {
  for (const item of items) {
    item.task?.cancel();
    if (item.url !== null) URL.revokeObjectURL(item.url);
  }
  items.clear();
  results.replaceChildren();
  $("#zip-link").hidden = true;
  update();
}

// The files of a drop, folders walked through, each with its path inside the drop.
async function droppedFiles(dataTransfer) {
  const entries = [...dataTransfer.items].map((item) => item.webkitGetAsEntry?.()).filter(Boolean);
  if (entries.length === 0) return [...dataTransfer.files].map((file) => ({ file, path: file.name }));
  const files = [];
  const walk = async (entry) => {
    if (entry.name.startsWith(".")) return;
    if (entry.isFile) {
      const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
      files.push({ file, path: entry.fullPath.replace(/^\//, "") });
    } else if (entry.isDirectory) {
      const reader = entry.createReader();
      for (;;) {
        const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
        if (batch.length === 0) break;
        for (const child of batch) await walk(child);
      }
    }
  };
  for (const entry of entries) await walk(entry);
  return files;
}

function inputFiles(input) {
  const files = [...input.files]
    .map((file) => ({ file, path: file.webkitRelativePath || file.name }))
    .filter(({ path }) => !path.split("/").some((part) => part.startsWith(".")));
  input.value = "";
  return files;
}

$("#files").addEventListener("change", (event) => addFiles(inputFiles(event.target)));
$("#folder").addEventListener("change", (event) => addFiles(inputFiles(event.target)));
if (!("webkitdirectory" in $("#folder"))) {
  $("#folder").remove();
  $("#folder-label").remove();
}
form.addEventListener("submit", (event) => event.preventDefault());
form.addEventListener("change", () => {
  const chosen = chosenOptions();
  const error = $("#options-error");
  error.hidden = chosen !== null;
  if (chosen === null) {
    error.textContent = `Colours: ${form.elements.colors.validationMessage}`;
    return;
  }
  currentOptions = chosen;
  for (const item of items) if (item.kind !== "raster") convertItem(item, currentOptions);
});
$("#download-all").addEventListener("click", downloadAll);
$("#clear").addEventListener("click", clearAll);
$("#actual-size").addEventListener("change", (event) => results.classList.toggle("actual-size", event.target.checked));

// Drops anywhere on the page.
document.addEventListener("dragover", (event) => {
  event.preventDefault();
  document.body.classList.add("dragging");
});
document.addEventListener("dragleave", (event) => {
  if (event.relatedTarget === null) document.body.classList.remove("dragging");
});
document.addEventListener("drop", async (event) => {
  event.preventDefault();
  document.body.classList.remove("dragging");
  addFiles(await droppedFiles(event.dataTransfer));
});

// Offline once loaded: a service worker keeps the page's files (not from a file: URL).
if ("serviceWorker" in navigator && location.protocol !== "file:")
  navigator.serviceWorker.register("service-worker.js").catch(() => {});

$("#notice").remove();
update();
