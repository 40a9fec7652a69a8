#include "shared/pen_script_reader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "shared/safe_text.h"

using namespace pen_grammar;

namespace {

// Room for the longest line twice over, so a line is always whole in it.
constexpr size_t buffer_bytes = 64 * 1024;
constexpr size_t buffer_slack = 8;

} // namespace

bool pen_script_short_path = true;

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
    const char* after = spaced ? read_short_pen_line(begin, v) : read_plain_pen_line(begin, v);
    if (!after) return false;
    consume(size_t(after - begin));
    ++line_number;
    pen_line_item(item, v);
    return true;
}

// The item of the pen line just read, line_number its line.
[[gnu::always_inline]] inline void PenScriptReader::pen_line_item(PenItem& item,
                                                                  const int32_t v[4]) {
    code_pen_line(v[0], v[1], v[2], v[3], pen_report_item(item));
    item.line = line_number;
    first_item = false;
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
        consume(size_t(end - begin) + (newline ? 1 : 0));
        int32_t v[4];
        if (pen_script_short_path && size_t(end - begin) <= pen_script_max_line &&
            read_buffered_pen_line(begin, v, end)) {
            pen_line_item(item, v);
            return PenRead::item;
        }
        if (char* hash = static_cast<char*>(std::memchr(begin, '#', size_t(end - begin))))
            end = hash;
        if (size_t(end - begin) > pen_script_max_line)
            return fail_at(line_number, "the line is longer than " +
                                            std::to_string(pen_script_max_line) + " bytes");
        std::string reason;
        item.line = line_number;
        switch (parse_pen_line(begin, end, first_item, item, script_model, reason)) {
        case PenLine::blank:
            continue;
        case PenLine::bad:
            return fail_at(line_number, reason);
        case PenLine::model:
            // A model line is an item only to the first read, which keeps it;
            // one that comes after the run started without it changes nothing.
            first_item = false;
            if (!taking_first) continue;
            return PenRead::item;
        case PenLine::item:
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
            int32_t v[4];
            while (const char* after = read_short_pen_line(at, v)) {
                at = after;
                ++good;
            }
            if (good > 0) {
                consume(size_t(at - begin));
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
