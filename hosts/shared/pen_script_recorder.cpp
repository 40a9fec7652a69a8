#include "shared/pen_script_recorder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/bios.h"
#include "shared/pen_script_grammar.h"
#include "shared/safe_text.h"

namespace {

// A raw line the recorder writes holds at most this many bytes.
constexpr size_t recorded_raw_bytes = 1000;
// The recorder writes its lines out in pieces of about this size.
constexpr size_t recorder_chunk = 4096;

std::string two_hex(uint8_t v) {
    static const char hex[] = "0123456789ABCDEF";
    return {hex[v >> 4], hex[v & 15]};
}

} // namespace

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

void PenRecorder::run_start(const std::vector<std::string>& args,
                            const std::vector<uint8_t>* settings) {
    if (fd < 0) return;
    if (!args.empty()) {
        std::string text = "args";
        for (const std::string& arg : args) text += " " + pen_script_word(arg);
        line(text);
    }
    if (settings) {
        std::string text = "settings";
        for (uint8_t b : *settings) text += " " + two_hex(b);
        line(text);
    }
}

void PenRecorder::wait(uint32_t ms) {
    if (fd < 0 || ms == 0) return;
    flush_loose_bytes();
    const uint32_t most = uint32_t(pen_wait_bounds.hi);
    while (ms > 0) {
        const uint32_t part = ms < most ? ms : most;
        line("wait " + std::to_string(part));
        ms -= part;
    }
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
    int32_t v[4];
    if (f.size() == 7 && std::memcmp(f.data(), pen_away_bytes, 7) == 0)
        line("away");
    else if (f.size() == 7 && pen_line_of_report(f.data(), v))
        line("pen " + std::to_string(v[0]) + " " + std::to_string(v[1]) + " " +
             std::to_string(v[2]) + " " + std::to_string(v[3]));
    else
        raw(f.data(), f.size());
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
        for (const PenKeyName& k : pen_key_names)
            if (k.offset == offsets[i] && (changed & k.mask))
                line(std::string("key ") + k.name + ((now[i] & k.mask) ? " down" : " up"));
        last_keys[i] = now[i];
    }
}

void PenRecorder::history(bool undo) {
    if (fd < 0) return;
    flush_loose_bytes();
    line(undo ? "undo" : "redo");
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
