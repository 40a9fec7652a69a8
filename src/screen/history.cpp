#include "screen/history.h"

#include <atomic>
#include <cstring>

#include "platform/serial.h"
#include "screen/overlays.h"

void (*history_counts_changed)() = nullptr;

namespace {

// The store:
//   0     two copies of the header, the newer whole one counts
//   128   the host's own words
//   256   the scratch rows of the operation under way
//   4096  both pages as they were at the last rest (the snapshot)
//   ...   the room: step records one after another, wrapping to its start
constexpr uint32_t store_magic = 0x48446853;  // "ShDH"
constexpr uint32_t record_magic = 0x50745353; // "SStP"
constexpr uint32_t wrap_magic = 0x50615257;   // "WRaP": the next record is at the start
// Version 1 checked its records a byte at a time; a store of it is taken and
// its records checked again as version 2 does, a word at a time.
constexpr uint16_t store_version = 2;
constexpr uint32_t owner_at = 128;
constexpr uint32_t scratch_at = 256;

enum Operation : uint16_t { op_none = 0, op_take = 1, op_undo = 2, op_redo = 3 };

struct Header {
    uint32_t magic;
    uint16_t version;
    uint16_t operation; // under way: the snapshot is being moved by op_record
    uint32_t seq;       // the newer copy has the higher number
    uint32_t room;      // bytes of the room
    uint32_t first;     // where the oldest step is
    uint32_t count;     // steps kept
    uint32_t position;  // steps in the picture: undo takes step position - 1
    uint32_t first_serial;
    uint32_t snapshot_whole; // the snapshot holds the pages at the last rest
    uint32_t op_record;      // where the step under way is
    uint32_t op_number;      // counts operations; names the scratch rows
    uint32_t spare[4];
    uint32_t check;
};
static_assert(sizeof(Header) == 64);

// Moving a snapshot row: the new row goes into one of two scratch rows, the
// mark says which row it is for, then the row is written. A run cut off
// anywhere finds either the row untouched or its whole new value in the
// scratch, and can go on from there.
struct Scratch {
    uint64_t mark; // operation number << 32 | index in the record + 1
    uint8_t rows[2][history_row_bytes];
};
static_assert(scratch_at + sizeof(Scratch) <= history_head_bytes);

struct Record {
    uint32_t magic;
    uint32_t bytes; // the whole record, a multiple of 8
    uint32_t serial;
    uint16_t rows;
    uint16_t unused;
    uint32_t check; // of what follows the record header
    uint32_t unused2;
};
static_assert(sizeof(Record) == 24);
// Then for each row: its index (uint16), its packed length (uint16), the packed
// difference.

struct Store {
    uint8_t* memory = nullptr;
    uint64_t bytes = 0;
    Header head = {}; // the copy in force
    // Where a kept step lies, so that finding the newest one is no walk from
    // the oldest: steps never move while they are kept.
    uint32_t known_serial = 0, known_at = 0;
    bool known = false;
};
Store store;

// The blocks of the store written since the host last took them.
constexpr uint32_t block_count =
    uint32_t((history_fixed_bytes + 0xFFFFFFF8ull) / history_block_bytes + 1);
uint64_t written_blocks[(block_count + 63) / 64];

constexpr uint8_t queue_size = 64;
struct Request {
    uint8_t what;
    uint32_t after; // the bytes that had come when it was asked
};
Request queue[queue_size];
uint8_t queue_head = 0, queue_count = 0;

// Page 0 under the overlays: whole for a snapshot, or the rows of a record
// that something drawn covers (overlaid_rows).
uint8_t picture0[page_bytes];
uint8_t overlaid_rows[history_rows_per_page];
constexpr uint32_t packed_row_limit = history_row_bytes + history_row_bytes / 128 + 24;
// Room past the end for a run's last words, written whole.
constexpr uint32_t record_limit = sizeof(Record) + history_rows * (4 + packed_row_limit) + 24;
uint8_t building[record_limit];

void in_this_order() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

uint32_t checksum(const uint8_t* p, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

uint64_t word_at(const uint8_t* p);

// What follows a record's header, n a multiple of 8: four words at a time in
// four sums of their own, so that no sum waits on the one before.
uint32_t record_check(const uint8_t* p, size_t n, uint16_t version) {
    if (version == 1) return checksum(p, n);
    constexpr uint64_t prime = 1099511628211u;
    uint64_t h[4] = {14695981039346656037u, 1, 2, 3};
    size_t i = 0;
    for (; i + 32 <= n; i += 32)
        for (int k = 0; k < 4; ++k) h[k] = (h[k] ^ word_at(p + i + 8 * k)) * prime;
    for (; i < n; i += 8) h[0] = (h[0] ^ word_at(p + i)) * prime;
    uint64_t all = h[0];
    for (int k = 1; k < 4; ++k) all = (all ^ h[k]) * prime;
    return uint32_t(all ^ all >> 32);
}

Scratch* scratch() {
    return reinterpret_cast<Scratch*>(store.memory + scratch_at);
}

uint8_t* snapshot(uint8_t* memory) {
    return memory + history_head_bytes;
}

uint8_t* room(uint8_t* memory) {
    return memory + history_fixed_bytes;
}

void mark_written(uint64_t at, uint64_t n) {
    if (n == 0) return;
    const uint64_t last = (at + n - 1) / history_block_bytes;
    for (uint64_t b = at / history_block_bytes; b <= last; ++b)
        written_blocks[b / 64] |= uint64_t(1) << (b % 64);
}

bool block_written(uint64_t b) {
    return written_blocks[b / 64] >> (b % 64) & 1;
}

// Every write to the store goes through these, so that the host knows what to
// keep.
void store_copy(uint8_t* to, const void* from, size_t n) {
    std::memcpy(to, from, n);
    mark_written(uint64_t(to - store.memory), n);
}

void store_clear(uint8_t* to, size_t n) {
    std::memset(to, 0, n);
    mark_written(uint64_t(to - store.memory), n);
}

uint32_t row_length(uint16_t row) {
    const uint32_t start = uint32_t(row % history_rows_per_page) * history_row_bytes;
    return page_bytes - start < history_row_bytes ? page_bytes - start : history_row_bytes;
}

uint32_t row_offset(uint16_t row) {
    return uint32_t(row / history_rows_per_page) * page_bytes +
           uint32_t(row % history_rows_per_page) * history_row_bytes;
}

bool header_whole(const Header& h, uint64_t bytes) {
    if (h.magic != store_magic || h.version < 1 || h.version > store_version) return false;
    if (h.check != checksum(reinterpret_cast<const uint8_t*>(&h), offsetof(Header, check)))
        return false;
    return uint64_t(h.room) + history_fixed_bytes == bytes && h.position <= h.count &&
           h.first < h.room && h.operation <= op_redo;
}

// The newer whole copy, or false.
bool read_header(const uint8_t* memory, uint64_t bytes, Header& out) {
    const Header* c = reinterpret_cast<const Header*>(memory);
    bool a = header_whole(c[0], bytes), b = header_whole(c[1], bytes);
    if (!a && !b) return false;
    out = !b || (a && c[0].seq > c[1].seq) ? c[0] : c[1];
    return true;
}

// The other copy takes the new header; once whole it is the one in force.
void write_header(const Header& h) {
    store.head = h;
    store.head.seq = h.seq + 1;
    store.head.check =
        checksum(reinterpret_cast<const uint8_t*>(&store.head), offsetof(Header, check));
    in_this_order();
    store_copy(store.memory + (store.head.seq & 1) * sizeof(Header), &store.head, sizeof(Header));
    in_this_order();
}

// Packs a difference: a byte c below 128 stands for c + 1 zeros, one from 128
// up is followed by c - 127 bytes as they are. A lone zero between other bytes
// stays among them.
uint32_t pack_zeros(uint32_t run, uint8_t* out) {
    const uint32_t full = run / 128;
    for (uint32_t k = 0; k < full; ++k) out[k] = 127;
    if (run % 128 == 0) return full;
    out[full] = uint8_t(run % 128 - 1);
    return full + 1;
}

uint64_t word_at(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// Rows are compared a word at a time, words at multiples of 8 from a row's
// start; a word's lowest byte is the one at its lowest address.
static_assert(history_row_bytes % 8 == 0 && page_bytes % history_row_bytes % 8 == 0);

uint32_t first_byte(uint64_t difference) {
    return uint32_t(__builtin_ctzll(difference)) / 8;
}

uint32_t past_last_byte(uint64_t difference) {
    return 8 - uint32_t(__builtin_clzll(difference)) / 8;
}

// A row's marks of drawing: a byte a tile, whole words of them.
constexpr uint32_t row_tiles = history_row_bytes / tile_bytes;
static_assert(row_tiles % 8 == 0 && page_bytes % history_row_bytes / tile_bytes % 8 == 0);

constexpr uint32_t row_mark_words = row_tiles / 8;
constexpr uint32_t last_row_mark_words = page_bytes % history_row_bytes / tile_bytes / 8;

uint32_t mark_words(uint16_t y) {
    return y + 1 < history_rows_per_page ? row_mark_words : last_row_mark_words;
}

// Eight rows' marks, all clear.
bool nothing_drawn(const uint8_t* tiles) {
    static const uint8_t clear[8 * row_tiles] = {};
    return std::memcmp(tiles, clear, sizeof clear) == 0;
}

// The levels from the row's first drawn tile to the end of its last.
void drawn_extent(const uint8_t* tiles, uint32_t words, uint32_t& from, uint32_t& to) {
    uint32_t first = 0, last = words - 1;
    while (word_at(tiles + 8 * first) == 0) ++first;
    while (word_at(tiles + 8 * last) == 0) --last;
    from = (8 * first + first_byte(word_at(tiles + 8 * first))) * tile_bytes;
    to = (8 * last + past_last_byte(word_at(tiles + 8 * last))) * tile_bytes;
}

// A tile's difference as it is written from its level skip on: two words,
// the bytes past the tile's end zeros.
void put_tile_from(uint8_t* out, uint64_t d0, uint64_t d1, uint32_t skip) {
    uint64_t w[2];
    if (skip == 0) {
        w[0] = d0, w[1] = d1;
    } else if (skip < 8) {
        w[0] = d0 >> 8 * skip | d1 << (64 - 8 * skip);
        w[1] = d1 >> 8 * skip;
    } else {
        w[0] = d1 >> 8 * (skip - 8);
        w[1] = 0;
    }
    std::memcpy(out, w, 16);
}

// The packed difference of a row of n levels now and as the snapshot row
// then holds it, looking only at the row's drawn tiles (the others are as
// they were); then takes the levels of now. 0 when nothing differs, else the
// tiles [lo, hi) hold what does. Zeros cost a byte in 128 where a tile or
// more of them lies between differing levels; a run of literal bytes goes
// on through neighbouring tiles that differ, each written whole as it is
// found (what a tile's words put past the run's end is written over after).
uint32_t pack_drawn_row(const uint8_t* now, uint8_t* then, uint32_t n, const uint8_t* tiles,
                        uint32_t words, uint8_t* out, uint32_t& lo, uint32_t& hi) {
    uint32_t o = 0, packed = 0;
    // The open run: its length byte at head, its levels [start, end), and
    // the end of its last tile.
    uint32_t head = 0, start = 0, end = 0, tiles_end = 0;
    bool open = false;
    const auto close = [&] {
        out[head] = uint8_t(127 + (end - start));
        o = head + 1 + (end - start);
        packed = end;
    };
    for (uint32_t w = 0; w < words; ++w) {
        for (uint64_t marks = word_at(tiles + 8 * w); marks != 0;) {
            const uint32_t b = first_byte(marks);
            marks &= ~(uint64_t(0xFF) << (8 * b));
            const uint32_t at = (8 * w + b) * tile_bytes;
            const uint64_t n0 = word_at(now + at), n1 = word_at(now + at + 8);
            const uint64_t d0 = n0 ^ word_at(then + at), d1 = n1 ^ word_at(then + at + 8);
            if ((d0 | d1) == 0) continue;
            std::memcpy(then + at, &n0, 8);
            std::memcpy(then + at + 8, &n1, 8);
            const uint32_t last = at + (d1 ? 8 + past_last_byte(d1) : past_last_byte(d0));
            if (open && at == tiles_end && last - start <= 128) {
                uint64_t both[2] = {d0, d1};
                std::memcpy(out + head + 1 + (at - start), both, 16);
                end = last;
                tiles_end = at + tile_bytes;
                continue;
            }
            if (open)
                close();
            else
                lo = at;
            const uint32_t from = at + (d0 ? first_byte(d0) : 8 + first_byte(d1));
            o += pack_zeros(from - packed, out + o);
            head = o;
            put_tile_from(out + head + 1, d0, d1, from - at);
            open = true;
            start = from;
            end = last;
            tiles_end = at + tile_bytes;
        }
    }
    if (!open) return 0;
    close();
    hi = tiles_end;
    return o + pack_zeros(n - end, out + o);
}

// Walks a packed difference of a row of n levels, each run of literal bytes
// to literal(where in the row, the bytes, how many); false when it does not
// fit the row.
template <class Literal>
bool walk_packed(const uint8_t* p, uint32_t length, uint32_t n, Literal literal) {
    uint32_t i = 0, o = 0;
    while (i < length) {
        uint8_t c = p[i++];
        if (c < 128) {
            o += uint32_t(c) + 1;
            if (o > n) return false;
            continue;
        }
        uint32_t lit = uint32_t(c) - 127;
        if (o + lit > n || i + lit > length) return false;
        literal(o, p + i, lit);
        o += lit;
        i += lit;
    }
    return o == n;
}

// XORs a packed difference into row (n bytes); false when it does not fit.
bool unpack_into(const uint8_t* p, uint32_t length, uint8_t* row, uint32_t n) {
    return walk_packed(p, length, n, [row](uint32_t o, const uint8_t* bytes, uint32_t count) {
        for (uint32_t k = 0; k < count; ++k) row[o + k] ^= bytes[k];
    });
}

// A record's rows: fn(index in the record, page row, packed bytes, length).
template <class Fn> bool for_rows(const uint8_t* record, Fn fn) {
    const Record& r = *reinterpret_cast<const Record*>(record);
    const uint8_t* p = record + sizeof(Record);
    const uint8_t* end = record + r.bytes;
    int32_t last = -1;
    for (uint16_t k = 0; k < r.rows; ++k) {
        if (end - p < 4) return false;
        uint16_t row, length;
        std::memcpy(&row, p, 2);
        std::memcpy(&length, p + 2, 2);
        p += 4;
        if (row >= history_rows || int32_t(row) <= last || end - p < length) return false;
        last = row;
        if (!fn(k, row, p, length)) return false;
        p += length;
    }
    return true;
}

// A record at offset of a room of room_bytes, checked whole.
bool record_whole(const uint8_t* base, uint32_t room_bytes, uint32_t offset, uint32_t serial,
                  uint16_t version) {
    if (offset % 8 || room_bytes - offset < sizeof(Record)) return false;
    const Record& r = *reinterpret_cast<const Record*>(base + offset);
    if (r.magic != record_magic || r.serial != serial || r.bytes < sizeof(Record) || r.bytes % 8 ||
        r.bytes > room_bytes - offset)
        return false;
    if (r.check != record_check(base + offset + sizeof(Record), r.bytes - sizeof(Record), version))
        return false;
    // Checked as it is read, not unpacked: a run starting on a long history
    // reads every record.
    return for_rows(base + offset, [](uint16_t, uint16_t row, const uint8_t* p, uint16_t length) {
        return walk_packed(p, length, row_length(row), [](uint32_t, const uint8_t*, uint32_t) {});
    });
}

// Where a record that ends at offset is followed by the next one.
uint32_t next_place(const uint8_t* base, uint32_t room_bytes, uint32_t offset) {
    if (offset >= room_bytes || room_bytes - offset < sizeof(Record)) return 0;
    uint32_t magic;
    std::memcpy(&magic, base + offset, 4);
    return magic == wrap_magic ? 0 : offset;
}

uint32_t record_end(const uint8_t* base, uint32_t offset) {
    return offset + reinterpret_cast<const Record*>(base + offset)->bytes;
}

void remember_step(uint32_t serial, uint32_t at) {
    store.known_serial = serial;
    store.known_at = at;
    store.known = true;
}

// Step i (0 = the oldest) of the steps h keeps.
uint32_t record_at(const Header& h, uint32_t i) {
    const uint8_t* base = room(store.memory);
    uint32_t at = h.first, k = 0;
    const uint32_t known = store.known_serial - h.first_serial;
    if (store.known && known <= i && known < h.count) {
        k = known;
        at = store.known_at;
    }
    for (; k < i; ++k) at = next_place(base, h.room, record_end(base, at));
    remember_step(h.first_serial + i, at);
    return at;
}

// Every kept step whole, in order, and an operation under way on the step it
// must be on.
bool steps_whole(const uint8_t* memory, const Header& h) {
    const uint8_t* base = memory + history_fixed_bytes;
    uint32_t at = h.first;
    bool op_found = h.operation == op_none;
    for (uint32_t k = 0; k < h.count; ++k) {
        if (!record_whole(base, h.room, at, h.first_serial + k, h.version)) return false;
        if ((h.operation == op_undo && k + 1 == h.position) ||
            (h.operation == op_redo && k == h.position))
            op_found = at == h.op_record;
        at = next_place(base, h.room, record_end(base, at));
    }
    if (h.operation == op_take)
        return record_whole(base, h.room, h.op_record, h.first_serial + h.count, h.version);
    return op_found;
}

// The host's words are kept.
void format_store() {
    store_clear(store.memory, owner_at);
    store_clear(store.memory + scratch_at, history_head_bytes - scratch_at);
    Header h = {};
    h.magic = store_magic;
    h.version = store_version;
    h.room = uint32_t(store.bytes - history_fixed_bytes);
    write_header(h);
}

// The scratch row that takes row k's new value of an operation.
uint8_t* fresh_row(uint16_t k) {
    return scratch()->rows[k & 1];
}

// Row k of the step under way (snapshot row row) takes its new value, which
// is whole in fresh_row(k).
void put_snapshot_row(uint16_t k, uint16_t row, uint32_t op_number) {
    in_this_order();
    const uint64_t mark = uint64_t(op_number) << 32 | (uint32_t(k) + 1);
    store_copy(reinterpret_cast<uint8_t*>(&scratch()->mark), &mark, sizeof mark);
    in_this_order();
    store_copy(snapshot(store.memory) + row_offset(row), fresh_row(k), row_length(row));
    in_this_order();
}

// Moves the snapshot by the step at offset, a row at a time through the
// scratch, from the row from on.
void move_snapshot(uint32_t offset, uint32_t op_number, uint16_t from) {
    const uint8_t* snap = snapshot(store.memory);
    for_rows(room(store.memory) + offset,
             [&](uint16_t k, uint16_t row, const uint8_t* p, uint16_t length) {
                 if (k < from) return true;
                 const uint32_t n = row_length(row);
                 uint8_t* fresh = fresh_row(k);
                 store_copy(fresh, snap + row_offset(row), n);
                 unpack_into(p, length, fresh, n);
                 put_snapshot_row(k, row, op_number);
                 return true;
             });
}

// The snapshot's rows of the step at offset onto the pages.
void pages_from_snapshot(uint32_t offset) {
    const uint8_t* snap = snapshot(store.memory);
    const uint8_t page = frame_buffer.access_page;
    for_rows(room(store.memory) + offset, [&](uint16_t, uint16_t row, const uint8_t*, uint16_t) {
        select_access_page(uint8_t(row / history_rows_per_page));
        const uint8_t* levels = snap + row_offset(row);
        const int16_t y = int16_t(row % history_rows_per_page);
        const uint32_t n = row_length(row);
        for (uint32_t x = 0; x < n; ++x) put_pixel(int16_t(x), y, levels[x]);
        return true;
    });
    select_access_page(page);
}

// The header once the operation under way is done.
void end_operation() {
    Header h = store.head;
    if (h.operation == op_take) {
        h.count += 1;
        h.position = h.count;
    } else if (h.operation == op_undo) {
        h.position -= 1;
    } else {
        h.position += 1;
    }
    h.operation = op_none;
    write_header(h);
}

// Ends the operation the header says is under way.
void finish_operation() {
    const Header& h = store.head;
    if (h.operation == op_none) return;
    const uint64_t mark = scratch()->mark;
    uint16_t from = 0;
    if (uint32_t(mark >> 32) == h.op_number && uint32_t(mark) > 0) {
        // The row whose new value is in the scratch may be half written.
        const uint16_t k = uint16_t(uint32_t(mark) - 1);
        for_rows(room(store.memory) + h.op_record,
                 [&](uint16_t i, uint16_t row, const uint8_t*, uint16_t) {
                     if (i == k)
                         store_copy(snapshot(store.memory) + row_offset(row),
                                    scratch()->rows[k & 1], row_length(row));
                     return i < k;
                 });
        from = uint16_t(k + 1);
    }
    move_snapshot(h.op_record, h.op_number, from);
    if (h.operation != op_take) pages_from_snapshot(h.op_record);
    end_operation();
}

void counts_changed() {
    if (history_counts_changed) history_counts_changed();
}

// The header names the step at offset as the operation under way.
void begin_operation(Operation op, uint32_t offset) {
    Header h = store.head;
    h.operation = op;
    h.op_record = offset;
    h.op_number += 1;
    write_header(h);
}

// The snapshot taken from the pages, with no step (a fresh history, or a step
// too large for the room).
void snapshot_from_pages(const uint8_t* page0) {
    Header h = store.head;
    h.snapshot_whole = 0;
    write_header(h);
    store_copy(snapshot(store.memory), page0, page_bytes);
    store_copy(snapshot(store.memory) + page_bytes, frame_buffer.pages[1], page_bytes);
    h.snapshot_whole = 1;
    write_header(h);
    clear_drawn_tiles();
}

// Builds the record of what differs between the pages (page 0 under the
// overlays) and the snapshot, looking only at the tiles drawn on since the
// last step, and the snapshot takes the pages' levels where they differ; the
// record's size, or 0 when nothing does. A row that something drawn covers
// is read under it into picture0. No one sees the store in the middle of a
// step (a host keeps only the whole states between calls), so nothing goes
// through the scratch rows.
uint32_t build_record(uint32_t serial) {
    uint8_t* snap = snapshot(store.memory);
    uint32_t o = sizeof(Record);
    uint16_t rows = 0;
    bool overlaid_known = false;
    for (uint8_t page = 0; page < 2; ++page)
        for (uint16_t y = 0; y < history_rows_per_page; ++y) {
            uint8_t* tiles = frame_buffer.drawn[page] + uint32_t(y) * row_tiles;
            // Eight rows at a time where nothing was drawn.
            if (y % 8 == 0 && y + 8 < history_rows_per_page && nothing_drawn(tiles)) {
                y = uint16_t(y + 7);
                continue;
            }
            const uint32_t words = mark_words(y);
            uint64_t any = 0;
            for (uint32_t w = 0; w < words; ++w) any |= word_at(tiles + 8 * w);
            if (any == 0) continue;
            const uint16_t row = uint16_t(page * history_rows_per_page + y);
            const uint32_t at = row_offset(row);
            const uint8_t* now = frame_buffer.pages[page] + at % page_bytes;
            if (page == 0) {
                if (!overlaid_known) rows_under_overlays(overlaid_rows);
                overlaid_known = true;
                if (overlaid_rows[y]) {
                    uint32_t from, to;
                    drawn_extent(tiles, words, from, to);
                    copy_row_under_overlays(y, from, to, picture0 + at);
                    now = picture0 + at;
                }
            }
            uint32_t lo = 0, hi = 0;
            const uint32_t length = pack_drawn_row(now, snap + at, row_length(row), tiles, words,
                                                   building + o + 4, lo, hi);
            for (uint32_t w = 0; w < words; ++w) std::memset(tiles + 8 * w, 0, 8);
            if (length == 0) continue;
            mark_written(uint64_t(snap + at + lo - store.memory), hi - lo);
            std::memcpy(building + o, &row, 2);
            const uint16_t length16 = uint16_t(length);
            std::memcpy(building + o + 2, &length16, 2);
            o += 4 + length;
            ++rows;
        }
    if (rows == 0) return 0;
    while (o % 8) building[o++] = 0;
    Record r = {};
    r.magic = record_magic;
    r.bytes = o;
    r.serial = serial;
    r.rows = rows;
    r.check = record_check(building + sizeof(Record), o - sizeof(Record), store_version);
    std::memcpy(building, &r, sizeof r);
    return o;
}

// Drops the oldest step (the header is written by the caller).
void drop_oldest(Header& h) {
    const uint8_t* base = room(store.memory);
    h.first = next_place(base, h.room, record_end(base, h.first));
    h.first_serial += 1;
    h.count -= 1;
    if (h.position > 0) h.position -= 1;
    if (h.count == 0) h.first = 0;
}

// Makes room for size bytes after the steps in the picture, the ones that
// could be redone dropped, then the oldest as needed; the header is written
// before anything they held is written over. The place, or false when even
// the whole room is too small.
bool make_room(uint32_t size, uint32_t& place) {
    Header h = store.head;
    if (size > h.room) {
        h.count = h.position = 0;
        h.first = 0;
        h.first_serial += store.head.count;
        write_header(h);
        return false;
    }
    h.count = h.position;
    for (;;) {
        if (h.count == 0) {
            h.first = 0;
            place = 0;
            break;
        }
        const uint8_t* base = room(store.memory);
        const uint32_t last = record_at(h, h.count - 1);
        const uint32_t end = record_end(base, last);
        if (h.first < end) {
            // The steps lie in one piece: room after them, or at the start.
            if (h.room - end >= size) {
                place = end;
                break;
            }
            if (h.first >= size) {
                place = 0;
                if (h.room - end >= sizeof(Record)) {
                    write_header(h);
                    store_copy(room(store.memory) + end, &wrap_magic, 4);
                }
                break;
            }
        } else if (h.first - end >= size) {
            // They wrap: room between the newest and the oldest.
            place = end;
            break;
        }
        drop_oldest(h);
    }
    write_header(h);
    return true;
}

bool apply_step(Operation op) {
    if (!store.memory || store.head.operation != op_none) return false;
    const Header& h = store.head;
    if (op == op_undo ? h.position == 0 : h.position >= h.count) return false;
    const uint32_t offset = record_at(h, op == op_undo ? h.position - 1 : h.position);
    begin_operation(op, offset);
    move_snapshot(offset, store.head.op_number, 0);
    finish_operation();
    counts_changed();
    return true;
}

// A whole store of an earlier version: its records' checks as this version
// makes them, then the header says so.
void check_records_again() {
    uint8_t* base = room(store.memory);
    const Header& h = store.head;
    const auto again = [base](uint32_t at) {
        Record r;
        std::memcpy(&r, base + at, sizeof r);
        r.check = record_check(base + at + sizeof r, r.bytes - sizeof r, store_version);
        store_copy(base + at, &r, sizeof r);
    };
    uint32_t at = h.first;
    for (uint32_t k = 0; k < h.count; ++k) {
        again(at);
        at = next_place(base, h.room, record_end(base, at));
    }
    if (h.operation == op_take) again(h.op_record);
    Header next = h;
    next.version = store_version;
    write_header(next);
}

} // namespace

HistoryAttach attach_history_store(uint8_t* memory, uint64_t bytes) {
    store = Store{};
    std::memset(written_blocks, 0, sizeof written_blocks);
    if (!memory || bytes < history_fixed_bytes + 4096 || bytes - history_fixed_bytes > 0xFFFFFFF8u)
        return HistoryAttach::fresh;
    store.memory = memory;
    store.bytes = bytes;
    Header h;
    if (read_header(memory, bytes, h) && steps_whole(memory, h)) {
        store.head = h;
        if (h.version != store_version) check_records_again();
        return HistoryAttach::kept;
    }
    bool zeros = true;
    for (uint32_t i = 0; i < owner_at && zeros; ++i) zeros = memory[i] == 0;
    format_store();
    return zeros ? HistoryAttach::fresh : HistoryAttach::damaged;
}

bool history_on() {
    return store.memory != nullptr;
}

uint8_t* history_owner() {
    return store.memory ? store.memory + owner_at : nullptr;
}

void history_begin() {
    if (!store.memory) return;
    finish_operation();
    // The picture may have changed in any way since the history's end.
    mark_pages_drawn();
    if (!store.head.snapshot_whole)
        snapshot_from_pages(frame_buffer.pages[0]);
    else
        history_take_step();
    counts_changed();
}

// The snapshot taken afresh from the pages, page 0 under the overlays.
void snapshot_from_picture() {
    copy_picture_under_overlays(picture0);
    snapshot_from_pages(picture0);
}

bool history_take_step() {
    if (!store.memory || store.head.operation != op_none) return false;
    if (!store.head.snapshot_whole) {
        snapshot_from_picture();
        return false;
    }
    const uint32_t size = build_record(store.head.first_serial + store.head.position);
    if (size == 0) return false;
    uint32_t place = 0;
    if (!make_room(size, place)) {
        snapshot_from_picture();
        counts_changed();
        return false;
    }
    // The serial follows the steps kept, which making room may have dropped.
    Record& r = *reinterpret_cast<Record*>(building);
    r.serial = store.head.first_serial + store.head.count;
    store_copy(room(store.memory) + place, building, size);
    // A step dropped for being redoable may have had the same serial.
    remember_step(r.serial, place);
    Header h = store.head;
    h.count += 1;
    h.position = h.count;
    write_header(h);
    counts_changed();
    return true;
}

bool history_undo() {
    return apply_step(op_undo);
}

bool history_redo() {
    return apply_step(op_redo);
}

uint32_t history_undo_count() {
    return store.memory ? store.head.position : 0;
}

uint32_t history_redo_count() {
    return store.memory ? store.head.count - store.head.position : 0;
}

void history_clear() {
    if (!store.memory) return;
    Header h = store.head;
    h.first_serial += h.count;
    h.count = h.position = h.first = 0;
    write_header(h);
    snapshot_from_picture();
    counts_changed();
}

void history_ask(uint8_t what) {
    if (!store.memory || queue_count == queue_size) return;
    queue[(queue_head + queue_count) % queue_size] = Request{what, serial_rx_arrived()};
    ++queue_count;
}

uint8_t history_next_request(uint32_t taken) {
    if (queue_count == 0 || int32_t(taken - queue[queue_head].after) < 0) return 0;
    const uint8_t what = queue[queue_head].what;
    queue_head = uint8_t((queue_head + 1) % queue_size);
    --queue_count;
    return what;
}

bool history_requests_waiting() {
    return queue_count > 0;
}

bool history_read_steps(const uint8_t* memory, uint64_t bytes,
                        void (*each)(const HistoryStepView&, void*), void* context,
                        uint32_t& applied) {
    Header h;
    if (bytes < history_fixed_bytes || !read_header(memory, bytes, h) || !steps_whole(memory, h))
        return false;
    const uint8_t* base = memory + history_fixed_bytes;
    uint32_t at = h.first;
    for (uint32_t k = 0; k < h.count; ++k) {
        const Record& r = *reinterpret_cast<const Record*>(base + at);
        if (each) each(HistoryStepView{base + at, r.serial, r.rows, r.bytes}, context);
        at = next_place(base, h.room, record_end(base, at));
    }
    applied = h.position;
    return true;
}

bool history_step_row(const HistoryStepView& step, uint16_t r, uint16_t& page_row,
                      uint8_t out[history_row_bytes]) {
    bool found = false;
    for_rows(step.record, [&](uint16_t k, uint16_t row, const uint8_t* p, uint16_t length) {
        if (k != r) return true;
        std::memset(out, 0, history_row_bytes);
        found = unpack_into(p, length, out, row_length(row));
        page_row = row;
        return false;
    });
    return found;
}

const uint8_t* history_end_pages(const uint8_t* memory) {
    return memory + history_head_bytes;
}

void history_take_changes(void (*each)(uint64_t offset, uint64_t bytes, void*), void* context) {
    const uint64_t blocks = (store.bytes + history_block_bytes - 1) / history_block_bytes;
    for (uint64_t b = 0; b < blocks;) {
        if (b % 64 == 0 && written_blocks[b / 64] == 0) {
            b += 64;
            continue;
        }
        if (!block_written(b)) {
            ++b;
            continue;
        }
        uint64_t end = b;
        while (end < blocks && block_written(end)) ++end;
        const uint64_t at = b * history_block_bytes;
        const uint64_t stop = end * history_block_bytes;
        each(at, (stop < store.bytes ? stop : store.bytes) - at, context);
        b = end;
    }
    std::memset(written_blocks, 0, (blocks + 63) / 64 * sizeof(uint64_t));
}

namespace {

// The room the steps [from, from + n) take, the first at offset at; at is
// left at the one after them.
uint64_t steps_bytes(const uint8_t* base, uint32_t room_bytes, uint32_t& at, uint32_t n) {
    uint64_t total = 0;
    for (uint32_t k = 0; k < n; ++k) {
        total += reinterpret_cast<const Record*>(base + at)->bytes;
        at = next_place(base, room_bytes, record_end(base, at));
    }
    return total;
}

} // namespace

bool history_move_store(uint8_t* to, uint64_t bytes) {
    if (!store.memory || !to || bytes < history_fixed_bytes + 4096 ||
        bytes - history_fixed_bytes > 0xFFFFFFF8u)
        return false;
    // An operation an earlier version left cut off ends in the old store.
    finish_operation();
    const Store from = store;
    const Header& was = from.head;
    const uint8_t* old_room = room(from.memory);
    const uint32_t new_room = uint32_t(bytes - history_fixed_bytes);
    // The steps kept are [keep, keep + count): the oldest undoable go first
    // while the rest do not fit, then those farthest from the position.
    uint32_t keep = 0, keep_at = was.first, at = was.first;
    uint64_t total = steps_bytes(old_room, was.room, at, was.count);
    while (total > new_room && keep < was.position) {
        at = keep_at;
        total -= steps_bytes(old_room, was.room, at, 1);
        keep_at = at;
        ++keep;
    }
    uint32_t count = was.count - keep;
    if (total > new_room) {
        total = 0;
        count = 0;
        at = keep_at;
        for (; keep + count < was.count; ++count) {
            const uint32_t size = reinterpret_cast<const Record*>(old_room + at)->bytes;
            if (total + size > new_room) break;
            total += size;
            at = next_place(old_room, was.room, record_end(old_room, at));
        }
    }
    store = Store{};
    store.memory = to;
    store.bytes = bytes;
    std::memset(written_blocks, 0, sizeof written_blocks);
    store_clear(to, owner_at);
    store_copy(to + owner_at, from.memory + owner_at, scratch_at - owner_at);
    store_clear(to + scratch_at, history_head_bytes - scratch_at);
    store_copy(snapshot(to), snapshot(from.memory), 2 * page_bytes);
    // The records as they are, one after another from the room's start: their
    // serials still follow the first's.
    uint32_t o = 0;
    at = keep_at;
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t size = reinterpret_cast<const Record*>(old_room + at)->bytes;
        store_copy(room(to) + o, old_room + at, size);
        o += size;
        at = next_place(old_room, was.room, record_end(old_room, at));
    }
    Header h = was;
    h.version = store_version;
    h.room = new_room;
    h.first = 0;
    h.count = count;
    h.position = was.position - keep;
    h.first_serial = was.first_serial + keep;
    h.operation = op_none;
    h.op_record = 0;
    write_header(h);
    if (steps_whole(to, store.head)) return true;
    // Never so while the old store is whole; should it be, the old store stays,
    // and the host is told to keep all of it.
    store = from;
    mark_written(0, from.bytes);
    return false;
}

void reset_history() {
    std::memset(written_blocks, 0, sizeof written_blocks);
    store = Store{};
    queue_head = queue_count = 0;
    history_counts_changed = nullptr;
}
