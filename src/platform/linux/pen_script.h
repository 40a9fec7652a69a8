// Pen scripts: a run's pen reports and keys as text, played by the virtual
// tablet instead of the window's pointer, and written by --record.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

enum class PenItemKind : uint8_t { bytes, key, wait };

struct PenItem {
    PenItemKind kind;
    int line;                   // where it stands in the script, from 1
    std::vector<uint8_t> bytes; // a pen, away or raw line: what goes onto the line
    uint16_t key_offset;        // a key line: the BIOS byte and bit it changes
    uint8_t key_mask;
    bool key_down;
    uint32_t wait_ms;
};

struct PenScript {
    std::string model; // "" when the script names none
    std::vector<PenItem> items;
};

// The whole text is read before the run starts. False with "shadink: FILE:LINE:
// reason" in error at the first line that cannot be read.
bool parse_pen_script(const std::string& text, const std::string& file_name, PenScript& script,
                      std::string& error);
// Reads FILE ("-" standard input) and parses it: 0, 64 for a bad line, 69 when
// the file cannot be read; error holds the one line to print.
int load_pen_script(const std::string& path, PenScript& script, std::string& error);

// The seven bytes of a report in proximity and of one out of it, as pen and
// away lines code them.
std::vector<uint8_t> pen_line_bytes(int32_t x, int32_t y, int32_t s, int32_t b);
std::vector<uint8_t> away_line_bytes();

// Writes what arrives from the tablet and the key changes as a pen script.
class PenRecorder {
  public:
    ~PenRecorder() { close(); }
    // 0, or 69 with the line in error.
    int open(const std::string& path, std::string& error);
    bool is_open() const { return file != nullptr; }
    void model(const std::string& name); // before anything else, once
    void byte(uint8_t value);
    // The three key bytes (ESC, edit keys, shift keys) as they are now.
    void keys(uint8_t esc_byte, uint8_t edit_byte, uint8_t shift_byte);
    bool in_report() const { return frame.size() > 0; }
    void close();

  private:
    void line(const std::string& text);
    void flush_loose_bytes();
    void end_frame();
    void raw(const std::vector<uint8_t>& bytes);

    FILE* file = nullptr;
    bool model_written = false;
    std::vector<uint8_t> frame; // a report being gathered, marker byte first
    std::vector<uint8_t> loose; // bytes outside any report
    uint8_t last_keys[3] = {0, 0, 0};
};
