#include "shared/pen_script.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/bios.h"
#include "shared/safe_text.h"

namespace {

// Room for the longest line twice over, so a line is always whole in it.
constexpr size_t buffer_bytes = 64 * 1024;
constexpr size_t buffer_slack = 8;
// A raw line the recorder writes holds at most this many bytes.
constexpr size_t recorded_raw_bytes = 1000;
// The recorder writes its lines out in pieces of about this size.
constexpr size_t recorder_chunk = 4096;

struct KeyName {
    const char* name;
    uint16_t offset;
    uint8_t mask;
};

const KeyName key_names[] = {
    {"ESC", bios_esc_keys, 0x01},         {"INS", bios_edit_keys, key_ins},
    {"DEL", bios_edit_keys, key_del},     {"UP", bios_edit_keys, key_up},
    {"DOWN", bios_edit_keys, key_down},   {"LEFT", bios_edit_keys, key_left},
    {"RIGHT", bios_edit_keys, key_right}, {"SHIFT", bios_shift_keys, key_shift},
    {"GRPH", bios_shift_keys, key_grph},  {"CTRL", bios_shift_keys, key_ctrl},
};

const char* model_names[] = {"ud", "sd", "artpad", "silent", "foreign", "slow"};

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Case does not matter in a script's words.
inline bool same_word(std::string_view token, std::string_view word) {
    if (token.size() != word.size()) return false;
    for (size_t i = 0; i < token.size(); ++i)
        if (lower(token[i]) != lower(word[i])) return false;
    return true;
}

// The blanks that separate a line's words (those of the "C" locale), with or
// without the newline that ends the line.
struct BlankTable {
    bool blank[256] = {};
    constexpr explicit BlankTable(bool newline) {
        for (char c : {' ', '\t', '\v', '\f', '\r'}) blank[uint8_t(c)] = true;
        blank[uint8_t('\n')] = newline;
    }
};
constexpr BlankTable blanks(true);

inline bool is_blank(char c) {
    return blanks.blank[uint8_t(c)];
}

// The next word of [at, end), moving at past it; false when none is left.
inline bool next_word(const char*& at, const char* end, std::string_view& word) {
    while (at < end && is_blank(*at)) ++at;
    if (at == end) return false;
    const char* begin = at;
    while (at < end && !is_blank(*at)) ++at;
    word = std::string_view(begin, size_t(at - begin));
    return true;
}

// A whole decimal number, optionally signed, within lo..hi.
inline bool read_number(std::string_view token, int64_t lo, int64_t hi, int64_t& value) {
    size_t i = 0;
    bool negative = false;
    if (i < token.size() && (token[i] == '-' || token[i] == '+')) negative = token[i++] == '-';
    if (i == token.size() || token.size() - i > 12) return false;
    int64_t v = 0;
    for (; i < token.size(); ++i) {
        if (token[i] < '0' || token[i] > '9') return false;
        v = v * 10 + (token[i] - '0');
    }
    value = negative ? -v : v;
    return value >= lo && value <= hi;
}

bool read_hex_byte(std::string_view token, uint8_t& value) {
    if (token.empty() || token.size() > 2) return false;
    unsigned v = 0;
    for (char c : token) {
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (d < 0) return false;
        v = v * 16 + unsigned(d);
    }
    value = uint8_t(v);
    return true;
}

std::string quoted(std::string_view token) {
    return "'" + safe_excerpt(token) + "'";
}

void code_pen(int32_t x, int32_t y, int32_t s, int32_t b, uint8_t out[7]) {
    out[0] = 0xC0;
    out[1] = uint8_t(x >> 7);
    out[2] = uint8_t(x & 0x7F);
    out[3] = uint8_t((b & 0x0F) << 3);
    out[4] = uint8_t(y >> 7);
    out[5] = uint8_t(y & 0x7F);
    out[6] = uint8_t(s & 0x7F);
}

const uint8_t away_bytes[7] = {0x80, 0, 0, 0, 0, 0, 0};

// The item a pen line makes: seven bytes onto the line (coded into
// what this returns), no key, no wait.
inline uint8_t* pen_report_item(PenItem& item) {
    item.kind = PenItemKind::bytes;
    item.key_offset = 0;
    item.key_mask = 0;
    item.key_down = false;
    item.wait_ms = 0;
    if (item.bytes.size() != 7) item.bytes.resize(7);
    return item.bytes.data();
}

// A word of one to `most` digits, at most hi, and the byte `end` after it:
// its value, and where the next word starts; null when it is not there. A
// word longer than `most` is declined at the digit it has too many. Each
// digit has a test of its own, so a script whose words keep their lengths
// costs the processor no guesses, and a field's bound is tested only where
// a word has enough digits to pass it.
template <int most, uint32_t hi, char end>
inline const char* plain_word(const char* at, uint32_t& value) {
    uint32_t d = uint32_t(uint8_t(at[0])) - '0';
    if (d >= 10) return nullptr;
    value = d;
#pragma GCC unroll 8
    for (int k = 1; k <= most; ++k) {
        d = uint32_t(uint8_t(at[k])) - '0';
        if (d >= 10) return d == uint32_t(end - '0') && value <= hi ? at + k + 1 : nullptr;
        if (k == most) break;
        value = value * 10 + d;
    }
    return nullptr;
}

// "pen X Y S B" and its newline as a recording writes them: single spaces,
// no sign but S's minus, no more digits than the largest value has. That is
// almost every line of a script, read straight from the buffer with nothing
// looked at twice and no length to check. The buffered text ends with a byte
// that is never a newline, a space or a digit, and a few more bytes behind
// it, so no bound needs testing and a line not wholly buffered never passes.
// Any other spelling is left to read_buffered_pen_line and parse_line, which
// agree with this one on every line this one takes. The line's end, past its
// newline, or null.
[[gnu::always_inline]] inline const char* read_plain_pen_line(const char* at, int32_t v[4]) {
    uint32_t head, pen, fold;
    std::memcpy(&head, at, 4);
    std::memcpy(&pen, "pen ", 4);
    std::memcpy(&fold, "\x20\x20\x20\x00", 4); // the letters in either case
    if ((head | fold) != pen) return nullptr;
    uint32_t x, y, s, b;
    if (!(at = plain_word<5, 16383, ' '>(at + 4, x)) || !(at = plain_word<5, 16383, ' '>(at, y)))
        return nullptr;
    const bool negative = *at == '-';
    if (!(at = plain_word<2, 64, ' '>(at + negative, s)) || (s == 64 && !negative) ||
        !(at = plain_word<2, 15, '\n'>(at, b)))
        return nullptr;
    v[0] = int32_t(x);
    v[1] = int32_t(y);
    v[2] = negative ? -int32_t(s) : int32_t(s);
    v[3] = int32_t(b);
    return at;
}

// The pen-line path reads past blanks within a line: the newline is not one.
constexpr BlankTable line_blanks(false);

inline bool is_line_blank(char c) {
    return line_blanks.blank[uint8_t(c)];
}

// One word of a pen line after its blank: an optional sign, one to six digits,
// within lo..hi; the blanks before it are passed. Null when it is not there.
template <int32_t lo, int32_t hi>
inline const char* buffered_number(const char* at, int32_t& value) {
    if (!is_line_blank(*at)) return nullptr; // every word follows a blank
    do ++at;
    while (is_line_blank(*at));
    bool negative = false;
    if (*at == '-' || *at == '+') negative = *at++ == '-';
    const char* digits = at;
    uint32_t u = 0;
    for (uint32_t d; (d = uint32_t(uint8_t(*at)) - '0') < 10; ++at) u = u * 10 + d;
    if (at == digits || at - digits > 6) return nullptr;
    value = negative ? -int32_t(u) : int32_t(u);
    return value >= lo && value <= hi ? at : nullptr;
}

// "pen X Y S B" and its newline with any blanks, signs and leading zeros,
// read straight from the buffer with nothing looked at twice, each word by a
// reading of its own (so each has branches of its own for the processor to
// learn), for the lines the plain reading declines. The buffered text ends
// with a byte that is never a newline, so no bound needs testing and a line
// not wholly buffered never passes. Given the end of a line found whole, a
// line that ends in a comment, or at the text's end without its newline,
// passes too. Anything short of a pen line is left to parse_line, which
// agrees with this reading on every line it takes. The line's end, past its
// newline (at its comment or its end for such a line), or null.
inline const char* read_buffered_pen_line(const char* at, int32_t v[4],
                                          const char* line_end = nullptr) {
    const char* begin = at;
    while (is_line_blank(*at)) ++at;
    if ((at[0] | 0x20) != 'p' || (at[1] | 0x20) != 'e' || (at[2] | 0x20) != 'n') return nullptr;
    at += 3;
    if (!(at = buffered_number<0, 16383>(at, v[0])) ||
        !(at = buffered_number<0, 16383>(at, v[1])) || !(at = buffered_number<-64, 63>(at, v[2])) ||
        !(at = buffered_number<0, 15>(at, v[3])))
        return nullptr;
    while (is_line_blank(*at)) ++at;
    if (size_t(at - begin) > pen_script_max_line) return nullptr;
    if (*at == '\n') return at + 1;
    return line_end && (at == line_end || *at == '#') ? at : nullptr;
}

enum class Line : uint8_t { blank, model, item, bad };

// One line, its comment already cut off. At most six words are looked at
// apart from a raw line's bytes: no line takes more than it needs.
Line parse_line(const char* at, const char* end, bool first_item, PenItem& item, std::string& model,
                std::string& reason) {
    std::string_view t[6];
    size_t n = 0;
    const char* rest = at;
    if (!next_word(rest, end, t[0])) return Line::blank;
    n = 1;
    const char* raw_bytes = rest; // a raw line's bytes start here
    while (n < 6 && next_word(rest, end, t[n])) ++n;
    std::string_view extra;
    const bool more = n == 6 || next_word(rest, end, extra); // more than five words
    const std::string_view word = t[0];
    auto count = [&](size_t want, const char* name, const char* form) {
        if (n == want && !more) return true;
        reason = std::string(name) + ": expected \"" + form + "\"";
        return false;
    };
    item.kind = PenItemKind::bytes;
    item.key_offset = 0;
    item.key_mask = 0;
    item.key_down = false;
    item.wait_ms = 0;
    if (same_word(word, "pen")) {
        if (!count(5, "pen", "pen X Y S B")) return Line::bad;
        int64_t x = 0, y = 0, s = 0, b = 0;
        if (!read_number(t[1], 0, 16383, x))
            reason = "pen: X " + quoted(t[1]) + " is not 0..16383";
        else if (!read_number(t[2], 0, 16383, y))
            reason = "pen: Y " + quoted(t[2]) + " is not 0..16383";
        else if (!read_number(t[3], -64, 63, s))
            reason = "pen: S " + quoted(t[3]) + " is not -64..63";
        else if (!read_number(t[4], 0, 15, b))
            reason = "pen: B " + quoted(t[4]) + " is not 0..15";
        if (!reason.empty()) return Line::bad;
        item.bytes.resize(7); // the bytes are coded in place: no copy, no allocation
        code_pen(int32_t(x), int32_t(y), int32_t(s), int32_t(b), item.bytes.data());
        return Line::item;
    }
    if (same_word(word, "away")) {
        if (!count(1, "away", "away")) return Line::bad;
        item.bytes.assign(away_bytes, away_bytes + 7);
        return Line::item;
    }
    if (same_word(word, "raw")) {
        if (n < 2) {
            reason = "raw: expected at least one byte in hex";
            return Line::bad;
        }
        item.bytes.clear();
        std::string_view token;
        while (next_word(raw_bytes, end, token)) {
            uint8_t v;
            if (!read_hex_byte(token, v)) {
                reason = "raw: " + quoted(token) + " is not a byte in hex";
                return Line::bad;
            }
            item.bytes.push_back(v);
        }
        return Line::item;
    }
    if (same_word(word, "key")) {
        if (!count(3, "key", "key NAME down|up")) return Line::bad;
        const KeyName* key = nullptr;
        for (const KeyName& k : key_names)
            if (same_word(t[1], k.name)) key = &k;
        if (!key) {
            reason = "key: unknown key " + quoted(t[1]) +
                     " (ESC INS DEL UP DOWN LEFT RIGHT SHIFT GRPH CTRL)";
            return Line::bad;
        }
        const bool down = same_word(t[2], "down");
        if (!down && !same_word(t[2], "up")) {
            reason = "key: " + quoted(t[2]) + " is not down or up";
            return Line::bad;
        }
        item.kind = PenItemKind::key;
        item.bytes.clear();
        item.key_offset = key->offset;
        item.key_mask = key->mask;
        item.key_down = down;
        return Line::item;
    }
    if (same_word(word, "wait")) {
        if (!count(2, "wait", "wait MS")) return Line::bad;
        int64_t ms;
        if (!read_number(t[1], 0, 3600000, ms)) {
            reason = "wait: " + quoted(t[1]) + " is not a time in milliseconds (0..3600000)";
            return Line::bad;
        }
        item.kind = PenItemKind::wait;
        item.bytes.clear();
        item.wait_ms = uint32_t(ms);
        return Line::item;
    }
    if (same_word(word, "model")) {
        if (!count(2, "model", "model ud|sd|artpad|silent|foreign|slow")) return Line::bad;
        if (!first_item) {
            reason = "model must be the first item of the script";
            return Line::bad;
        }
        for (const char* known : model_names)
            if (same_word(t[1], known)) {
                model = known;
                return Line::model;
            }
        reason = "unknown model " + quoted(t[1]) + " (ud, sd, artpad, silent, foreign, slow)";
        return Line::bad;
    }
    reason = "unknown item " + quoted(word) + " (model, pen, away, raw, key, wait)";
    return Line::bad;
}

std::string two_hex(uint8_t v) {
    static const char hex[] = "0123456789ABCDEF";
    return {hex[v >> 4], hex[v & 15]};
}

} // namespace

bool pen_script_short_path = true;

std::vector<uint8_t> pen_line_bytes(int32_t x, int32_t y, int32_t s, int32_t b) {
    uint8_t bytes[7];
    code_pen(x, y, s, b, bytes);
    return {bytes, bytes + 7};
}

std::vector<uint8_t> away_line_bytes() {
    return {away_bytes, away_bytes + 7};
}

// A few bytes more than the buffer holds: room for the stop that ends the
// buffered text for the pen-line path, and for the word it reads at once.
// Zeroed, so that nothing read past the stop was never written.
PenScriptReader::PenScriptReader() : buffer(new char[buffer_bytes + buffer_slack]()) {}

PenScriptReader::~PenScriptReader() {
    close();
}

void PenScriptReader::close() {
    if (own_fd && fd >= 0) ::close(fd);
    fd = -1;
    own_fd = false;
    is_live = false;
    text.clear();
    text_at = 0;
    restart_reading();
    failure.clear();
    failure_status = 0;
    has_failed = false;
}

PenRead PenScriptReader::fail_at(int64_t line, const std::string& reason) {
    has_failed = true;
    failure = "shadink: " + safe_excerpt(name, 160) + ":" + std::to_string(line) + ": " + reason;
    failure_status = 64;
    return PenRead::failed;
}

// More of the script into the buffer, behind what is still unread.
PenScriptReader::Fill PenScriptReader::fill() {
    if (at_end) return Fill::end;
    if (start > 0) {
        std::memmove(buffer.get(), buffer.get() + start, length);
        start = 0;
    }
    const size_t kept = length;
    char* into = buffer.get() + length;
    const size_t room = buffer_bytes - length;
    size_t got = 0;
    if (fd < 0) {
        got = text.size() - text_at < room ? text.size() - text_at : room;
        std::memcpy(into, text.data() + text_at, got);
        text_at += got;
    } else {
        for (;;) {
            if (is_live) {
                pollfd ready = {fd, POLLIN, 0};
                int polled = ::poll(&ready, 1, 0);
                if (polled == 0) return Fill::pending;
                if (polled < 0 && errno == EINTR) return Fill::pending;
            }
            ssize_t n = ::read(fd, into, room);
            if (n >= 0) {
                got = size_t(n);
                break;
            }
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return Fill::pending;
            has_failed = true;
            failure =
                "shadink: " + safe_excerpt(name, 160) + ": cannot be read: " + std::strerror(errno);
            failure_status = 69;
            return Fill::failed;
        }
    }
    if (got == 0) {
        at_end = true;
        return Fill::end;
    }
    length += got;
    if (skipping_comment) {
        // Only the end of the comment matters: drop what comes before it.
        char* newline = static_cast<char*>(std::memchr(into, '\n', got));
        if (!newline) {
            length = kept;
        } else {
            size_t tail = size_t(buffer.get() + length - newline);
            std::memmove(into, newline, tail);
            length = kept + tail;
            skipping_comment = false;
        }
    }
    return Fill::more;
}

// A pen line at the start of the buffer, taken as the item it makes: a plain
// one, and when `spaced` one with any blanks too.
template <bool spaced>
[[gnu::always_inline]] inline bool PenScriptReader::take_pen_line(PenItem& item) {
    if (!pen_script_short_path) return false;
    char* begin = buffer.get() + start;
    begin[length] = 0; // never a newline, a space or a digit
    int32_t v[4];
    const char* after = read_plain_pen_line(begin, v);
    if (spaced && !after) after = read_buffered_pen_line(begin, v);
    if (!after) return false;
    const size_t taken = size_t(after - begin);
    start += taken;
    length -= taken;
    code_pen(v[0], v[1], v[2], v[3], pen_report_item(item));
    item.line = ++line_number;
    first_item = false;
    return true;
}

PenRead PenScriptReader::next_line(PenItem& item) {
    for (;;) {
        if (take_pen_line<true>(item)) return PenRead::item;
        char* begin = buffer.get() + start;
        char* newline = static_cast<char*>(std::memchr(begin, '\n', length));
        char* end = newline;
        if (!newline) {
            if (!at_end) {
                if (length > pen_script_max_line && !skipping_comment) {
                    // Too long to hold, unless the rest of it is a comment.
                    char* hash = static_cast<char*>(std::memchr(begin, '#', pen_script_max_line));
                    if (!hash)
                        return fail_at(line_number + 1, "the line is longer than " +
                                                            std::to_string(pen_script_max_line) +
                                                            " bytes");
                    length = size_t(hash - begin) + 1;
                    skipping_comment = true;
                }
                Fill more = fill();
                if (more == Fill::more || more == Fill::end) continue;
                return more == Fill::pending ? PenRead::pending : PenRead::failed;
            }
            if (length == 0) return PenRead::end;
            end = begin + length; // a last line without its newline
        }
        ++line_number;
        const size_t taken = size_t(end - begin) + (newline ? 1 : 0);
        start += taken;
        length -= taken;
        int32_t v[4];
        if (pen_script_short_path && size_t(end - begin) <= pen_script_max_line &&
            read_buffered_pen_line(begin, v, end)) {
            code_pen(v[0], v[1], v[2], v[3], pen_report_item(item));
            item.line = line_number;
            first_item = false;
            return PenRead::item;
        }
        if (char* hash = static_cast<char*>(std::memchr(begin, '#', size_t(end - begin))))
            end = hash;
        if (size_t(end - begin) > pen_script_max_line)
            return fail_at(line_number, "the line is longer than " +
                                            std::to_string(pen_script_max_line) + " bytes");
        std::string reason;
        item.line = line_number;
        switch (parse_line(begin, end, first_item, item, script_model, reason)) {
        case Line::blank:
            continue;
        case Line::bad:
            return fail_at(line_number, reason);
        case Line::model:
            // A model line is an item only to the first read, which keeps it;
            // one that comes after the run started without it changes nothing.
            first_item = false;
            if (!taking_first) continue;
            return PenRead::item;
        case Line::item:
            first_item = false;
            return PenRead::item;
        }
    }
}

// The rest of a file, read only to learn whether every line is good: a plain
// pen line is good without being coded into an item, so whole runs of them
// are passed through the buffer at once.
PenRead PenScriptReader::check_whole() {
    have_peeked = false;
    PenItem scratch = {};
    for (;;) {
        if (pen_script_short_path) {
            char* begin = buffer.get() + start;
            begin[length] = 0; // as next_line stops its pen-line path
            const char* at = begin;
            int64_t good = 0;
            for (;;) {
                int32_t v[4], w[4];
                while (const char* after = read_plain_pen_line(at, v)) {
                    at = after;
                    ++good;
                }
                const char* after = read_buffered_pen_line(at, w);
                if (!after) break;
                at = after;
                ++good;
            }
            if (good > 0) {
                const size_t taken = size_t(at - begin);
                start += taken;
                length -= taken;
                line_number += good;
                first_item = false;
            }
        }
        const PenRead r = next_line(scratch);
        if (r != PenRead::item) return r;
    }
}

// The first item: a model line is taken here, anything else is kept for the
// first next(). A live source is waited for: the model must be known before
// the run.
void PenScriptReader::begin_items(bool (*keep_waiting)()) {
    peeked.kind = PenItemKind::bytes;
    taking_first = true;
    for (;;) {
        std::string model_before = script_model;
        PenRead r = next_line(peeked);
        if (r == PenRead::pending) {
            if (keep_waiting && !keep_waiting()) break;
            pollfd ready = {fd, POLLIN, 0};
            ::poll(&ready, 1, 100);
            continue;
        }
        if (r == PenRead::item && script_model == model_before) have_peeked = true;
        break;
    }
    taking_first = false;
}

void PenScriptReader::rewind() {
    ::lseek(fd, origin, SEEK_SET);
    restart_reading();
}

// What a reader knows of where it stands in its script: none of it outlives a
// rewind or a close.
void PenScriptReader::restart_reading() {
    start = length = 0;
    at_end = skipping_comment = false;
    line_number = 0;
    script_model.clear();
    first_item = true;
    have_peeked = false;
    items = 0;
}

PenRead PenScriptReader::next(PenItem& item) {
    if (has_failed) return PenRead::failed;
    if (have_peeked) {
        have_peeked = false;
        std::swap(item, peeked);
        ++items;
        return PenRead::item;
    }
    if (!take_pen_line<false>(item)) {
        const PenRead r = next_line(item);
        if (r != PenRead::item) return r;
    }
    ++items;
    return PenRead::item;
}

PenRead PenScriptReader::peek() {
    if (has_failed) return PenRead::failed;
    if (have_peeked) return PenRead::item;
    PenRead r = next_line(peeked);
    if (r == PenRead::item) have_peeked = true;
    return r;
}

void PenScriptReader::open_text(std::string script_text, const std::string& file_name) {
    close();
    text = std::move(script_text);
    name = file_name;
    begin_items();
}

int PenScriptReader::open(const std::string& path, std::string& error, bool (*keep_waiting)()) {
    close();
    if (path == "-") {
        fd = 0;
        name = "stdin";
    } else {
        name = path;
        // Not even a FIFO with no writer may hold the start up.
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            error = "shadink: " + safe_excerpt(path, 160) + ": " + std::strerror(errno);
            return 69;
        }
        own_fd = true;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        error = "shadink: " + safe_excerpt(name, 160) + ": " + std::strerror(errno);
        close();
        return 69;
    }
    if (S_ISREG(st.st_mode)) {
        if (own_fd) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    } else if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode)) {
        is_live = true; // a pipe, a FIFO, a terminal, /dev/null
    } else {
        error = "shadink: " + safe_excerpt(name, 160) + ": not a file, a pipe or a terminal";
        close();
        return 69;
    }
    origin = ::lseek(fd, 0, SEEK_CUR);
    begin_items(keep_waiting);
    if (!is_live && !has_failed && origin >= 0) {
        // A file is read whole first, keeping nothing: a bad line stops the
        // run before it starts.
        if (check_whole() != PenRead::failed) {
            rewind();
            begin_items();
        }
    }
    if (has_failed) {
        error = failure;
        int status = failure_status;
        close();
        return status;
    }
    return 0;
}

bool parse_pen_script(const std::string& text, const std::string& file_name, PenScript& script,
                      std::string& error) {
    script = PenScript{};
    PenScriptReader reader;
    reader.open_text(text, file_name);
    script.model = reader.model();
    PenItem item = {};
    PenRead r;
    while ((r = reader.next(item)) == PenRead::item) script.items.push_back(item);
    if (r == PenRead::failed) {
        error = reader.error();
        return false;
    }
    return true;
}

int PenRecorder::open(const std::string& file_path, std::string& error) {
    close();
    path = file_path;
    has_failed = false;
    kept = 0;
    pending.clear();
    // A FIFO with no reader is refused at once rather than waited for.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                0644);
    if (fd < 0) {
        error = "shadink: " + safe_excerpt(path, 160) + ": " +
                (errno == ENXIO ? "a FIFO that nothing reads" : std::strerror(errno));
        return 69;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) ||
                                 S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode))) {
        error = "shadink: " + safe_excerpt(path, 160) + ": not a file, a pipe or a device";
        ::close(fd);
        fd = -1;
        return 69;
    }
    regular = S_ISREG(st.st_mode);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    line("# recorded by shadink");
    return 0;
}

// A failed write ends the recording; a file keeps its whole lines, so that it
// still replays up to where it stopped.
void PenRecorder::stop(const char* reason) {
    has_failed = true;
    std::fprintf(stderr, "shadink: %s: the recording stopped: %s\n",
                 safe_excerpt(path, 160).c_str(), reason);
    ::close(fd);
    fd = -1;
    pending.clear();
}

void PenRecorder::write_out() {
    size_t done = 0;
    while (done < pending.size()) {
        ssize_t n = ::write(fd, pending.data() + done, pending.size() - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        const int failure = n < 0 ? errno : ENOSPC;
        if (regular) {
            size_t whole = pending.rfind('\n', done == 0 ? 0 : done - 1);
            whole = whole == std::string::npos || done == 0 ? 0 : whole + 1;
            if (ftruncate(fd, off_t(kept + int64_t(whole))) != 0) {
                // what is there stays; the message still says the recording stopped
            }
        }
        stop(std::strerror(failure));
        return;
    }
    kept += int64_t(done);
    pending.clear();
}

void PenRecorder::line(const std::string& text) {
    if (fd < 0) return;
    pending += text;
    pending += '\n';
    if (pending.size() >= recorder_chunk) write_out();
}

void PenRecorder::model(const std::string& name) {
    if (model_written || fd < 0) return;
    model_written = true;
    line("model " + name);
}

// Long runs of bytes are cut into lines a reader takes whole.
void PenRecorder::raw(const uint8_t* bytes, size_t count) {
    for (size_t at = 0; at < count; at += recorded_raw_bytes) {
        std::string text = "raw";
        const size_t end = count - at < recorded_raw_bytes ? count : at + recorded_raw_bytes;
        for (size_t i = at; i < end; ++i) text += " " + two_hex(bytes[i]);
        line(text);
    }
}

void PenRecorder::flush_loose_bytes() {
    if (loose.empty()) return;
    raw(loose.data(), loose.size());
    loose.clear();
}

// A report that a pen or away line codes exactly is written as one; anything
// else goes out as raw bytes, so a replay puts the same bytes onto the line.
void PenRecorder::end_frame() {
    const std::vector<uint8_t>& f = frame;
    bool data_clean = true;
    for (size_t i = 1; i < f.size(); ++i)
        if (f[i] & 0x80) data_clean = false;
    if (f.size() == 7 && std::memcmp(f.data(), away_bytes, 7) == 0) {
        line("away");
    } else if (f.size() == 7 && f[0] == 0xC0 && data_clean && (f[3] & 0x07) == 0) {
        int32_t s = (f[6] & 0x3F) - (f[6] & 0x40);
        line("pen " + std::to_string(f[1] * 128 + f[2]) + " " + std::to_string(f[4] * 128 + f[5]) +
             " " + std::to_string(s) + " " + std::to_string((f[3] >> 3) & 0x0F));
    } else {
        raw(f.data(), f.size());
    }
    frame.clear();
}

void PenRecorder::byte(uint8_t value) {
    if (!frame.empty()) {
        frame.push_back(value);
        if (frame.size() == 7) end_frame();
        return;
    }
    if (value & 0x80) {
        flush_loose_bytes();
        frame.push_back(value);
    } else {
        loose.push_back(value);
        // A line that only ever sends stray bytes is written as it goes.
        if (loose.size() >= recorded_raw_bytes) flush_loose_bytes();
    }
}

void PenRecorder::keys(uint8_t esc_byte, uint8_t edit_byte, uint8_t shift_byte) {
    if (fd < 0) return;
    const uint8_t now[3] = {uint8_t(esc_byte & 0x01), uint8_t(edit_byte & 0x3F),
                            uint8_t(shift_byte & (key_shift | key_grph | key_ctrl))};
    const uint16_t offsets[3] = {bios_esc_keys, bios_edit_keys, bios_shift_keys};
    for (int i = 0; i < 3; ++i) {
        uint8_t changed = uint8_t(now[i] ^ last_keys[i]);
        if (!changed) continue;
        flush_loose_bytes();
        for (const KeyName& k : key_names)
            if (k.offset == offsets[i] && (changed & k.mask))
                line(std::string("key ") + k.name + ((now[i] & k.mask) ? " down" : " up"));
        last_keys[i] = now[i];
    }
}

void PenRecorder::close() {
    if (fd >= 0) {
        if (!frame.empty()) {
            loose.insert(loose.begin(), frame.begin(), frame.end());
            frame.clear();
        }
        flush_loose_bytes();
        keys(0, 0, 0);
    }
    if (fd >= 0) write_out();
    if (fd >= 0) {
        const int closed = ::close(fd);
        const int failure = errno;
        fd = -1;
        if (closed != 0 && failure != EINTR) {
            has_failed = true;
            std::fprintf(stderr, "shadink: %s: the recording stopped: %s\n",
                         safe_excerpt(path, 160).c_str(), std::strerror(failure));
        }
    }
    frame.clear();
    loose.clear();
    model_written = false;
    last_keys[0] = last_keys[1] = last_keys[2] = 0;
}
