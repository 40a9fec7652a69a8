// The decoding of PNG pictures into 8-bit gray levels, as the picture tool's
// libpng decodes them: 16-bit samples keep their high byte, low-depth gray is
// widened, a palette becomes its colours, transparency is laid over white paper
// and colour becomes gray by the default sRGB weights, truncated. What the
// levels become (the checks of the header, the fit, the scale-down, the page)
// is the program's own import, the one every host shares.
'use strict';
const ShadinkPng = (function () {
    function inflate(bytes) {
        const piped = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate'));
        return new Response(piped).arrayBuffer().then(function (b) { return new Uint8Array(b); });
    }

    const crcTable = new Uint32Array(256);
    for (let n = 0; n < 256; ++n) {
        let c = n;
        for (let k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
        crcTable[n] = c >>> 0;
    }
    function crcOf(bytes) {
        let c = 0xFFFFFFFF;
        for (let i = 0; i < bytes.length; ++i) c = crcTable[(c ^ bytes[i]) & 0xFF] ^ (c >>> 8);
        return (c ^ 0xFFFFFFFF) >>> 0;
    }
    const critical = {IHDR: 1, PLTE: 1, IDAT: 1, IEND: 1};

    function readChunks(bytes) {
        const sig = [137, 80, 78, 71, 13, 10, 26, 10];
        for (let i = 0; i < 8; ++i)
            if (bytes[i] !== sig[i]) throw new Error('not a PNG picture');
        const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
        const out = {idat: [], plte: null, trns: null, ihdr: null};
        let at = 8;
        while (at + 8 <= bytes.length) {
            const length = view.getUint32(at);
            const type = String.fromCharCode(bytes[at + 4], bytes[at + 5], bytes[at + 6], bytes[at + 7]);
            if (at + 12 + length > bytes.length) throw new Error('the picture is cut short');
            const data = bytes.subarray(at + 8, at + 8 + length);
            // A chunk the levels come from must be whole, as libpng has it.
            if (critical[type] && crcOf(bytes.subarray(at + 4, at + 8 + length)) !== view.getUint32(at + 8 + length))
                throw new Error('the picture is damaged (a checksum does not match)');
            if (type === 'IHDR') out.ihdr = data;
            else if (type === 'PLTE') out.plte = data;
            else if (type === 'tRNS') out.trns = data;
            else if (type === 'IDAT') out.idat.push(data);
            else if (type === 'IEND') break;
            at += 12 + length;
        }
        if (!out.ihdr || out.ihdr.length < 13 || !out.idat.length) throw new Error('the picture is damaged');
        return out;
    }

    function paeth(a, b, c) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    }

    // The rows of one (sub)image, unfiltered, from `at`; returns where it ends.
    function unfilter(data, at, rows, rowBytes, bpp, out) {
        let prev = new Uint8Array(rowBytes);
        for (let y = 0; y < rows; ++y) {
            if (at + 1 + rowBytes > data.length) throw new Error('the picture is cut short');
            const f = data[at];
            const row = data.slice(at + 1, at + 1 + rowBytes);
            at += 1 + rowBytes;
            for (let i = 0; i < rowBytes; ++i) {
                const a = i >= bpp ? row[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
                if (f === 1) row[i] = (row[i] + a) & 255;
                else if (f === 2) row[i] = (row[i] + b) & 255;
                else if (f === 3) row[i] = (row[i] + ((a + b) >> 1)) & 255;
                else if (f === 4) row[i] = (row[i] + paeth(a, b, c)) & 255;
                else if (f !== 0) throw new Error('the picture is damaged');
            }
            out.push(row);
            prev = row;
        }
        return at;
    }

    function composite(fg, alpha, bg) {
        const t = fg * alpha + bg * (255 - alpha) + 128;
        return ((t + (t >> 8)) >> 8) & 255;
    }
    function grayOf(r, g, b) {
        return r === g && r === b ? r : (6968 * r + 23434 * g + 2366 * b) >> 15;
    }
    // 16-bit samples are made gray and laid over white at 16 bits, and only
    // then keep their high byte, as libpng orders its steps.
    function composite16(fg, alpha, bg) {
        const t = fg * alpha + bg * (65535 - alpha) + 32768;
        return Math.floor((t + Math.floor(t / 65536)) / 65536) & 65535;
    }

    // The picture's levels, a row (or a row of an interlaced pass) at a time:
    // row(y, levels, x0, dx) takes the pixels (x0 + i dx, y).
    function decodeGray(bytes, row) {
        let c;
        try {
            c = readChunks(bytes);
        } catch (e) {
            return Promise.reject(e);
        }
        const hv = new DataView(c.ihdr.buffer, c.ihdr.byteOffset, 13);
        const w = hv.getUint32(0), h = hv.getUint32(4);
        const depth = c.ihdr[8], type = c.ihdr[9], interlace = c.ihdr[12];
        const channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[type];
        if (!channels) return Promise.reject(new Error('the picture is damaged'));
        if (type === 3 && !c.plte) return Promise.reject(new Error('the picture has no palette'));
        return inflate(new Blob(c.idat)).then(function (data) {
            const bitsPerPixel = channels * depth;
            const bpp = Math.max(1, bitsPerPixel >> 3);
            const sample = function (row, x, k) {
                if (depth === 8) return row[x * channels + k];
                if (depth === 16) return (row[2 * (x * channels + k)] << 8) | row[2 * (x * channels + k) + 1];
                const bit = x * depth;
                return (row[bit >> 3] >> (8 - depth - (bit & 7))) & ((1 << depth) - 1);
            };
            const eight = function (v) {
                return depth === 16 ? v >> 8 : depth === 8 || type === 3 ? v : v * (255 / ((1 << depth) - 1));
            };
            // Palette entries laid over white, then made gray.
            let paletteGray = null;
            if (type === 3) {
                paletteGray = new Uint8Array(256);
                for (let i = 0; i < 256; ++i) {
                    let r = 0, g = 0, b = 0;
                    if (3 * i + 2 < c.plte.length) r = c.plte[3 * i], g = c.plte[3 * i + 1], b = c.plte[3 * i + 2];
                    const a = c.trns && i < c.trns.length ? c.trns[i] : 255;
                    if (a === 0) r = g = b = 255;
                    else if (a < 255) r = composite(r, a, 255), g = composite(g, a, 255), b = composite(b, a, 255);
                    paletteGray[i] = grayOf(r, g, b);
                }
            }
            const key = c.trns && (type === 0 || type === 2) ? c.trns : null;
            const keyOf = function (k) { return key ? (key[2 * k] << 8) | key[2 * k + 1] : -1; };
            const pixel16 = function (row, x) {
                let v, a = 65535;
                if (type === 0 || type === 4) {
                    v = sample(row, x, 0);
                    if (type === 4) a = sample(row, x, 1);
                    else if (key && v === keyOf(0)) a = 0;
                } else {
                    const r = sample(row, x, 0), g = sample(row, x, 1), b = sample(row, x, 2);
                    v = grayOf(r, g, b);
                    if (type === 6) a = sample(row, x, 3);
                    else if (key && r === keyOf(0) && g === keyOf(1) && b === keyOf(2)) a = 0;
                }
                return (a === 0 ? 65535 : a < 65535 ? composite16(v, a, 65535) : v) >> 8;
            };
            const pixel = function (row, x) {
                if (depth === 16) return pixel16(row, x);
                if (type === 3) return paletteGray[sample(row, x, 0)];
                let v, a = 255;
                if (type === 0 || type === 4) {
                    const s = sample(row, x, 0);
                    v = eight(s);
                    if (type === 4) a = eight(sample(row, x, 1));
                    else if (key && s === keyOf(0)) a = 0;
                } else {
                    const r = sample(row, x, 0), g = sample(row, x, 1), b = sample(row, x, 2);
                    v = grayOf(eight(r), eight(g), eight(b));
                    if (type === 6) a = eight(sample(row, x, 3));
                    else if (key && r === keyOf(0) && g === keyOf(1) && b === keyOf(2)) a = 0;
                }
                return a === 0 ? 255 : a < 255 ? composite(v, a, 255) : v;
            };
            const passes = interlace
                ? [[0, 0, 8, 8], [4, 0, 8, 8], [0, 4, 4, 8], [2, 0, 4, 4], [0, 2, 2, 4], [1, 0, 2, 2], [0, 1, 1, 2]]
                : [[0, 0, 1, 1]];
            let at = 0;
            for (const [x0, y0, dx, dy] of passes) {
                const pw = Math.ceil((w - x0) / dx), ph = Math.ceil((h - y0) / dy);
                if (pw <= 0 || ph <= 0) continue;
                const rows = [];
                at = unfilter(data, at, ph, Math.ceil(pw * bitsPerPixel / 8), bpp, rows);
                const levels = new Uint8Array(pw);
                for (let j = 0; j < ph; ++j) {
                    for (let i = 0; i < pw; ++i) levels[i] = pixel(rows[j], i);
                    row(y0 + j * dy, levels, x0, dx);
                }
            }
        });
    }

    return {decodeGray: decodeGray, crc32: crcOf};
})();
