// SPDX-License-Identifier: MIT
// A pool of module workers (worker.mjs), one task each at a time, as many as the machine has
// cores: tasks wait in order for a free worker. A task can be cancelled, queued or running
// (its worker is then ended and a fresh one takes its place).
//
// Memory: a worker asks before it takes a picture's pixels into the WebAssembly's memory
// ({ask: pixels}), and is let in ({granted}) while the pixels of the pictures let in at once
// stay within the budget, or when it would be alone. The WebAssembly's memory grows and never
// shrinks: a worker that took a large picture is ended after it, its memory given back.
const retiredAbove = 4_000_000;

export class WorkerPool {
  #url;
  #size;
  #budget;
  #idle = [];
  #busy = new Map(); // worker -> task
  #granted = new Map(); // worker -> pixels let in
  #asks = []; // [worker, pixels], in order
  #queue = [];

  constructor(url, size, budget) {
    this.#url = url;
    this.#size = Math.max(1, size);
    this.#budget = budget;
  }

  // Runs a task; onPhase(name) hears of its phases. Resolves with its result, rejects with
  // an Error of the worker's message; resolves with null when cancelled.
  run(message, onPhase = () => {}) {
    const task = { message, onPhase };
    const done = new Promise((resolve, reject) => Object.assign(task, { resolve, reject }));
    this.#queue.push(task);
    this.#next();
    return { done, cancel: () => this.#cancel(task) };
  }

  #cancel(task) {
    const queued = this.#queue.indexOf(task);
    if (queued >= 0) this.#queue.splice(queued, 1);
    for (const [worker, running] of this.#busy) if (running === task) this.#end(worker);
    task.resolve(null);
    this.#next();
  }

  #next() {
    while (this.#queue.length > 0) {
      const worker = this.#idle.pop() ?? (this.#idle.length + this.#busy.size < this.#size ? this.#spawn() : null);
      if (worker === null) return;
      const task = this.#queue.shift();
      this.#busy.set(worker, task);
      worker.postMessage({ task: task.message });
    }
  }

  #spawn() {
    const worker = new Worker(this.#url, { type: "module" });
    worker.onmessage = ({ data }) => {
      const task = this.#busy.get(worker);
      if (task === undefined) return;
      if ("phase" in data) task.onPhase(data.phase);
      else if ("ask" in data) {
        this.#asks.push([worker, data.ask]);
        this.#admit();
      } else {
        const pixels = this.#granted.get(worker) ?? 0;
        if (pixels > retiredAbove) this.#end(worker);
        else {
          this.#free(worker);
          this.#busy.delete(worker);
          this.#idle.push(worker);
        }
        if ("error" in data) task.reject(new Error(data.error));
        else task.resolve(data.result);
        this.#next();
      }
    };
    // A worker that fails to start or stops (its script not loaded, out of memory): its task
    // fails with what the browser says, and a fresh worker takes its place.
    worker.onerror = (event) => {
      event.preventDefault();
      const task = this.#busy.get(worker);
      this.#end(worker);
      task?.reject(new Error(event.message || "the page's worker stopped"));
      this.#next();
    };
    return worker;
  }

  #end(worker) {
    worker.terminate();
    this.#free(worker);
    this.#busy.delete(worker);
    this.#idle = this.#idle.filter((w) => w !== worker);
  }

  // The worker's pixels given back, and the next asks let in.
  #free(worker) {
    this.#granted.delete(worker);
    this.#asks = this.#asks.filter(([w]) => w !== worker);
    this.#admit();
  }

  #admit() {
    while (this.#asks.length > 0) {
      const [worker, pixels] = this.#asks[0];
      const taken = [...this.#granted.values()].reduce((sum, p) => sum + p, 0);
      if (this.#granted.size > 0 && taken + pixels > this.#budget) return;
      this.#asks.shift();
      this.#granted.set(worker, pixels);
      worker.postMessage({ granted: true });
    }
  }
}
