// SPDX-License-Identifier: MIT
// The page's service worker, so that the page works offline once loaded: it keeps the
// page's own files in a cache when it is installed, and answers each request of its origin
// from the server when the server answers (keeping the answer), from the cache when not.
// It makes no request to another origin.
const cacheName = "ileafconv-web";
const pageFiles = [
  "./",
  "index.html",
  "page.css",
  "page.mjs",
  "pool.mjs",
  "worker.mjs",
  "ileafconv.mjs",
  "ileafconv_wasm.mjs",
  "ileafconv_wasm.wasm",
  "fflate.mjs",
];

self.addEventListener("install", (event) => {
  event.waitUntil(caches.open(cacheName).then((cache) => cache.addAll(pageFiles)).then(() => self.skipWaiting()));
});

self.addEventListener("activate", (event) => event.waitUntil(self.clients.claim()));

self.addEventListener("fetch", (event) => {
  const { request } = event;
  if (request.method !== "GET" || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(
    (async () => {
      const cache = await caches.open(cacheName);
      try {
        const response = await fetch(request);
        if (response.ok) await cache.put(request, response.clone());
        return response;
      } catch (error) {
        const kept = await cache.match(request, { ignoreSearch: true });
        if (kept === undefined) throw error;
        return kept;
      }
    })());
});
