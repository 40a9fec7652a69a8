// The page's time-lapse: the frames the program hands over (640 x 400 levels,
// the same frames `shadink-vram timelapse` films), each scaled up to 1280 x 800
// with sharp pixels, encoded as VP9 by the browser (WebCodecs) and laid into a
// WebM file by webm-muxer (webm-muxer.js, MIT licence, beside this file).
// Frames are encoded as they come; the program waits while the encoder is
// behind, so the film holds only a few pictures at a time.
(function () {
    'use strict';
    const W = 640, H = 400, SCALE = 2, FPS = 30;
    const FW = W * SCALE, FH = H * SCALE;
    const MAX_QUEUED = 4;

    // A cheap check of a frame for tests: FNV-1a over its 256000 levels.
    function digest(levels) {
        let h = 0x811c9dc5;
        for (let i = 0; i < levels.length; ++i) h = Math.imul(h ^ levels[i], 16777619);
        return (h >>> 0).toString(16).padStart(8, '0');
    }

    // The levels as the film's luma in full range, nearest neighbour, chroma neutral.
    function i420Of(levels) {
        const frame = new Uint8Array(FW * FH * 3 / 2);
        for (let y = 0; y < H; ++y) {
            const row = frame.subarray(y * SCALE * FW, (y * SCALE + 1) * FW);
            for (let x = 0; x < W; ++x) row.fill(levels[y * W + x], x * SCALE, (x + 1) * SCALE);
            for (let k = 1; k < SCALE; ++k) frame.copyWithin((y * SCALE + k) * FW, y * SCALE * FW, (y * SCALE + 1) * FW);
        }
        frame.fill(128, FW * FH);
        return frame;
    }

    function Film(total, onProgress) {
        this.total = total;
        this.done = 0;
        this.digests = [];
        this.failure = null;
        this.waiting = null; // a frame waiting for room in the encoder
        this.onProgress = onProgress;
        const film = this;
        this.muxer = new WebMMuxer.Muxer({
            target: new WebMMuxer.ArrayBufferTarget(),
            video: {codec: 'V_VP9', width: FW, height: FH, frameRate: FPS},
        });
        this.encoder = new VideoEncoder({
            output: function (chunk, meta) { film.muxer.addVideoChunk(chunk, meta); },
            error: function (e) {
                film.failure = e.message || String(e);
                if (film.waiting) film.waiting(); // a frame waiting for room hears of it
            },
        });
        this.encoder.configure({
            codec: 'vp09.00.10.08', width: FW, height: FH, framerate: FPS,
            bitrate: 4000000, latencyMode: 'quality',
        });
    }

    // One frame: resolves false once the encoder has failed.
    Film.prototype.frame = function (levels) {
        if (this.failure) return Promise.resolve(false);
        this.digests.push(digest(levels));
        const frame = new VideoFrame(i420Of(levels), {
            format: 'I420', codedWidth: FW, codedHeight: FH,
            timestamp: Math.round(this.done * 1e6 / FPS), duration: Math.round(1e6 / FPS),
            colorSpace: {fullRange: true, matrix: 'bt709', primaries: 'bt709', transfer: 'bt709'},
        });
        this.encoder.encode(frame, {keyFrame: this.done % (FPS * 4) === 0});
        frame.close();
        ++this.done;
        this.onProgress(this.done, this.total);
        const film = this;
        // The program waits while the encoder is behind: until it takes a frame
        // off its queue (its dequeue event; a short timer where there is none).
        return new Promise(function (resolve) {
            film.waiting = function room() {
                if (!film.waiting) return;
                if (film.failure || film.encoder.encodeQueueSize <= MAX_QUEUED) {
                    film.waiting = null;
                    resolve(!film.failure);
                } else if ('ondequeue' in film.encoder) {
                    film.encoder.addEventListener('dequeue', room, {once: true});
                } else {
                    setTimeout(room, 5);
                }
            };
            film.waiting();
        });
    };

    // The finished film as a Blob, or null with the failure said.
    Film.prototype.end = function () {
        const film = this;
        if (this.failure) return Promise.resolve(null);
        return this.encoder.flush().then(function () {
            film.encoder.close();
            film.muxer.finalize();
            return new Blob([film.muxer.target.buffer], {type: 'video/webm'});
        }, function (e) {
            film.failure = e.message || String(e);
            return null;
        });
    };

    window.ShadinkTimelapse = {
        // Whether this browser can make the film at all.
        supported: function () {
            return typeof VideoEncoder === 'function' && typeof VideoFrame === 'function' &&
                typeof WebMMuxer === 'object';
        },
        Film: Film,
    };
})();
