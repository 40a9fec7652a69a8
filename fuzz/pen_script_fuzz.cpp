// Any text as a pen script: the parser either reads it or names the line it
// cannot read, and what it reads puts onto the line exactly the bytes a
// recording of them replays to.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/bios.h"
#include "shared/pen_script.h"

namespace fs = std::filesystem;

namespace {

fs::path recording_path() {
    return fs::path(fuzz_temp_dir()) / "recorded.pen";
}

// Joins the bytes of the pen items alone, in script order. Args items can hold bytes too, but the
// kind test leaves them out, since only pen bytes go to the recorder.
std::vector<uint8_t> line_bytes(const PenScript& script) {
    std::vector<uint8_t> bytes;
    for (const PenItem& item : script.items)
        if (item.kind == PenItemKind::bytes)
            bytes.insert(bytes.end(), item.bytes.begin(), item.bytes.end());
    return bytes;
}

// Expects items in file order with at most one to a line: starting from 0, each line number must
// be greater than the last, and none may exceed the count the caller took from the text.
void check_items(const PenScript& script, int lines) {
    int last_line = 0;
    for (const PenItem& item : script.items) {
        FUZZ_CHECK(item.line > last_line && item.line <= lines);
        last_line = item.line;
        switch (item.kind) {
        case PenItemKind::bytes:
            FUZZ_CHECK(!item.bytes.empty());
            break;
        case PenItemKind::key:
            FUZZ_CHECK(item.key_offset == bios_esc_keys || item.key_offset == bios_edit_keys ||
                       item.key_offset == bios_shift_keys);
            // Exactly one bit may be set: 8 & 7 is 0 and passes, while 12 & 11 is 8 and fails.
            FUZZ_CHECK(item.key_mask != 0 && (item.key_mask & (item.key_mask - 1)) == 0);
            break;
        case PenItemKind::wait:
            // The longest wait a script may ask for is one hour, in milliseconds.
            FUZZ_CHECK(item.wait_ms <= 3600000);
            break;
        case PenItemKind::undo:
        case PenItemKind::redo:
            FUZZ_CHECK(item.bytes.empty());
            break;
        case PenItemKind::args:
            FUZZ_CHECK(item.bytes.empty() || item.bytes.back() == 0);
            break;
        case PenItemKind::settings:
            break;
        }
    }
}

// Key fields and the wait length are compared only for the kinds that use them, so whatever other
// items hold there cannot make two readings differ.
bool same_items(const PenScript& a, const PenScript& b) {
    if (a.model != b.model || a.items.size() != b.items.size()) return false;
    for (size_t i = 0; i < a.items.size(); ++i) {
        const PenItem &p = a.items[i], &q = b.items[i];
        if (p.kind != q.kind || p.line != q.line || p.bytes != q.bytes) return false;
        if (p.kind == PenItemKind::key &&
            (p.key_offset != q.key_offset || p.key_mask != q.key_mask || p.key_down != q.key_down))
            return false;
        if (p.kind == PenItemKind::wait && p.wait_ms != q.wait_ms) return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reset_all_state();
    const std::string text(reinterpret_cast<const char*>(data), size);
    PenScript script, slowly;
    std::string error, slow_error;
    // Pen lines read by their short path and by the general one agree.
    pen_script_short_path = false;
    // The switch is global, so it is set back to true before the next parse; the file reader and
    // the replay below then run with the short path on.
    const bool slow_ok = parse_pen_script(text, "fuzz.pen", slowly, slow_error);
    pen_script_short_path = true;
    const bool ok = parse_pen_script(text, "fuzz.pen", script, error);
    FUZZ_CHECK(ok == slow_ok && error == slow_error);
    FUZZ_CHECK(!ok || same_items(script, slowly));
    // A file is checked whole before it plays, by a reading of its own: it
    // agrees too, on the message and on every item played after it.
    {
        const fs::path path = fs::path(fuzz_temp_dir()) / "fuzz.pen";
        // The stream is a temporary, closed at the end of this statement, so the whole text is in
        // the file before the reader opens it.
        std::ofstream(path, std::ios::binary) << text;
        PenScriptReader reader;
        std::string file_error;
        const int status = reader.open(path.string(), file_error);
        FUZZ_CHECK((status == 0) == slow_ok);
        // The two messages may differ only in the name: the "shadink: fuzz.pen" prefix is cut off
        // and the full path put in its place, and the rest must match exactly.
        if (!slow_ok)
            FUZZ_CHECK(status == 64 &&
                       file_error == "shadink: " + path.string() +
                                         slow_error.substr(strlen("shadink: fuzz.pen")));
        PenScript played;
        played.model = reader.model();
        PenItem item = {};
        while (status == 0 && reader.next(item) == PenRead::item) played.items.push_back(item);
        FUZZ_CHECK(!slow_ok || same_items(played, slowly));
    }
    if (!ok) {
        FUZZ_CHECK(error.rfind("shadink: fuzz.pen:", 0) == 0);
        FUZZ_CHECK(error.find('\n') == std::string::npos);
        return 0;
    }
    FUZZ_CHECK(error.empty());
    // Counting starts at 1 because the last line may lack a newline: "a\nb" has one newline and
    // two lines.
    int lines = 1;
    for (char c : text) lines += c == '\n';
    check_items(script, lines);

    // Record what the script sends and play the recording back.
    PenRecorder recorder;
    FUZZ_CHECK(recorder.open(recording_path().string(), error) == 0);
    if (!script.model.empty()) recorder.model(script.model);
    const std::vector<uint8_t> sent = line_bytes(script);
    for (uint8_t byte : sent) recorder.byte(byte);
    // Closed before the file is read back below, so that the recording is complete.
    recorder.close();
    std::ifstream in(recording_path(), std::ios::binary);
    const std::string recorded{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
    PenScript replay;
    FUZZ_CHECK(parse_pen_script(recorded, "recorded.pen", replay, error));
    FUZZ_CHECK(replay.model == script.model);
    // Joined bytes are compared, not items: the recorder was given single bytes, without the
    // script's item boundaries.
    FUZZ_CHECK(line_bytes(replay) == sent);
    return 0;
}
