// SPDX-License-Identifier: MIT
// Fuzzes the WebAssembly module's decode (and convert, on the same bytes) under Node: random
// mutations of seed rasters (bits flipped, bytes set, inserted and removed, header fields
// changed, inputs cut and spliced). Every outcome must be a decoded image of the size it
// says, or an Error with a one-line printable message; a stopped module, another exception,
// or a call that does not return within 5 s is a finding, whose input is written to FINDINGS.
// The saved findings in the directories after --replay are run first, each must pass.
//
// usage: node fuzz/web_decode.mjs MODULE SECONDS SEEDS FINDINGS [--replay DIR...]
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { Worker, isMainThread, parentPort, workerData } from "node:worker_threads";

// The input being run, shared with the watchdog: its length, then its bytes.
const maxLength = 8192;
const hangSeconds = 5;

async function fuzzer({ modulePath, seconds, seedDirs, current, counters }) {
  const { decode, convert } = await import(pathToFileURL(modulePath));
  const length = new Int32Array(current, 0, 1);
  const shown = new Uint8Array(current, 4);
  const [runs, errors] = [0, 1];
  const failure = (input, what) => {
    parentPort.postMessage({ finding: input, what });
    return new Promise(() => {}); // the main thread ends the run
  };
  const check = async (input) => {
    length[0] = input.length;
    shown.set(input);
    for (const [name, call] of [["decode", decode], ["convert", convert]]) {
      try {
        const result = await call(input);
        if (name === "decode" &&
            (result.data.length !== result.width * result.height * 4 || ![1, 8, 24].includes(result.bitsPerPixel)))
          await failure(input, `decode gave ${result.width} x ${result.height} pixels at ${result.bitsPerPixel} bits and ${result.data.length} bytes`);
      } catch (e) {
        if (!(e instanceof Error) || !/^[\x20-\x7e]+$/.test(e.message) || e.message.startsWith("the WebAssembly module stopped"))
          await failure(input, `${name} threw ${e instanceof Error ? e.message : String(e)}`);
        Atomics.add(counters, errors, 1);
      }
    }
    Atomics.add(counters, runs, 1);
  };

  const seeds = seedDirs.flatMap((dir) => readdirSync(dir).map((name) => new Uint8Array(readFileSync(join(dir, name)))));
  if (seeds.length === 0) throw new Error(`no seeds in ${seedDirs.join(", ")}`);
  for (const seed of seeds) await check(seed.subarray(0, maxLength));

  // A deterministic generator, so that a run can be repeated (its seed is printed).
  let state = Number(process.env.FUZZ_SEED ?? Date.now()) >>> 0 || 1;
  parentPort.postMessage({ note: `random seed ${state}` });
  const random = (n) => {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    return (state >>> 0) % n;
  };
  const interesting = [0, 1, 2, 7, 8, 24, 0x20, 0x29, 0x7f, 0x80, 0xfe, 0xff];
  const mutate = (input) => {
    let bytes = Array.from(input);
    for (let k = 1 + random(4); k > 0; --k) {
      const at = random(bytes.length + 1);
      switch (random(8)) {
        case 0: if (at < bytes.length) bytes[at] ^= 1 << random(8); break;
        case 1: if (at < bytes.length) bytes[at] = interesting[random(interesting.length)]; break;
        case 2: bytes.splice(at, 0, ...Array.from({ length: 1 + random(8) }, () => random(256))); break;
        case 3: bytes.splice(at, 1 + random(16)); break;
        case 4: bytes = bytes.slice(0, at); break;
        case 5: { // a 16-bit header field: width, height, depth or colour count
          const field = [18, 20, 22, 29][random(4)];
          const value = [0, 1, 2, 3, 255, 256, 257, 4096, 65535][random(9)];
          bytes[field] = value >> 8;
          bytes[field + 1] = value & 255;
          break;
        }
        case 6: { // another seed's bytes from here on
          const other = seeds[random(seeds.length)];
          bytes = bytes.slice(0, at).concat(Array.from(other.subarray(Math.min(at, other.length))));
          break;
        }
        default: if (at < bytes.length) bytes[at] = random(256);
      }
    }
    return Uint8Array.from(bytes.slice(0, maxLength));
  };
  const end = Date.now() + seconds * 1000;
  while (Date.now() < end) await check(mutate(seeds[random(seeds.length)]));
  parentPort.postMessage({ done: true });
}

if (!isMainThread) {
  await fuzzer(workerData);
} else {
  const [modulePath, seconds, seedDir, findings, ...rest] = process.argv.slice(2);
  const replay = rest[0] === "--replay" ? rest.slice(1).filter((dir) => existsSync(dir)) : [];
  const current = new SharedArrayBuffer(4 + maxLength);
  const counters = new Int32Array(new SharedArrayBuffer(8));
  const seedDirs = [...replay, seedDir];
  const worker = new Worker(new URL(import.meta.url), {
    workerData: { modulePath, seconds: Number(seconds), seedDirs, current, counters },
  });
  const started = Date.now();
  const saveFinding = (input, what) => {
    mkdirSync(findings, { recursive: true });
    const path = join(findings, `finding-${Date.now()}`);
    writeFileSync(path, input);
    console.error(`fuzz/web_decode: ${what}; input (${input.length} bytes) in ${path}`);
    process.exit(1);
  };
  let lastRuns = -1;
  let stillSince = Date.now();
  const watchdog = setInterval(() => {
    const runs = Atomics.load(counters, 0);
    if (runs !== lastRuns) {
      lastRuns = runs;
      stillSince = Date.now();
    } else if (Date.now() - stillSince > hangSeconds * 1000) {
      const length = new Int32Array(current, 0, 1)[0];
      saveFinding(new Uint8Array(current, 4, length).slice(), `a call ran for more than ${hangSeconds} s`);
    }
  }, 250);
  worker.on("message", (message) => {
    if (message.note) console.log(`fuzz/web_decode: ${message.note}`);
    if (message.finding) saveFinding(Buffer.from(message.finding), message.what);
    if (message.done) {
      clearInterval(watchdog);
      const [runs, errors] = [Atomics.load(counters, 0), Atomics.load(counters, 1)];
      console.log(`fuzz/web_decode: no findings in ${Math.round((Date.now() - started) / 1000)} s: ` +
        `${runs} inputs, ${errors} calls refused with a message, seeds ${seedDirs.join(" ")}`);
      worker.terminate();
    }
  });
  worker.on("error", (e) => {
    console.error(`fuzz/web_decode: the fuzzer failed: ${e.stack ?? e}`);
    process.exit(1);
  });
}
