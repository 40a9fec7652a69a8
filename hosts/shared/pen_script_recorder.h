// Writes what arrives from the tablet and the key changes as a pen script
// (--record), a script the reader plays back to the same bytes on the line.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Writes what arrives from the tablet and the key changes as a pen script. A
// write that fails stops the recording with one line on standard error; the
// file keeps its whole lines.
class PenRecorder {
  public:
    ~PenRecorder() { close(); }
    // 0, or 69 with the line in error.
    int open(const std::string& path, std::string& error);
    bool is_open() const { return fd >= 0; }
    // True once a write failed (the line is out).
    bool failed() const { return has_failed; }
    void model(const std::string& name); // before anything else, once
    // What the run began with, after the model: the program's own arguments
    // (an args line, left out when there are none) and the bytes of the
    // settings file it read (a settings line; null: there was no file).
    void run_start(const std::vector<std::string>& args, const std::vector<uint8_t>* settings);
    // The time since the report before, in wait lines.
    void wait(uint32_t ms);
    void byte(uint8_t value);
    // The three key bytes (ESC, edit keys, shift keys) as they are now.
    void keys(uint8_t esc_byte, uint8_t edit_byte, uint8_t shift_byte);
    // An undo (true) or redo asked for, after the reports that came before.
    void history(bool undo);
    bool in_report() const { return frame.size() > 0; }
    void close();

  private:
    void line(const std::string& text);
    void flush_loose_bytes();
    void end_frame();
    void raw(const uint8_t* bytes, size_t count);
    void write_out();
    void stop(const char* reason);

    int fd = -1;
    bool regular = false;
    bool has_failed = false;
    std::string path;
    std::string pending; // whole lines not yet written
    int64_t kept = 0;    // bytes of the file known written, whole lines
    bool model_written = false;
    std::vector<uint8_t> frame; // a report being gathered, marker byte first
    std::vector<uint8_t> loose; // bytes outside any report
    uint8_t last_keys[3] = {0, 0, 0};
};
