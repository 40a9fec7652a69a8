// PNG pictures into 8-bit gray levels, with the conversions of the picture
// tool (libpng's): 16-bit samples keep their high byte, low-depth gray is
// widened, a palette becomes its colours, transparency is laid over white paper
// and colour becomes gray by the default sRGB weights, truncated.
'use strict';
const ShadinkPng = (function () {
    const W = 640, H = 400, PICTURE = 256000;

    function inflate(bytes) {
        const piped = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate'));
        return new Response(piped).arrayBuffer().then(function (b) { return new Uint8Array(b); });
    }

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

    function decodeGray(bytes) {
        let c;
        try {
            c = readChunks(bytes);
        } catch (e) {
            return Promise.reject(e);
        }
        const hv = new DataView(c.ihdr.buffer, c.ihdr.byteOffset, 13);
        const w = hv.getUint32(0), h = hv.getUint32(4);
        const depth = c.ihdr[8], type = c.ihdr[9], interlace = c.ihdr[12];
        if (w === 0 || h === 0 || w > 65535 || h > 65535) return Promise.reject(new Error('picture size not usable'));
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
            const gray = new Uint8Array(w * h);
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
            const pixel = function (row, x) {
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
                for (let j = 0; j < ph; ++j)
                    for (let i = 0; i < pw; ++i) gray[(y0 + j * dy) * w + x0 + i * dx] = pixel(rows[j], i);
            }
            return {width: w, height: h, levels: gray};
        });
    }

    // Box averages over the source pixels each target pixel covers.
    function scaleDown(src, w, h, tw, th) {
        const out = new Uint8Array(tw * th);
        for (let ty = 0; ty < th; ++ty) {
            const y0 = Math.floor(ty * h / th);
            let y1 = Math.floor((ty + 1) * h / th);
            if (y1 <= y0) y1 = y0 + 1;
            for (let tx = 0; tx < tw; ++tx) {
                const x0 = Math.floor(tx * w / tw);
                let x1 = Math.floor((tx + 1) * w / tw);
                if (x1 <= x0) x1 = x0 + 1;
                let sum = 0;
                for (let y = y0; y < y1; ++y)
                    for (let x = x0; x < x1; ++x) sum += src[y * w + x];
                const count = (y1 - y0) * (x1 - x0);
                out[ty * tw + tx] = Math.floor((sum + Math.floor(count / 2)) / count);
            }
        }
        return out;
    }

    // The picture part of a page (its first 256000 bytes): the picture at the
    // top left, scaled down to fit when larger, white paper around it.
    function placeOnPage(picture) {
        let {width: w, height: h, levels} = picture;
        let tw = w, th = h;
        if (w > W || h > H) {
            if (w * H >= h * W) {
                tw = W;
                th = Math.floor((h * W + Math.floor(w / 2)) / w);
            } else {
                th = H;
                tw = Math.floor((w * H + Math.floor(h / 2)) / h);
            }
            tw = Math.max(tw, 1);
            th = Math.max(th, 1);
            levels = scaleDown(levels, w, h, tw, th);
        }
        const out = new Uint8Array(PICTURE).fill(255);
        for (let y = 0; y < th; ++y) out.set(levels.subarray(y * tw, y * tw + tw), y * W);
        return out;
    }

    return {decodeGray: decodeGray, placeOnPage: placeOnPage};
})();
