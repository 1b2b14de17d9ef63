// SPDX-License-Identifier: MIT
// A pool of module workers (worker.mjs), one task each at a time, as many as the machine has
// cores: tasks wait in order for a free worker. A task can be cancelled, queued or running
// (its worker is then ended and a fresh one takes its place).
export class WorkerPool {
  #url;
  #size;
  #idle = [];
  #busy = new Map(); // worker -> task
  #queue = [];

  constructor(url, size) {
    this.#url = url;
    this.#size = Math.max(1, size);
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
    for (const [worker, running] of this.#busy)
      if (running === task) {
        worker.terminate();
        this.#busy.delete(worker);
      }
    task.resolve(null);
    this.#next();
  }

  #next() {
    while (this.#queue.length > 0) {
      const worker = this.#idle.pop() ?? (this.#workers() < this.#size ? this.#spawn() : null);
      if (worker === null) return;
      const task = this.#queue.shift();
      this.#busy.set(worker, task);
      worker.postMessage({ task: task.message });
    }
  }

  #workers() {
    return this.#idle.length + this.#busy.size;
  }

  #spawn() {
    const worker = new Worker(this.#url, { type: "module" });
    worker.onmessage = ({ data }) => {
      const task = this.#busy.get(worker);
      if (task === undefined) return;
      if ("phase" in data) {
        task.onPhase(data.phase);
        return;
      }
      this.#busy.delete(worker);
      this.#idle.push(worker);
      if ("error" in data) task.reject(new Error(data.error));
      else task.resolve(data.result);
      this.#next();
    };
    // A worker that fails to start or stops (its script not loaded, out of memory): its task
    // fails with what the browser says, and a fresh worker takes its place.
    worker.onerror = (event) => {
      event.preventDefault();
      const task = this.#busy.get(worker);
      worker.terminate();
      this.#busy.delete(worker);
      this.#idle = this.#idle.filter((w) => w !== worker);
      task?.reject(new Error(event.message || "the page's worker stopped"));
      this.#next();
    };
    return worker;
  }
}
