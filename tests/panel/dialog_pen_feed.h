// Plays a pop-up's pen: UD-0608R reports put on the serial receive path one at
// a time, each only when the program waits for it, with checks run between
// reports, and ESC held once the script is used up.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/serial_line.h"

namespace dialog_test {

struct PenStep {
    bool is_report;
    int16_t x5, y5; // fifth-pixels
    uint8_t buttons;
    int16_t pressure; // even, 0..246
    std::function<void()> action;
};

class PenFeed : public SerialLine {
  public:
    // Opens the port on this line end and sets the decoding to the UD-0608R
    // with no pressure cuts, so a report's pressure is what the script says.
    PenFeed();
    ~PenFeed();

    // One report at pixel (x, y), at its centre unless fx, fy say otherwise.
    PenFeed& pen(int16_t x, int16_t y, uint8_t buttons, int16_t pressure = 0, int16_t fx = 2,
                 int16_t fy = 2);
    PenFeed& up(int16_t x, int16_t y) { return pen(x, y, 0, 0); }
    PenFeed& tip(int16_t x, int16_t y, int16_t pressure = 200) { return pen(x, y, 1, pressure); }
    PenFeed& side(int16_t x, int16_t y) { return pen(x, y, 2, 0); }
    // Runs when the program asks for the next report after the ones before.
    PenFeed& then(std::function<void()> action);

    // Reports not yet taken by the program.
    int left() const;
    // True once the script was used up and ESC went down for good.
    bool esc_came() const { return esc_came_; }

    void open(uint8_t, uint8_t) override {}
    void close(bool) override {}
    bool service(SerialPoll poll) override;
    void idle(int) override {}

  private:
    uint16_t ring_count(); // without giving the line a turn

    std::vector<PenStep> steps_;
    size_t next_ = 0;
    bool esc_came_ = false;
    bool quiet_ = false;
};

// What the pen cursor covers is put back while the frame buffer is copied.
std::vector<uint8_t> page0_without_cursor();

// Levels varying pixel by pixel over page 0, so a misplaced restore shows.
void paint_test_picture();

} // namespace dialog_test
