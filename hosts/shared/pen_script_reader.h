// Reads pen scripts: a run's pen reports and keys as text, played by the
// virtual tablet instead of the window's pointer.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shared/pen_script_grammar.h"

enum class PenRead : uint8_t {
    item,    // the next item is there
    pending, // a pipe, FIFO or terminal has no whole line yet: ask again later
    end,     // the script is used up
    failed,  // a line that cannot be read, or the file itself: see error()
};

// Reads a script as it plays, a line at a time through a buffer of a fixed
// size, so a run holds the same small part of it whatever its length. A
// regular file is read once whole first, keeping nothing, so that a bad line
// stops the run before it starts; a pipe, a FIFO or a terminal plays its lines
// as they come.
class PenScriptReader {
  public:
    PenScriptReader();
    ~PenScriptReader();
    PenScriptReader(const PenScriptReader&) = delete;
    PenScriptReader& operator=(const PenScriptReader&) = delete;

    // FILE ("-" standard input): 0; 64 with a bad line of a regular file (or a
    // pipe's first item); 69 when it cannot be opened or is not a file, pipe or
    // character device. The line to print is in error. A pipe's first line
    // is waited for while keep_waiting (when given) says so.
    int open(const std::string& path, std::string& error, bool (*keep_waiting)() = nullptr);
    // A script already in memory (tests, fuzzing), read the same way.
    void open_text(std::string text, const std::string& name);
    void close();

    PenRead next(PenItem& item);
    // What next() would give, without taking the item.
    PenRead peek();
    // The script's model line ("" when it has none), known once it is open.
    const std::string& model() const { return script_model; }
    // After a failed next(): "shadink: FILE:LINE: reason", and 64 or 69.
    const std::string& error() const { return failure; }
    int error_status() const { return failure_status; }
    // A source whose lines may be pending, and the descriptor to wait on then
    // (-1 for a regular file or a text).
    bool live() const { return is_live; }
    int wait_fd() const { return is_live ? fd : -1; }
    size_t items_read() const { return items; }

  private:
    enum class Fill : uint8_t { more, pending, end, failed };
    Fill fill();
    template <bool spaced> bool take_pen_line(PenItem& item);
    void pen_line_item(PenItem& item, const int32_t v[4]);
    void consume(size_t taken) {
        start += taken;
        length -= taken;
    }
    PenRead next_line(PenItem& item);
    PenRead check_whole();
    PenRead fail_at(int64_t line, const std::string& reason);
    void rewind();
    void restart_reading();
    void begin_items(bool (*keep_waiting)() = nullptr);

    std::unique_ptr<char[]> buffer;
    size_t start = 0, length = 0; // the unread part of buffer
    bool at_end = false;
    bool skipping_comment = false; // the line's comment is longer than the buffer
    int64_t line_number = 0;
    int fd = -1;
    int64_t origin = 0; // where a file's script starts (standard input may be part read)
    bool own_fd = false;
    bool is_live = false;
    std::string text; // open_text's script
    size_t text_at = 0;
    std::string name;
    std::string script_model;
    bool first_item = true;
    bool taking_first = false; // a model line counts only as the first item
    bool have_peeked = false;
    PenItem peeked;
    size_t items = 0;
    std::string failure;
    int failure_status = 0;
    bool has_failed = false;
};

// Pen lines are read by a short path of their own; fuzzing turns it off to
// check that both readings agree on every line.
extern bool pen_script_short_path;

// A whole script in memory, for tests and the fuzzing of the format.
struct PenScript {
    std::string model; // "" when the script names none
    std::vector<PenItem> items;
};
// False with "shadink: FILE:LINE: reason" in error at the first line that
// cannot be read.
bool parse_pen_script(const std::string& text, const std::string& file_name, PenScript& script,
                      std::string& error);
