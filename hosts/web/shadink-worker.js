// Keeps the page's own files for use without the network. A new build makes
// a new worker (its version below changes with any file), which fetches the
// new files beside the old ones and waits until the page lets it take over.
'use strict';
const VERSION = '@VERSION@';
const FILES = [@FILES@];
// One cache for each place the page is served from, so two copies of the page
// on one host keep their own files.
const PREFIX = 'shadink ' + self.registration.scope + ' ';
const CACHE = PREFIX + VERSION;

self.addEventListener('install', function (event) {
    event.waitUntil(caches.open(CACHE).then(function (cache) {
        return cache.addAll(FILES.map(function (name) { return new Request(name, {cache: 'reload'}); }));
    }));
});

self.addEventListener('activate', function (event) {
    event.waitUntil(caches.keys().then(function (keys) {
        return Promise.all(keys.filter(function (k) { return k.startsWith(PREFIX) && k !== CACHE; })
            .map(function (k) { return caches.delete(k); }));
    }).then(function () { return self.clients.claim(); }));
});

// The page says when the user takes the new version.
self.addEventListener('message', function (event) {
    if (event.data === 'take-new-version') self.skipWaiting();
});

// The page itself (at its folder or index.html, whatever the address asks) and
// its files come from the cache; anything else (a pen script, say) from the
// network as usual.
self.addEventListener('fetch', function (event) {
    const request = event.request;
    if (request.method !== 'GET') return;
    const url = new URL(request.url);
    const scope = new URL(self.registration.scope);
    if (url.origin !== scope.origin || !url.pathname.startsWith(scope.pathname)) return;
    let name = url.pathname.slice(scope.pathname.length);
    if (name === '' && request.mode === 'navigate') name = 'index.html';
    if (FILES.indexOf(name) < 0) return;
    event.respondWith(caches.open(CACHE).then(function (cache) {
        return cache.match(name).then(function (kept) { return kept || fetch(request); });
    }));
});
