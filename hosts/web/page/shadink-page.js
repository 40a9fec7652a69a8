// The page around the program: storage, one run at a time, the canvas, the
// pen and the keys, pictures in and out, and the end of a run.
'use strict';
(function () {
    const W = 640, H = 400;
    const PAGE = 262144, PICTURE = 256000, VRAM = 2 * PAGE;
    const VRAM_KEY = 'graphics.vram', SETTINGS_KEY = 'SHADINK.PRM';
    // The undo history's store, kept with the pictures in chunks of
    // HISTORY_CHUNK bytes (the last one shorter), each under a key of its own
    // and written only when the store changed there; a chunk never written is
    // zeros. Pages before kept it whole under HISTORY_KEY.
    const HISTORY_KEY = 'graphics.vram.history';
    const HISTORY_CHUNK = 64 * 1024;
    function historyChunkKey(i) { return HISTORY_KEY + '.chunk-' + String(i).padStart(4, '0'); }
    function historyChunkIndex(key) { return Number(key.slice(historyChunkKey(0).length - 4)); }
    // Every chunk's key (made when first asked: a browser without storage
    // has no key ranges either).
    function historyChunkRange() { return IDBKeyRange.bound(historyChunkKey(0), historyChunkKey(9999)); }
    const SETTINGS_PATH = '/shadink/SHADINK.PRM';
    const WHEEL_STEP = 8;
    const SCRIPT_DEVICE = '/pen-script';
    const SCRIPT_LIMIT = 64 * 1024 * 1024; // bytes of a fetched pen script
    const SCRIPT_SILENCE_MS = 20000;       // a server that sends nothing this long ends the run
    const KEPT_CHOICE = 'shadink-script-on-kept-picture';

    const params = new URLSearchParams(location.search);
    const scriptUrl = params.get('pen-script') || '';
    // A pen script from the address plays on a picture of its own, so that no
    // link writes over the picture kept here. The user may choose on this page
    // to play it on the kept picture; the choice holds for the one load it
    // makes, and only for the same script.
    let onKeptPicture = false;
    if (scriptUrl) {
        try {
            onKeptPicture = sessionStorage.getItem(KEPT_CHOICE) === scriptUrl;
            sessionStorage.removeItem(KEPT_CHOICE);
        } catch (e) { /* no session storage: the script's own picture */ }
    }
    const ownPicture = !!scriptUrl && !onKeptPicture;
    // A script played on the kept picture is one step back as a whole: the
    // history is kept as the run began (these chunks of it, not yet stored),
    // and the next run finds the picture changed and takes the whole
    // difference as one step.
    let historyAtStart = null;
    // ?timelapse: the pen script (the page's recording) replayed as a film,
    // as shadink-vram timelapse makes it, or without one the kept picture's
    // undo history filmed; &length=SECONDS fits it to a length.
    const TIMELAPSE_SCRIPT = '/timelapse.pen';
    const timelapseAsked = params.has('timelapse');
    const timelapseLength = Math.max(0, Math.min(86400, parseInt(params.get('length') || '0', 10) || 0));
    let film = null, timelapseState = null;
    const canvas = document.getElementById('screen');
    // A canvas that may reach the screen without waiting for the page's own
    // frame, where the browser offers that.
    const context = canvas.getContext('2d', {alpha: false, desynchronized: true});
    const image = context.createImageData(W, H);
    const pixels = new Uint32Array(image.data.buffer);
    const colours = new Uint32Array(256);
    const littleEndian = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;
    const opaqueBlack = littleEndian ? 0xFF000000 : 0x000000FF;
    const messageLine = document.getElementById('message');
    const pressureLine = document.getElementById('pressure');

    let status = null;       // the exit status once the run has ended
    let scriptFeed = null;   // a pen script from the address, as it arrives
    let running = false;
    let attached = false;    // the program has touched graphics memory
    let consoleLines = [];
    let vramAddress = 0;
    let pointerAddress = 0;  // the program's frame state

    // ---- storage: both pages and the settings file, in IndexedDB ----

    let dbPromise = null;
    function db() {
        if (!dbPromise) {
            dbPromise = new Promise(function (resolve, reject) {
                const request = indexedDB.open('shadink', 1);
                request.onupgradeneeded = function () { request.result.createObjectStore('files'); };
                request.onsuccess = function () { resolve(request.result); };
                request.onerror = function () { reject(request.error); };
            });
        }
        return dbPromise;
    }
    // What the storage holds under key, as it is (undefined: nothing).
    function dbGet(key) {
        return db().then(function (d) {
            return new Promise(function (resolve, reject) {
                const request = d.transaction('files', 'readonly').objectStore('files').get(key);
                request.onsuccess = function () { resolve(request.result); };
                request.onerror = function () { reject(request.error); };
            });
        });
    }
    // A stored value's bytes, or null when it is not bytes at all.
    function bytesOf(v) {
        if (v instanceof ArrayBuffer) return new Uint8Array(v);
        if (ArrayBuffer.isView(v)) return new Uint8Array(v.buffer, v.byteOffset, v.byteLength);
        return null;
    }
    // Resolves true once the bytes (or a value kept aside) are stored for
    // good, false when refused.
    function dbPut(key, bytes) {
        return dbStore([[key, bytes]], []);
    }
    // Pairs [key, bytes] stored and keys removed (or the key ranges
    // functions there make), the removals first, in one transaction: all or
    // none.
    let lastStore = null; // what the last transaction stored, for tests and benchmarks
    function dbStore(puts, removals) {
        return db().then(function (d) {
            return new Promise(function (resolve) {
                const done = {keys: puts.map(function (p) { return p[0]; }), bytes: 0, ok: null, ms: 0};
                const began = performance.now();
                let t;
                try {
                    t = d.transaction('files', 'readwrite');
                    const files = t.objectStore('files');
                    for (const r of removals) files.delete(typeof r === 'function' ? r() : r);
                    for (const [k, b] of puts) {
                        const whole = b instanceof Uint8Array && b.byteOffset === 0 &&
                            b.byteLength === b.buffer.byteLength;
                        files.put(!(b instanceof Uint8Array) ? b : whole ? b.buffer
                            : b.buffer.slice(b.byteOffset, b.byteOffset + b.byteLength), k);
                        done.bytes += b.byteLength || 0;
                    }
                } catch (e) {
                    if (t) try { t.abort(); } catch (e2) { /* already over */ }
                    resolve(false);
                    return;
                }
                function over(ok) {
                    done.ok = ok;
                    done.ms = performance.now() - began;
                    lastStore = done;
                    resolve(ok);
                }
                t.oncomplete = function () { over(true); };
                t.onerror = t.onabort = function () { over(false); };
                // Committed at once: a page that is going away may not wait.
                if (t.commit) t.commit();
            });
        }).catch(function () { return false; });
    }

    const NOT_KEPT = 'shadink-picture-not-kept';
    let saving = null, saveAgain = false, saveDue = false, ranSinceSave = false;
    let keptLast = true;      // the last save of the picture was stored
    let vramReadOnly = false; // a stored picture that could be neither read nor set aside
    let settingsReadOnly = false;
    // Whether the storage refused the last picture, for the next run to say.
    let markedNotKept = false;
    try {
        markedNotKept = !!localStorage.getItem(NOT_KEPT);
    } catch (e) { /* no local storage */ }
    function markNotKept(refused) {
        markedNotKept = refused;
        try {
            if (refused) localStorage.setItem(NOT_KEPT, '1');
            else localStorage.removeItem(NOT_KEPT);
        } catch (e) { /* no local storage: nothing to tell the next run */ }
    }
    // Writes both pages back; a save asked for during one runs after it.
    function saveGraphicsMemory() {
        saveDue = false;
        ranSinceSave = false;
        if (ownPicture || !attached || !vramAddress) return Promise.resolve(true);
        if (vramReadOnly) return Promise.resolve(keptLast = false);
        if (saving) {
            saveAgain = true;
            return saving;
        }
        const kept = Module._web_kept_memory();
        const copy = Module.HEAPU8.slice(kept, kept + VRAM);
        // The history with the picture it ends at, in one transaction.
        const history = historyWrites();
        saving = dbStore([[VRAM_KEY, copy]].concat(history.puts), history.removals).then(function (ok) {
            saving = null;
            history.stored(ok);
            if (!ok && keptLast) alertStays('The picture could not be kept in this browser\'s storage (it may be full): ' +
                'what is painted now is lost when this page goes, unless exported.');
            if (ok === markedNotKept) markNotKept(!ok);
            keptLast = ok;
            if (saveAgain) {
                saveAgain = false;
                return saveGraphicsMemory();
            }
            return ok;
        });
        return saving;
    }
    document.addEventListener('visibilitychange', function () {
        if (document.visibilityState === 'hidden') saveGraphicsMemory();
    });
    window.addEventListener('pagehide', function () { saveGraphicsMemory(); });

    function freshGraphicsMemory() {
        const bytes = new Uint8Array(VRAM);
        bytes.fill(255, 0, PICTURE);
        bytes.fill(255, PAGE, PAGE + PICTURE);
        return bytes;
    }

    // ---- the undo history in storage ----

    // Chunks of the store not yet stored as they are now.
    let historyPending = new Set();
    // What the storage holds of the history beside the store's chunks, removed
    // with the next save: the whole value an earlier page kept, and with it
    // every chunk where the run does not use them.
    let historyRemovals = [];
    function historyRemovesAll() { historyRemovals = [HISTORY_KEY, historyChunkRange]; }
    // [key, value] each: stored histories the run does not use, set aside
    // with the next save.
    let historyAside = [];
    // The stored history the run was given, until the run has taken or
    // refused it, and those it was not, in the order they are tried.
    let historyLoaded = null, historyOthers = [];
    // Why a history is refused when no picture of its own is kept.
    const NO_PICTURE = 'no picture is kept with it';

    function historyChunkCount() {
        return Math.ceil(Module._web_history_bytes() / HISTORY_CHUNK);
    }
    function historyChunkLength(i) {
        return Math.min(HISTORY_CHUNK, Module._web_history_bytes() - i * HISTORY_CHUNK);
    }
    // The chunks the run wrote since last asked, with those still pending.
    function takeHistoryChanges() {
        const flags = Module._web_history_changes(HISTORY_CHUNK);
        for (let i = 0, n = historyChunkCount(); i < n; ++i)
            if (Module.HEAPU8[flags + i]) historyPending.add(i);
        const taken = historyPending;
        historyPending = new Set();
        return taken;
    }
    // Those chunks of the store as they are now, [key, bytes].
    function historyChunks(indices) {
        const at = Module._web_history_memory();
        return Array.from(indices).sort(function (a, b) { return a - b; }).map(function (i) {
            const from = at + i * HISTORY_CHUNK;
            return [historyChunkKey(i), Module.HEAPU8.slice(from, from + historyChunkLength(i))];
        });
    }
    // What a save stores of the history beside the pictures, and what it
    // does once the transaction is over: chunks a failed save held go with
    // the next one.
    function historyWrites() {
        const taken = historyAtStart ? null : takeHistoryChanges();
        const aside = historyAside;
        const puts = (historyAtStart || historyChunks(taken)).concat(aside);
        const removals = historyRemovals;
        return {
            puts: puts,
            removals: removals,
            stored: function (ok) {
                if (ok) {
                    if (historyRemovals === removals) historyRemovals = [];
                    historyAside = historyAside.filter(function (a) { return aside.indexOf(a) < 0; });
                    if (historyAtStart) historyAtStart = [];
                } else if (taken) {
                    for (const i of taken) historyPending.add(i);
                }
            },
        };
    }
    // The history storage holds, read in one transaction: {whole, keys, values}.
    function storedHistory() {
        return db().then(function (d) {
            return new Promise(function (resolve, reject) {
                const t = d.transaction('files', 'readonly');
                const files = t.objectStore('files');
                const whole = files.get(HISTORY_KEY);
                const keys = files.getAllKeys(historyChunkRange()), values = files.getAll(historyChunkRange());
                t.oncomplete = function () {
                    resolve({whole: whole.result, keys: keys.result, values: values.result});
                };
                t.onerror = t.onabort = function () { reject(t.error); };
            });
        });
    }
    // The stored history put in the run's store (which is zeros), or set
    // aside when it cannot be: one the page cannot read, or one kept without
    // the picture it belongs to. A whole value (kept by an earlier page) is
    // stored in chunks from the next save on. Storage that holds both had a
    // page from before the chunks run after this one: such a page reads and
    // writes the whole value alone, with the picture, starting it afresh on
    // the picture the chunks end at, so the chunks hold every step before
    // its run and the picture it left differs from their end by what it
    // painted, which the run takes as one step. They are tried first, and
    // the whole value once they cannot be trusted.
    function takeStoredHistory(stored, withPicture) {
        if (stored === null) return; // a picture of the script's own
        if (stored === undefined) {
            // Unreadable: whatever the storage holds goes with the next save.
            historyRemovesAll();
            return;
        }
        const chunks = {keys: stored.keys, values: stored.values};
        const whole = {whole: stored.whole, keys: [], values: []};
        historyOthers = (stored.keys.length ? [chunks] : []).concat(stored.whole !== undefined ? [whole] : []);
        if (stored.whole !== undefined) historyRemovals = [HISTORY_KEY];
        takeNextHistory(withPicture ? null : NO_PICTURE);
    }
    // The next stored history that can be read put in the store, those that
    // cannot set aside; false when none is left.
    function takeNextHistory(fault) {
        const size = Module._web_history_bytes(), count = historyChunkCount();
        const store = Module.HEAPU8.subarray(Module._web_history_memory(), Module._web_history_memory() + size);
        while (historyOthers.length) {
            const stored = historyOthers.shift();
            let why = fault;
            if (stored.whole !== undefined) {
                const bytes = bytesOf(stored.whole);
                if (!bytes || bytes.length !== size) {
                    why = why || (bytes ? bytes.length + ' bytes, not ' + size : 'not bytes');
                } else if (!why) {
                    store.set(bytes);
                    // Stored in chunks with the next save; zeros need none.
                    historyRemovesAll();
                    for (let i = 0; i < count; ++i)
                        if (store.subarray(i * HISTORY_CHUNK, i * HISTORY_CHUNK + historyChunkLength(i)).some(Boolean))
                            historyPending.add(i);
                }
            } else {
                for (let k = 0; k < stored.keys.length && !why; ++k) {
                    const i = historyChunkIndex(stored.keys[k]);
                    const bytes = bytesOf(stored.values[k]);
                    if (!(i < count) || !bytes || bytes.length !== historyChunkLength(i))
                        why = 'its chunk ' + stored.keys[k] + ' is ' + (bytes ? bytes.length + ' bytes' : 'not bytes');
                    else
                        store.set(bytes, i * HISTORY_CHUNK);
                }
            }
            if (!why) {
                // Whether the picture differs from the one the history ends at.
                const end = store.subarray(Module._web_history_end_pages(), Module._web_history_end_pages() + VRAM);
                stored.painted = !same(end, Module.HEAPU8.subarray(vramAddress, vramAddress + VRAM));
                historyLoaded = stored;
                return true;
            }
            store.fill(0);
            historyPending.clear();
            setHistoryAside(stored, why);
        }
        return false;
    }
    // The run has taken the history it was given: a whole value an earlier
    // page kept after it is set aside, and the user is told when what that
    // page painted is now one step.
    function historyTaken() {
        if (!historyLoaded) return;
        const taken = historyLoaded;
        historyLoaded = null;
        for (const stored of historyOthers) {
            const aside = historyAsideKey('earlier');
            historyAside.push([aside, stored.whole]);
            say('shadink: the undo history an earlier version of this page kept after this one is set aside as ' +
                aside);
            if (taken.painted)
                alertStays('An earlier version of this page painted here with an undo history of its own: ' +
                    'what it painted is one step to undo now, and its history is set aside as "' + aside + '".');
        }
        historyOthers = [];
    }
    function historyAsideKey(kind) {
        const at = HISTORY_KEY + '.' + kind + '-' + new Date().toISOString();
        let key = at;
        for (let n = 2; historyAside.some(function (a) { return a[0] === key; }); ++n) key = at + '-' + n;
        return key;
    }
    // A stored history the run does not trust is kept under a key of its
    // own: the whole store as it was read where its chunks make one, else
    // the values as they were, [key, value] each.
    function setHistoryAside(stored, why) {
        const size = Module._web_history_bytes();
        let value;
        if (stored.whole !== undefined) {
            value = stored.whole;
        } else if (stored.keys.every(function (k, n) {
            const bytes = bytesOf(stored.values[n]);
            const i = historyChunkIndex(k);
            return bytes && i < historyChunkCount() && bytes.length === historyChunkLength(i);
        })) {
            value = new Uint8Array(size);
            stored.keys.forEach(function (k, n) {
                value.set(bytesOf(stored.values[n]), historyChunkIndex(k) * HISTORY_CHUNK);
            });
        } else {
            value = stored.keys.map(function (k, n) { return [k, stored.values[n]]; });
        }
        const aside = historyAsideKey('damaged');
        historyAside.push([aside, value]);
        historyRemovesAll();
        historyLoaded = null;
        // What comes instead: the whole value an earlier page kept, or nothing.
        const next = historyOthers.length ? 'the one an earlier version of this page kept is tried in its place'
            : 'undo starts afresh';
        say('shadink: the undo history kept in this browser is ' +
            (why === 'damaged' ? 'damaged' : 'not usable (' + why + ')') + '; set aside as ' + aside + ', ' + next);
        // The line below the picture gives way to the program's next one:
        // the user is told until the notice is dismissed.
        alertStays('The undo history kept in this browser could not be trusted (' +
            (why === 'damaged' ? 'it is damaged' : why) + '): it is set aside as "' + aside + '", and ' + next +
            (why === NO_PICTURE ? '.' : '; the picture is kept.'));
    }

    // ---- the program's waits ----

    let wakeUp = null, wakeTimer = 0, sleepingUntilInput = false;
    const turns = new MessageChannel();
    turns.port1.onmessage = function () { wake(); };

    function wake() {
        if (!wakeUp) return;
        const resume = wakeUp;
        wakeUp = null;
        ranSinceSave = true;
        sleepingUntilInput = false;
        if (wakeTimer) clearTimeout(wakeTimer);
        wakeTimer = 0;
        resume();
    }
    // Input has come: a waiting program goes on after the events now queued.
    function inputArrived() {
        if (wakeUp && (sleepingUntilInput || wakeTimer)) {
            if (wakeTimer) clearTimeout(wakeTimer);
            wakeTimer = 0;
            sleepingUntilInput = false;
            turns.port2.postMessage(0);
        }
    }

    const page = {
        sleep: function (ms, resume) {
            wakeUp = resume;
            if (ms === 0) {
                // A turn while the program stays busy: the picture at most
                // once a frame.
                requestFrame();
                turns.port2.postMessage(0);
                return;
            }
            // The program rests: what it drew goes on the canvas now.
            drawFrame();
            // Written back at every pen lift, and once the program rests
            // after anything it did since the last time.
            if (saveDue || (ms < 0 && ranSinceSave)) saveGraphicsMemory();
            if (ms > 0) wakeTimer = setTimeout(wake, ms);
            else sleepingUntilInput = true;
        },
        graphicsAttached: function () { attached = true; },
        historyChanged: function () {
            // The first call comes once the run's start is in the history.
            if (onKeptPicture && !historyAtStart) historyAtStart = historyChunks(takeHistoryChanges());
            historyTaken(); // a damaged one was said before
        },
        // The history given is not trusted: true when another is put in the
        // store in its place.
        historyDamaged: function () {
            if (!historyLoaded) return false;
            setHistoryAside(historyLoaded, 'damaged');
            return takeNextHistory(null);
        },
        displayChanged: function () { requestFrame(); },
        consoleLine: function (bytes) {
            const text = new TextDecoder('shift_jis').decode(bytes);
            consoleLines.push(text);
            if (consoleLines.length > 50) consoleLines.shift();
            console.log(text);
            messageLine.textContent = text;
            messageLine.title = text; // the whole line where the bar cuts it short
        },
        keepFile: function (path) {
            if (path !== SETTINGS_PATH) return Promise.resolve(true);
            if (settingsReadOnly) return Promise.resolve(false);
            let bytes;
            try {
                bytes = Module.FS.readFile(path);
            } catch (e) {
                return Promise.resolve(false);
            }
            return dbPut(SETTINGS_KEY, bytes);
        },
        // The page's time-lapse: a film of so many frames, each frame, its end.
        timelapseBegin: function (frames) {
            timelapseState = {frames: frames, done: false, digests: [], failure: null, film: null};
            if (!window.ShadinkTimelapse || !ShadinkTimelapse.supported()) {
                timelapseState.failure = 'this browser cannot encode video (WebCodecs)';
                return;
            }
            const bar = document.getElementById('timelapse-progress');
            bar.hidden = false;
            film = new ShadinkTimelapse.Film(frames, function (done, total) { bar.value = done / total; });
        },
        timelapseFrame: function (levels) {
            return film ? film.frame(levels) : Promise.resolve(false);
        },
        timelapseEnd: function () {
            const state = timelapseState;
            const ended = film ? film.end() : Promise.resolve(null);
            ended.then(function (blob) {
                state.digests = film ? film.digests : [];
                state.failure = state.failure || (film && film.failure);
                if (blob) {
                    state.film = blob;
                    const link = document.getElementById('timelapse-film');
                    link.href = URL.createObjectURL(blob);
                    link.hidden = false;
                } else {
                    say('shadink: the time-lapse failed: ' + state.failure);
                }
                document.getElementById('timelapse-progress').hidden = true;
                state.done = true;
            });
        },
        // The status is there once the picture is kept and the end shown.
        runEnded: function (code) {
            running = false;
            if (scriptFeed && scriptFeed.read) say('shadink: ' + scriptUrl + ': ' + scriptFeed.failure);
            saveGraphicsMemory().then(function () {
                showEnd(code, keptLast);
                status = code;
            });
            requestFrame();
        },
    };

    // ---- the screen ----

    let frameRequested = false, endShown = false;
    let shownPage = new Uint8Array(PICTURE), shownPalette = new Uint8Array(768), shownOn = -1;
    const shown32 = new Uint32Array(shownPage.buffer);
    let drawnAt = 0;         // when the canvas last took new pixels (performance.now())
    const grayRamp = new Uint8Array(768);
    for (let n = 0; n < 256; ++n) grayRamp.fill(Math.floor(254 * n / 255), 3 * n, 3 * n + 3);

    function requestFrame() {
        if (frameRequested) return;
        frameRequested = true;
        requestAnimationFrame(drawFrame);
    }

    function same(a, b) {
        for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
        return true;
    }

    // Page 0 as the display shows it: whenever the program rests or gives the
    // browser a turn, and for a change of display at the next frame; only the
    // rows that changed since, or all of it for a change of palette or display.
    // The bar shows how many steps can be undone and redone, as the picture does.
    function showHistory() {
        if (!running || !Module._web_history_count) return;
        const line = document.getElementById('history');
        const text = 'undo ' + Module._web_history_count(0) + ', redo ' + Module._web_history_count(1);
        if (line.textContent !== text) line.textContent = text;
    }

    function drawFrame() {
        frameRequested = false;
        showHistory();
        if (!pointerAddress) return;
        const heap = Module.HEAPU8;
        const words = new Uint32Array(heap.buffer, Module._web_frame_state(), 3);
        const page0 = heap.subarray(words[0], words[0] + PICTURE);
        let palette = heap.subarray(words[1], words[1] + 768);
        let on = words[2];
        if (endShown) {
            on = 1;          // the picture that was left, in its grays
            palette = grayRamp;
        }
        let first = 0, last = H - 1;
        if (on === shownOn && same(palette, shownPalette)) {
            if (!on) return;
            first = H, last = -1;
            const now32 = words[0] % 4 === 0 ? new Uint32Array(heap.buffer, words[0], PICTURE / 4) : null;
            for (let y = 0; y < H; ++y) {
                let differs = false;
                if (now32) {
                    for (let i = y * W / 4, end = i + W / 4; i < end; ++i)
                        if (now32[i] !== shown32[i]) { differs = true; break; }
                } else {
                    for (let i = y * W, end = i + W; i < end; ++i)
                        if (page0[i] !== shownPage[i]) { differs = true; break; }
                }
                if (differs) {
                    if (first > y) first = y;
                    last = y;
                }
            }
            if (last < 0) return;
        }
        shownOn = on;
        shownPage.set(page0.subarray(first * W, (last + 1) * W), first * W);
        shownPalette.set(palette);
        if (!on) {
            pixels.fill(opaqueBlack);
        } else {
            for (let n = 0; n < 256; ++n)
                colours[n] = littleEndian
                    ? (0xFF000000 | palette[3 * n + 2] << 16 | palette[3 * n + 1] << 8 | palette[3 * n]) >>> 0
                    : (palette[3 * n] << 24 | palette[3 * n + 1] << 16 | palette[3 * n + 2] << 8 | 0xFF) >>> 0;
            for (let i = first * W, end = (last + 1) * W; i < end; ++i) pixels[i] = colours[page0[i]];
        }
        context.putImageData(image, 0, 0, 0, first, W, last - first + 1);
        drawnAt = performance.now();
    }

    // The picture fills its room as the window's does: the largest whole
    // scale that fits in device pixels, unless the room holds more than one
    // and a half times that (more than a third left unused), then the largest
    // scale that fits, each pixel sharp; centred.
    let layout = {x: 0, y: 0, w: W, h: H};
    function fit() {
        const stage = canvas.parentElement.getBoundingClientRect();
        const ratio = window.devicePixelRatio || 1;
        const outW = Math.max(Math.floor(stage.width * ratio), 1);
        const outH = Math.max(Math.floor(stage.height * ratio), 1);
        const widthLimits = outW * H <= outH * W;
        const n = Math.min(Math.floor(outW / W), Math.floor(outH / H));
        const whole = n >= 1 && (widthLimits ? outW * 2 <= W * n * 3 : outH * 2 <= H * n * 3);
        let w, h;
        if (whole) {
            w = W * n, h = H * n;
        } else if (widthLimits) {
            w = outW, h = Math.max(Math.floor(outW * H / W), 1);
        } else {
            h = outH, w = Math.max(Math.floor(outH * W / H), 1);
        }
        const x = Math.floor((outW - w) / 2), y = Math.floor((outH - h) / 2);
        layout = {x: x / ratio, y: y / ratio, w: w / ratio, h: h / ratio};
        canvas.style.left = layout.x + 'px';
        canvas.style.top = layout.y + 'px';
        canvas.style.width = layout.w + 'px';
        canvas.style.height = layout.h + 'px';
    }
    window.addEventListener('resize', fit);
    // The bar's lines may wrap anew as its texts change, which changes the room.
    if (window.ResizeObserver) new ResizeObserver(function () { fit(); }).observe(canvas.parentElement);
    fit();

    // ---- the pen ----

    let mousePressure = 192;
    let barSide = false;
    let pen = {near: false, px: 0, py: 0, pressure: 0, tip: false, side: false};
    let penPointer = null;   // the pointer that plays the pen while it touches

    function showPressure() {
        pressureLine.textContent = 'click pressure ' + mousePressure + '/255 (wheel)';
    }

    function sendPen(next) {
        if (!running) return;
        next.side = next.side || barSide;
        if (next.near === pen.near && (!next.near || (next.px === pen.px && next.py === pen.py &&
            next.pressure === pen.pressure && next.tip === pen.tip && next.side === pen.side))) return;
        const lifted = pen.tip && !next.tip;
        if (next.tip && !pen.tip) askToKeepStorage();
        pen = next;
        Module._web_pen(pen.near ? 1 : 0, pen.px, pen.py, pen.pressure, pen.tip ? 1 : 0, pen.side ? 1 : 0);
        if (lifted) saveDue = true;
        inputArrived();
    }

    function pixelOf(e) {
        const r = canvas.getBoundingClientRect();
        const x = Math.floor((e.clientX - r.left) * W / r.width);
        const y = Math.floor((e.clientY - r.top) * H / r.height);
        return [Math.min(Math.max(x, 0), W - 1), Math.min(Math.max(y, 0), H - 1)];
    }

    // One pointer sample as the virtual pen: contact is the tip, the barrel
    // button the side switch, a pen's pressure the raw pressure (0 without
    // contact); a mouse click presses with the wheel's pressure.
    function penOf(e, near) {
        const [px, py] = pixelOf(e);
        const b = e.buttons;
        let tip, side, pressure = 0;
        if (e.pointerType === 'mouse') {
            tip = (b & 1) !== 0;
            side = (b & 2) !== 0;
            if (tip) pressure = mousePressure;
        } else if (e.pointerType === 'pen') {
            tip = (b & 1) !== 0 || (b & 32) !== 0;
            side = (b & 2) !== 0;
            if (tip) pressure = devicePressure(e.pressure);
        } else {
            // A finger without force takes the click pressure the bar shows.
            tip = near && (b & 1) !== 0;
            side = false;
            if (tip) pressure = e.pressure > 0 ? devicePressure(e.pressure) : mousePressure;
        }
        if (pressure < 0) tip = false, pressure = 0; // too light to touch
        return {near: near, px: px, py: py, pressure: Math.min(Math.max(pressure, 0), 255), tip: tip, side: side};
    }

    // A pen's or a finger's own pressure (0..1) through the curve the bar
    // chose (a preset, or custom points read as --pressure-curve reads them)
    // and its minimum pressure, both kept in the page's storage once taken;
    // linear with no minimum is the pressure as it is.
    const CURVE_KEY = 'shadink-pressure-curve';
    const POINTS_KEY = 'shadink-pressure-points';
    const MINIMUM_KEY = 'shadink-pressure-minimum';
    const curveChoice = document.getElementById('curve');
    const pointsField = document.getElementById('curve-points');
    const minimumField = document.getElementById('pressure-minimum');
    let takenCurve = 'linear', takenPoints = '', takenMinimum = '0';
    let pressureLinear = true;
    try {
        const kept = localStorage.getItem(CURVE_KEY);
        if (kept && curveChoice.querySelector('option[value="' + kept + '"]')) curveChoice.value = kept;
        const points = localStorage.getItem(POINTS_KEY);
        if (points !== null) pointsField.value = points;
        const minimum = localStorage.getItem(MINIMUM_KEY);
        if (minimum !== null) minimumField.value = minimum;
    } catch (e) { /* no storage: linear */ }
    pointsField.hidden = curveChoice.value !== 'custom';
    function keep(key, value) {
        try { localStorage.setItem(key, value); } catch (e) { /* not kept */ }
    }
    // One option's text through the program's own reading: true when taken,
    // else its refusal on the message line and the one in use stays.
    function pressureOption(minimum, text) {
        const bytes = new TextEncoder().encode(text);
        Module.HEAPU8.set(bytes, Module._web_pressure_text(bytes.length));
        const taken = Module._web_pressure_option(minimum) !== 0;
        if (!taken) {
            const at = Module._web_pressure_refusal();
            let end = at;
            while (Module.HEAPU8[end]) ++end;
            say(new TextDecoder().decode(Module.HEAPU8.slice(at, end)));
        }
        pressureLinear = Module._web_pressure_linear() !== 0;
        return taken;
    }
    function applyCurve() {
        const text = curveChoice.value === 'custom' ? pointsField.value.trim() : curveChoice.value;
        if (pressureOption(0, text)) {
            takenCurve = curveChoice.value;
            takenPoints = pointsField.value.trim();
            keep(CURVE_KEY, takenCurve);
            if (takenCurve === 'custom') keep(POINTS_KEY, takenPoints);
        } else if (curveChoice.value !== 'custom') {
            curveChoice.value = takenCurve;
        }
    }
    function applyMinimum() {
        if (pressureOption(1, minimumField.value.trim())) {
            takenMinimum = minimumField.value.trim();
            keep(MINIMUM_KEY, takenMinimum);
        }
    }
    curveChoice.addEventListener('change', function () {
        pointsField.hidden = curveChoice.value !== 'custom';
        if (curveChoice.value === 'custom' && !pointsField.value.trim()) {
            pointsField.focus();
            return; // taken once points are entered
        }
        if (running) applyCurve();
    });
    pointsField.addEventListener('change', function () { if (running) applyCurve(); });
    minimumField.addEventListener('change', function () { if (running) applyMinimum(); });
    function devicePressure(share) {
        if (pressureLinear) return Math.round(share * 255);
        return Module._web_device_pressure(Math.round(Math.min(Math.max(share, 0), 1) * 1000));
    }

    let lastPointerType = '';
    // The pen as one pointer plays it (a pen, the mouse, or a finger alone).
    function playPointer(e) {
        lastPointerType = e.pointerType;
        if (penPointer !== null && e.pointerId !== penPointer) return;
        if (e.type === 'pointerdown') {
            penPointer = e.pointerId;
            try { canvas.setPointerCapture(e.pointerId); } catch (err) { /* already gone */ }
        }
        if (e.type === 'pointerup' || e.type === 'pointercancel') {
            if (!(e.buttons & 3)) penPointer = null;
        }
        if ((e.type === 'pointermove' || e.type === 'pointerrawupdate') && e.getCoalescedEvents) {
            const samples = e.getCoalescedEvents();
            if (samples.length) {
                for (const s of samples) sendPen(penOf(s, true));
                return;
            }
        }
        // A finger that lifts leaves; a pen or a mouse stays near.
        const leaving = e.type === 'pointercancel' || (e.pointerType === 'touch' && e.type === 'pointerup');
        if (leaving) {
            sendPen(Object.assign(penOf(e, true), {tip: false, pressure: 0}));
            sendPen(Object.assign({}, pen, {near: false, tip: false, pressure: 0, side: false}));
            return;
        }
        sendPen(penOf(e, true));
    }

    // ---- fingers: the pen wins over a palm ----
    // Before any pen has been seen a finger alone paints; once one has, the
    // fingers never paint (a palm rests on the screen while the pen draws)
    // unless the bar gives them back their paint. Several fingers at once are
    // a gesture, never paint: two tapped together undo, three redo.
    const FINGER_ALONE_MS = 60;  // a second finger this soon makes the first a gesture
    const TAP_MS = 350, TAP_TRAVEL = 12;
    let penSeen = false;
    let fingersPaint = false;
    const fingers = new Map();   // fingers down: pointerId -> {x, y}
    let gesture = null;          // {most, start, moved} while a gesture's fingers are down
    let fingerHeld = null;       // a finger's first events, until it is clearly alone
    let fingerTimer = 0;

    function fingersMayPaint() { return fingersPaint || !penSeen; }

    // The finger that plays the pen lets go of it, with nothing more painted.
    function dropFinger() {
        if (fingerTimer) clearTimeout(fingerTimer);
        fingerTimer = 0;
        fingerHeld = null;
        if (penPointer !== null && fingers.has(penPointer)) {
            penPointer = null;
            sendPen(Object.assign({}, pen, {tip: false, pressure: 0}));
            sendPen(Object.assign({}, pen, {near: false, tip: false, pressure: 0, side: false}));
        }
    }
    function releaseFinger() {
        fingerTimer = 0;
        const events = fingerHeld || [];
        fingerHeld = null;
        for (const e of events) playPointer(e);
    }
    function fingerTap(count) {
        tapsSeen.push(count);
        // Undo and redo as the page's own members offer them.
        const api = window.shadink;
        const call = !api ? null : count === 2 ? api.undo : count === 3 ? api.redo : null;
        if (running && typeof call === 'function') call.call(api);
    }
    const tapsSeen = [];

    function onFinger(e) {
        const id = e.pointerId;
        const down = e.type === 'pointerdown', up = e.type === 'pointerup' || e.type === 'pointercancel';
        if (down) fingers.set(id, {x: e.clientX, y: e.clientY});
        else if (!fingers.has(id)) return;
        const start = fingers.get(id);
        if (gesture && Math.hypot(e.clientX - start.x, e.clientY - start.y) > TAP_TRAVEL) gesture.moved = true;
        if (up) fingers.delete(id);
        if (!gesture && fingers.size >= 2) {
            // Fingers together: whatever the first one was doing, a gesture.
            dropFinger();
            gesture = {most: fingers.size, start: e.timeStamp, moved: false};
        }
        if (gesture) {
            gesture.most = Math.max(gesture.most, fingers.size + (up ? 1 : 0));
            if (fingers.size === 0) {
                if (!gesture.moved && e.timeStamp - gesture.start <= TAP_MS) fingerTap(gesture.most);
                gesture = null;
            }
            return;
        }
        if (!fingersMayPaint()) return;
        if (down && fingers.size === 1) {
            fingerHeld = [e];
            fingerTimer = setTimeout(releaseFinger, FINGER_ALONE_MS);
            return;
        }
        if (fingerHeld) {
            fingerHeld.push(e);
            if (up) {
                clearTimeout(fingerTimer);
                releaseFinger();
            }
            return;
        }
        playPointer(e);
    }

    function onPointer(e) {
        if (e.cancelable) e.preventDefault();
        if (e.pointerType === 'touch') {
            onFinger(e);
            return;
        }
        if (e.pointerType === 'pen') {
            // From now on the pen alone paints; a finger painting lets go.
            penSeen = true;
            if (fingerHeld || (penPointer !== null && fingers.has(penPointer))) dropFinger();
        }
        playPointer(e);
    }
    // Moves as the device reports them, not gathered for the page's frame,
    // where the browser offers that.
    const moveEvent = 'onpointerrawupdate' in window ? 'pointerrawupdate' : 'pointermove';
    for (const type of ['pointerdown', moveEvent, 'pointerup', 'pointercancel', 'pointerover'])
        canvas.addEventListener(type, onPointer);
    canvas.addEventListener('pointerleave', function (e) {
        if (penPointer !== null && e.pointerId !== penPointer) return;
        if (e.pointerType === 'touch' && e.pointerId !== penPointer) return; // a finger that did not play
        if (penPointer === e.pointerId && (e.buttons & 3)) return; // captured: still drawing
        penPointer = null;
        sendPen(Object.assign({}, pen, {near: false, tip: false, pressure: 0, side: false}));
    });
    for (const type of ['contextmenu', 'selectstart', 'dragstart', 'gesturestart'])
        canvas.addEventListener(type, function (e) { e.preventDefault(); });
    document.addEventListener('contextmenu', function (e) {
        if (running) e.preventDefault();
    });
    // A notch of the wheel is about 100 pixels or 3 lines of scrolling;
    // smooth wheels and touch pads add up to notches.
    let wheelTravel = 0;
    canvas.addEventListener('wheel', function (e) {
        e.preventDefault();
        const per = e.deltaMode === 1 ? 3 : e.deltaMode === 2 ? 1 : 100;
        wheelTravel -= e.deltaY / per;
        const notches = Math.trunc(wheelTravel);
        if (!notches) return;
        wheelTravel -= notches;
        const p = Math.min(Math.max(mousePressure + notches * WHEEL_STEP, 0), 255);
        if (p === mousePressure) return;
        mousePressure = p;
        showPressure();
        if (pen.tip && penPointer !== null && lastPointerType === 'mouse') sendPen(Object.assign({}, pen, {pressure: p}));
    }, {passive: false});

    // ---- the keys: the machine's key-state bits, held as levels ----

    const keyBits = {
        Escape: [0, 0x01], Insert: [1, 0x01], Delete: [1, 0x02], ArrowUp: [1, 0x04],
        ArrowLeft: [1, 0x08], ArrowRight: [1, 0x10], ArrowDown: [1, 0x20],
        ShiftLeft: [2, 0x01], ShiftRight: [2, 0x01], AltLeft: [2, 0x08], AltRight: [2, 0x08],
        ControlLeft: [2, 0x10], ControlRight: [2, 0x10],
    };
    const barKeys = {esc: 'Escape', ins: 'Insert', del: 'Delete'};
    const held = new Set();
    function sendKeys() {
        if (!running) return;
        const bytes = [0, 0, 0];
        for (const code of held) bytes[keyBits[code][0]] |= keyBits[code][1];
        Module._web_key(bytes[0], bytes[1], bytes[2]);
        settleKeys();
        inputArrived();
    }
    // A modifier the program holds back (so an undo chord never reaches it
    // as a held key) is given once its wait is over, on the program's clock.
    let settleTimer = 0;
    function settleKeys() {
        if (settleTimer) clearTimeout(settleTimer);
        settleTimer = 0;
        if (!running) return;
        const wait = Module._web_settle_keys();
        if (wait > 0)
            settleTimer = setTimeout(function () {
                settleTimer = 0;
                settleKeys();
                inputArrived();
            }, wait);
    }
    // Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo; held, they repeat.
    function askHistory(undo) {
        if (running) Module._web_undo(undo ? 1 : 0);
        inputArrived();
    }
    window.addEventListener('keydown', function (e) {
        if (running && e.ctrlKey && (e.code === 'KeyZ' || e.code === 'KeyY')) {
            e.preventDefault();
            Module._web_chord();
            askHistory(e.code === "KeyZ" && !e.shiftKey);
            return;
        }
        if (!(e.code in keyBits) || !running) return;
        e.preventDefault();
        if (e.repeat || held.has(e.code)) return;
        held.add(e.code);
        sendKeys();
    });
    window.addEventListener('keyup', function (e) {
        if (!(e.code in keyBits) || !running) return;
        e.preventDefault();
        if (held.delete(e.code)) sendKeys();
    });
    window.addEventListener('blur', function () {
        held.clear();
        if (!running) return;
        Module._web_keys_lost();
        settleKeys();
        inputArrived();
    });
    // The bar's ESC ends the run, so a stray tap must not: it goes down only
    // once held for half a second, and stays down until let go.
    const ESC_HOLD_MS = 500;
    for (const button of document.querySelectorAll('#keys button[data-key]')) {
        const name = button.dataset.key;
        let arming = 0;
        const hold = function (down) {
            if (button.classList.contains('held') === down) return;
            button.classList.toggle('held', down);
            if (name === 'side') {
                barSide = down;
                sendPen(Object.assign({}, pen, {near: down || pen.near, side: false}));
            } else {
                const code = 'Bar' + name;
                keyBits[code] = keyBits[barKeys[name]];
                if (down) held.add(code); else held.delete(code);
                sendKeys();
            }
        };
        const press = function (down) {
            return function (e) {
                e.preventDefault();
                if (down) try { button.setPointerCapture(e.pointerId); } catch (err) { /* gone */ }
                if (name !== 'esc') {
                    hold(down);
                } else if (down) {
                    if (arming || button.classList.contains('held')) return;
                    button.classList.add('arming');
                    arming = setTimeout(function () {
                        arming = 0;
                        button.classList.remove('arming');
                        hold(true);
                    }, ESC_HOLD_MS);
                } else if (arming) {
                    clearTimeout(arming);
                    arming = 0;
                    button.classList.remove('arming');
                    note('hold ESC half a second to end the run');
                } else {
                    hold(false);
                }
            };
        };
        button.addEventListener('pointerdown', press(true));
        button.addEventListener('pointerup', press(false));
        button.addEventListener('pointercancel', press(false));
        button.addEventListener('contextmenu', function (e) { e.preventDefault(); });
    }
    for (const [id, undo] of [['undo', true], ['redo', false]])
        document.getElementById(id).addEventListener('click', function (e) {
            e.preventDefault();
            askHistory(undo);
        });
    // Fingers paint again beside a pen while this is on (a reload does too,
    // until a pen is seen).
    const fingersButton = document.getElementById('fingers');
    fingersButton.addEventListener('click', function () {
        fingersPaint = !fingersPaint;
        fingersButton.classList.toggle('held', fingersPaint);
        fingersButton.setAttribute('aria-pressed', fingersPaint ? 'true' : 'false');
    });

    // ---- full screen ----

    const fullButton = document.getElementById('fullscreen');
    if (!document.fullscreenEnabled) fullButton.hidden = true;
    fullButton.onclick = function () {
        if (document.fullscreenElement) document.exitFullscreen().catch(function () {});
        else document.documentElement.requestFullscreen({navigationUI: 'hide'}).catch(function (e) {
            note('full screen refused: ' + e.message);
        });
    };
    document.addEventListener('fullscreenchange', function () {
        fullButton.textContent = document.fullscreenElement ? 'leave full screen' : 'full screen';
        fit();
    });

    // ---- storage that stays, and the page's files kept for offline use ----

    const storageLine = document.getElementById('storage');
    let persistence = 'unknown', offlineReady = false;
    function showStorage() {
        const kept = {
            kept: 'picture kept for good',
            'not kept': 'the browser may clear the picture',
            unknown: 'storage: persistence unknown',
        }[persistence];
        storageLine.textContent = kept + (offlineReady ? ' \u00b7 works offline' : '');
        storageLine.title = persistence === 'kept'
            ? 'The browser keeps this page\'s storage until you clear it.'
            : 'The browser may clear this page\'s storage when space runs short or after a time unused; ' +
              'installing the page usually keeps it.';
    }
    function readPersistence(promise) {
        return promise.then(function (yes) {
            persistence = yes ? 'kept' : 'not kept';
            showStorage();
        }, function () { showStorage(); });
    }
    if (navigator.storage && navigator.storage.persisted) readPersistence(navigator.storage.persisted());
    let persistAsked = false;
    // Asked once, at the first stroke: the picture is then worth keeping.
    function askToKeepStorage() {
        if (persistAsked || persistence === 'kept' || !navigator.storage || !navigator.storage.persist) return;
        persistAsked = true;
        readPersistence(navigator.storage.persist());
    }

    // A new version waits until the user takes it: the page then reloads on it
    // (the picture is kept as at any reload).
    let updateOffered = false, updateTaken = false;
    function offerNewVersion(worker) {
        if (updateOffered) return;
        updateOffered = true;
        alertStays('A new version of Shadink is ready.', [['Use it (reloads the page)', function () {
            updateTaken = true;
            worker.postMessage('take-new-version');
        }]]);
    }
    if ('serviceWorker' in navigator) {
        const hadWorker = !!navigator.serviceWorker.controller;
        let reloading = false;
        navigator.serviceWorker.addEventListener('controllerchange', function () {
            // The first worker takes the page without a reload; a new version
            // only once the user took it.
            if ((hadWorker || updateTaken) && !reloading) {
                reloading = true;
                location.reload();
            }
        });
        navigator.serviceWorker.register('shadink-worker.js').then(function (registration) {
            if (registration.waiting && hadWorker) offerNewVersion(registration.waiting);
            registration.addEventListener('updatefound', function () {
                const worker = registration.installing;
                if (!worker) return;
                worker.addEventListener('statechange', function () {
                    if (worker.state === 'installed' && navigator.serviceWorker.controller) offerNewVersion(worker);
                });
            });
            return navigator.serviceWorker.ready;
        }).then(function () {
            offlineReady = true;
            showStorage();
        }, function () {
            // No worker where the page is not served over https or from this
            // machine: it works, but not offline.
            showStorage();
        });
    }
    showStorage();

    // ---- pictures in and out ----

    const crc32 = ShadinkPng.crc32;
    function chunk(type, data) {
        const out = new Uint8Array(12 + data.length);
        const view = new DataView(out.buffer);
        view.setUint32(0, data.length);
        for (let i = 0; i < 4; ++i) out[4 + i] = type.charCodeAt(i);
        out.set(data, 8);
        view.setUint32(8 + data.length, crc32(out.subarray(4, 8 + data.length)));
        return out;
    }
    function streamThrough(stream, bytes) {
        const piped = new Blob([bytes]).stream().pipeThrough(stream);
        return new Response(piped).arrayBuffer().then(function (b) { return new Uint8Array(b); });
    }
    function concat(parts) {
        let n = 0;
        for (const p of parts) n += p.length;
        const out = new Uint8Array(n);
        n = 0;
        for (const p of parts) out.set(p, n), n += p.length;
        return out;
    }

    // A page as a 640 x 400 8-bit gray PNG: the levels themselves.
    function encodePng(levels) {
        const raw = new Uint8Array(H * (W + 1));
        for (let y = 0; y < H; ++y) raw.set(levels.subarray(y * W, y * W + W), y * (W + 1) + 1);
        return streamThrough(new CompressionStream('deflate'), raw).then(function (z) {
            const header = new Uint8Array(13);
            const view = new DataView(header.buffer);
            view.setUint32(0, W);
            view.setUint32(4, H);
            header[8] = 8;  // bit depth
            header[9] = 0;  // gray
            return concat([new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header),
                           chunk('IDAT', z), chunk('IEND', new Uint8Array(0))]);
        });
    }

    function pageCopy(n) {
        if (n !== 0 && n !== 1) throw new RangeError('page 0 or 1');
        if (!vramAddress) return null;
        return Module.HEAPU8.slice(vramAddress + n * PAGE, vramAddress + (n + 1) * PAGE);
    }

    // What an export writes: page n as it lies under the panel, the pop-ups
    // and the cursor, as the graphics memory file holds it once the run ends.
    function pictureCopy(n) {
        if (n !== 0 && n !== 1) throw new RangeError('page 0 or 1');
        if (!vramAddress) return null;
        const kept = Module._web_kept_memory();
        return Module.HEAPU8.slice(kept + n * PAGE, kept + (n + 1) * PAGE);
    }

    function exportPage(n) {
        const levels = pictureCopy(n);
        if (!levels) return;
        encodePng(levels).then(function (png) {
            const a = document.createElement('a');
            a.href = URL.createObjectURL(new Blob([png], {type: 'image/png'}));
            a.download = 'shadink-page' + n + '.png';
            document.body.appendChild(a);
            a.click();
            a.remove();
            setTimeout(function () { URL.revokeObjectURL(a.href); }, 10000);
        });
    }

    // Puts a picture into a page as the picture tool does: colour becomes
    // gray, a larger picture is scaled down to fit, the rest is white paper.
    // Only between runs, as the tool works only on a graphics memory no run holds.
    function importPicture(bytes, n) {
        if (running) return Promise.reject(new Error('a picture goes in only when the run has ended'));
        if (!vramAddress) return Promise.reject(new Error('the picture is not loaded in this tab'));
        // The header is looked at by the program's own import before anything
        // is decoded: the same checks, limits and words as the picture tool's.
        const head = bytes.subarray(0, 24);
        Module.HEAPU8.set(head, Module._web_import_scratch(head.length));
        if (!Module._web_import_begin(Module._web_import_scratch(head.length), head.length)) {
            const at = Module._web_import_refusal();
            let end = at;
            while (Module.HEAPU8[end]) ++end;
            return Promise.reject(new Error(new TextDecoder().decode(Module.HEAPU8.slice(at, end))));
        }
        return ShadinkPng.decodeGray(bytes, function (y, levels, x0, dx) {
            const into = Module._web_import_scratch(levels.length);
            Module.HEAPU8.set(levels, into);
            Module._web_import_row(y, into, levels.length, x0, dx);
        }).then(function () {
            Module._web_import_finish(n);
            attached = true;
            requestFrame();
            return saveGraphicsMemory();
        });
    }

    document.getElementById('export0').onclick = function () { exportPage(0); };
    // The time-lapse of the page's pen script, or of the kept picture's
    // history once it is stored: the same address, as a film.
    const timelapseButton = document.getElementById('timelapse');
    timelapseButton.disabled = timelapseAsked;
    timelapseButton.onclick = function () {
        const again = new URLSearchParams(location.search);
        again.set('timelapse', '1');
        (scriptUrl ? Promise.resolve() : saveGraphicsMemory()).then(function () {
            location.search = again.toString();
        });
    };
    document.getElementById('export1').onclick = function () { exportPage(1); };
    const fileInput = document.getElementById('import-file');
    const importPage = document.getElementById('import-page');
    document.getElementById('import').onclick = function () {
        if (running) {
            note('pictures go in between runs: leave Shadink (ESC) first');
            return;
        }
        fileInput.click();
    };
    function importFile(file) {
        if (refused) {
            note('this tab holds no picture: Shadink runs in another tab');
            return;
        }
        if (running) {
            note('pictures go in between runs: leave Shadink (ESC) first');
            return;
        }
        file.arrayBuffer().then(function (b) {
            return importPicture(new Uint8Array(b), Number(importPage.value));
        }).then(function () {
            note(file.name + ' is now page ' + importPage.value);
        }, function (e) {
            note(file.name + ': ' + e.message);
        });
    }
    fileInput.onchange = function () {
        if (fileInput.files.length) importFile(fileInput.files[0]);
        fileInput.value = '';
    };
    document.addEventListener('dragover', function (e) {
        e.preventDefault();
        document.body.classList.add('dragging');
    });
    document.addEventListener('dragleave', function () { document.body.classList.remove('dragging'); });
    document.addEventListener('drop', function (e) {
        e.preventDefault();
        document.body.classList.remove('dragging');
        if (e.dataTransfer.files.length) importFile(e.dataTransfer.files[0]);
    });

    // ---- notices ----

    function note(text) {
        messageLine.textContent = text;
    }

    function showNotice(title, text, actions) {
        document.getElementById('notice-title').textContent = title;
        document.getElementById('notice-text').textContent = text;
        const box = document.getElementById('notice-actions');
        box.textContent = '';
        for (const [label, action] of actions) {
            const b = document.createElement('button');
            b.type = 'button';
            b.textContent = label;
            b.onclick = action;
            box.appendChild(b);
        }
        document.getElementById('notice').hidden = false;
    }

    // A new run on the same picture: the same arguments and tablet; the pen is
    // the user's now, so a pen script is not played again.
    function newRunUrl(without) {
        const next = new URLSearchParams(location.search);
        next.delete('pen-script');
        for (const name of without || []) next.delete(name);
        const q = next.toString();
        return location.pathname + (q ? '?' + q : '');
    }

    // What each status means, in a line beside the program's own text.
    const meanings = {
        0: 'Left through the exit dialog: the settings are saved.',
        1: 'An argument of the address (?args=) was refused.',
        2: 'Not enough memory for the program.',
        5: 'The tablet did not answer.',
        6: 'The tablet is no model the program knows.',
        7: 'The settings could not be saved in this browser\'s storage.',
        64: 'The address asked for something the page cannot do.',
        69: 'Something the run needs could not be had: a file, the pen script or the program itself.',
        74: 'The browser\'s storage refused what the run wrote.',
        100: 'Left with ESC: the picture is kept, the settings are not saved.',
    };

    function showEnd(code, kept) {
        endShown = true;
        shownOn = -1;
        requestFrame();
        // What the program said after its banner (the usage is many lines);
        // the host's line that names a refused argument is the meaning itself.
        let said = consoleLines.length > 1 ? consoleLines.slice(1) : consoleLines;
        let meaning = meanings[code] || 'The run has ended.';
        const named = said.filter(function (l) { return l.startsWith('shadink: argument '); });
        if (code === 1 && named.length) {
            meaning = 'An argument of the address was refused: ' + named[0].slice('shadink: '.length) + '.';
            said = said.filter(function (l) { return named.indexOf(l) < 0; });
        }
        // A script's own picture is kept nowhere but in this tab.
        if (ownPicture && (code === 0 || code === 100))
            meaning = (code === 100 ? 'Left with ESC: the settings are not saved.' : meaning) +
                ' The script played on a picture of its own, which is not kept: export it to keep it.';
        document.getElementById('notice-meaning').textContent = meaning;
        let last = said.slice(-12).join('\n');
        if (kept === false)
            last += (last ? '\n\n' : '') + 'This picture could not be kept in this browser\'s storage: ' +
                'export it now; a new run starts on the picture kept before.';
        if (code === 1 && params.has('args')) {
            showNotice('Shadink has ended: status ' + code, last, [['New run without these arguments', function () {
                location.assign(newRunUrl(['args']));
            }]]);
            return;
        }
        if (ownPicture) {
            showNotice('Shadink has ended: status ' + code, last, [
                ['New run on the kept picture', function () { location.assign(newRunUrl()); }],
                ['Play this script on the kept picture', playOnKeptPicture]]);
            return;
        }
        showNotice('Shadink has ended: status ' + code, last, [[kept === false ? 'New run on the picture kept before'
            : 'New run on this picture', function () {
            location.assign(newRunUrl());
        }]]);
    }

    function playOnKeptPicture() {
        try {
            sessionStorage.setItem(KEPT_CHOICE, scriptUrl);
        } catch (e) {
            note('this browser keeps no choice across a reload: the script stays on its own picture');
            return;
        }
        location.reload();
    }

    // Notices that stay until the user dismisses them.
    const alerts = document.getElementById('alerts');
    function alertStays(text, actions) {
        const item = document.createElement('div');
        item.className = 'alert';
        const words = document.createElement('span');
        words.textContent = text;
        item.appendChild(words);
        for (const [label, action] of (actions || []).concat([['Dismiss', function () { item.remove(); }]])) {
            const b = document.createElement('button');
            b.type = 'button';
            b.textContent = label;
            b.onclick = action;
            item.appendChild(b);
        }
        alerts.appendChild(item);
    }

    // ---- start ----

    function fail(code, line) {
        consoleLines.push(line);
        running = false;
        showEnd(code);
        status = code;
    }

    function say(line) {
        page.consoleLine(new TextEncoder().encode(line));
    }

    // A fetched pen script reaches the program as a pipe does: its bytes as
    // they arrive, at most SCRIPT_LIMIT of them, and a server that falls
    // silent for SCRIPT_SILENCE_MS ends it. Resolves once the answer's headers
    // are in, with the feed the script's device reads.
    function fetchScript(url) {
        const feed = {chunks: [], at: 0, total: 0, ended: false, failure: null, read: false};
        const abort = new AbortController();
        let timer = 0;
        function stop(reason) {
            if (feed.ended || feed.failure) return;
            feed.failure = reason;
            clearTimeout(timer);
            abort.abort();
            inputArrived();
        }
        function heard() {
            clearTimeout(timer);
            timer = setTimeout(function () {
                stop('nothing came for ' + SCRIPT_SILENCE_MS / 1000 + ' s; the script ends there');
            }, SCRIPT_SILENCE_MS);
        }
        heard();
        return fetch(url, {signal: abort.signal, cache: 'no-store'}).then(function (r) {
            if (!r.ok) throw new Error(r.status + ' ' + r.statusText);
            const reader = r.body.getReader();
            heard();
            const pump = function () {
                reader.read().then(function (part) {
                    if (feed.failure) return;
                    if (part.done) {
                        feed.ended = true;
                        clearTimeout(timer);
                        inputArrived();
                        return;
                    }
                    let bytes = part.value;
                    const room = SCRIPT_LIMIT - feed.total;
                    if (bytes.length > room) bytes = bytes.subarray(0, room);
                    feed.total += bytes.length;
                    if (bytes.length) feed.chunks.push(bytes);
                    if (part.value.length > bytes.length) {
                        stop('longer than ' + SCRIPT_LIMIT / 1048576 + ' MiB; the rest is not read');
                        reader.cancel().catch(function () {});
                        return;
                    }
                    heard();
                    inputArrived();
                    pump();
                }, function (e) { stop(e.message); });
            };
            pump();
            return feed;
        }, function (e) {
            clearTimeout(timer);
            throw new Error(feed.failure || e.message);
        });
    }

    // The script's device: what has arrived, nothing yet (as a pipe with no
    // whole line says), the end, or a failure said once.
    function makeScriptDevice(FS, feed) {
        const device = FS.makedev(64, 0);
        FS.registerDevice(device, {
            open: function () {},
            close: function () {},
            read: function (stream, buffer, offset, length) {
                let n = 0;
                while (n < length && feed.chunks.length) {
                    const c = feed.chunks[0];
                    const take = Math.min(length - n, c.length - feed.at);
                    buffer.set(c.subarray(feed.at, feed.at + take), offset + n);
                    n += take;
                    feed.at += take;
                    if (feed.at === c.length) {
                        feed.chunks.shift();
                        feed.at = 0;
                    }
                }
                if (n) return n;
                if (feed.ended) return 0;
                if (feed.failure) {
                    feed.read = true; // why is said at the run's end, after the program's line
                    throw new FS.ErrnoError(29); // EIO
                }
                throw new FS.ErrnoError(6); // EAGAIN
            },
        });
        FS.mkdev(SCRIPT_DEVICE, device);
    }

    // A stored file as the run can use it, or null. One it cannot read (not
    // bytes, or a picture of another size) is set aside under a key of its
    // own before anything is stored over it, and a notice says so until
    // dismissed; one that can be neither read nor set aside is never written.
    function storedFile(key, what, size) {
        return dbGet(key).then(function (v) {
            if (v === undefined) return null;
            const bytes = bytesOf(v);
            if (bytes && (!size || bytes.length === size)) return bytes;
            const why = bytes ? bytes.length + ' bytes, not ' + size : 'not a file';
            const aside = key + '.unreadable-' + new Date().toISOString();
            return dbPut(aside, v).then(function (ok) {
                if (ok) {
                    alertStays('The ' + what + ' kept in this browser could not be read (' + why + '): it is kept aside as "' +
                        aside + '", and this run starts without it.');
                } else {
                    refuseToStore(key);
                    alertStays('The ' + what + ' kept in this browser could not be read (' + why + ') nor set aside: ' +
                        'it is left as it is, and this run stores no ' + what + ' over it.');
                }
                return null;
            });
        }, function (e) {
            refuseToStore(key);
            alertStays('The ' + what + ' kept in this browser could not be read (' + (e && e.message || 'storage error') +
                '): it is left as it is, and this run stores no ' + what + ' over it.');
            return null;
        });
    }
    function refuseToStore(key) {
        if (key === VRAM_KEY) vramReadOnly = true;
        else settingsReadOnly = true;
    }

    function start() {
        if (!ownPicture && markedNotKept)
            alertStays('The last run\'s picture could not be kept in this browser\'s storage: ' +
                'this run starts on the picture kept before it.');
        const tablet = params.get('tablet') || '';
        const args = (params.get('args') || '').split(/\s+/).filter(function (a) { return a.length; });
        let fetched = Promise.resolve(null);
        if (scriptUrl) {
            fetched = Promise.resolve().then(function () {
                let address;
                try {
                    address = new URL(scriptUrl, location.href).href;
                } catch (e) {
                    throw new Error('not an address');
                }
                return fetchScript(address);
            }).then(function (feed) {
                // A time-lapse reads its recording through first: all of it.
                if (!timelapseAsked) return feed;
                return new Promise(function (resolve, reject) {
                    (function whole() {
                        if (feed.failure) reject(new Error(feed.failure));
                        else if (feed.ended) resolve(feed);
                        else setTimeout(whole, 20);
                    })();
                });
            }).catch(function (e) {
                throw new Error('shadink: ' + scriptUrl + ': ' + e.message);
            });
        }
        if (ownPicture)
            alertStays('This pen script plays on a picture of its own: the picture kept in this browser is not touched.',
                [['Play it on the kept picture', playOnKeptPicture]]);
        Promise.all([
            ownPicture ? Promise.resolve(null) : storedFile(VRAM_KEY, 'picture', VRAM),
            storedFile(SETTINGS_KEY, 'settings file', 0),
            fetched,
            ownPicture ? Promise.resolve(null) : storedHistory().catch(function () { return undefined; }),
        ]).then(function ([vram, settingsFile, script, storedHistory]) {
            window.Module = {
                page: page,
                noInitialRun: true,
                print: function (t) { console.log(t); },
                printErr: function (t) { console.warn(t); },
                onRuntimeInitialized: function () {
                    const FS = Module.FS;
                    FS.mkdir('/shadink');
                    if (settingsFile) FS.writeFile(SETTINGS_PATH, settingsFile);
                    if (script && timelapseAsked) {
                        // Read twice (first through, then played): a file, not a pipe.
                        const whole = new Uint8Array(script.total);
                        let at = 0;
                        for (const c of script.chunks) whole.set(c, (at += c.length) - c.length);
                        FS.writeFile(TIMELAPSE_SCRIPT, whole);
                        Module._web_timelapse(timelapseLength, 0);
                    } else if (timelapseAsked) {
                        Module._web_timelapse(timelapseLength, 0); // the kept history's film
                    } else if (script) {
                        makeScriptDevice(FS, script);
                    }
                    scriptFeed = script;
                    vramAddress = Module._web_graphics_memory();
                    pointerAddress = Module._web_frame_state();
                    Module.HEAPU8.set(vram || freshGraphicsMemory(), vramAddress);
                    // The undo steps kept with that picture.
                    takeStoredHistory(storedHistory, !!vram);
                    running = true;
                    applyCurve();
                    applyMinimum();
                    const scriptPath = !script ? '' : timelapseAsked ? TIMELAPSE_SCRIPT : SCRIPT_DEVICE;
                    Module.callMain([tablet, scriptPath, scriptUrl].concat(args));
                },
            };
            const element = document.createElement('script');
            element.src = 'shadink.js';
            element.onerror = function () { fail(69, 'shadink: shadink.js could not be loaded'); };
            document.body.appendChild(element);
        }).catch(function (e) {
            fail(69, e.message);
        });
    }

    let refused = false;
    function refuse() {
        refused = true;
        // Nothing of this tab's bar can work: it holds no picture.
        document.body.classList.add('refused');
        document.getElementById('notice-meaning').textContent =
            'This tab does not run: the picture is in use by another one.';
        showNotice('Shadink is already open',
            'Another tab or window of this browser is running Shadink on the same picture. ' +
            'One run at a time: leave Shadink there (or close that tab), then reload this page.',
            [['Reload', function () { location.reload(); }]]);
    }

    showPressure();
    // A page that reloads or starts a new run may still find its own last
    // document holding the lock for a moment: a few tries before refusing.
    function takeLock(tries) {
        navigator.locks.request('shadink-graphics-memory', {ifAvailable: true}, function (lock) {
            if (!lock) {
                if (tries > 1) setTimeout(function () { takeLock(tries - 1); }, 150);
                else refuse();
                return undefined;
            }
            start();
            return new Promise(function () {}); // held while the page lives
        });
    }
    if (navigator.locks) takeLock(8);
    else start();

    // ---- the scripting hook ----

    window.shadink = {
        get status() { return status; },
        get running() { return running; },
        get waiting() { return sleepingUntilInput && !saving && !fingerHeld; },
        // Taps of several fingers seen (their counts), the last time the
        // canvas took new pixels (performance.now()).
        get taps() { return tapsSeen.slice(); },
        get drawnAt() { return drawnAt; },
        get ready() { return running && !!Module._web_input_ready(); },
        get refused() { return refused; },
        // The page's files are kept for use without the network.
        get offline() { return offlineReady; },
        // 'kept', 'not kept' or 'unknown': whether the browser keeps the storage for good.
        get persistence() { return persistence; },
        page: function (n) { return pageCopy(n); },
        // An undo or a redo, as the key bar's buttons and Ctrl+Z / Ctrl+Y ask:
        // taken at the program's next rest; and the counts the bar shows.
        undo: function () { askHistory(true); },
        redo: function () { askHistory(false); },
        get history() {
            return running ? {undo: Module._web_history_count(0), redo: Module._web_history_count(1)} : null;
        },
        // The last transaction that stored something: {keys, bytes, ok, ms}.
        get lastStore() { return lastStore; },
        exportPng: function (n) { return encodePng(pictureCopy(n)); },
        importPng: function (bytes, n) { return importPicture(new Uint8Array(bytes), n || 0); },
        get messages() { return consoleLines.slice(); },
        // The run plays on a picture of its own (a pen script from the address).
        get ownPicture() { return ownPicture; },
        // The time-lapse (?timelapse): frames, done, failure, digests (FNV-1a
        // of each frame's levels), film (the WebM as a Blob).
        get timelapse() { return timelapseState; },
        // The texts of the notices still shown.
        get notices() {
            return Array.from(alerts.querySelectorAll('.alert span'), function (s) { return s.textContent; });
        },
    };
})();
