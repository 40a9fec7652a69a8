// A UD-0608R pen played into the serial receive path, for tests of whatever
// reads the pen. Two ways to play it:
// - TestPenFeed, a line end: one report each time the program looks for bytes and
//   has none whole waiting, with checks run between reports, optionally a copy
//   of page 0 and of the settings before each report, and ESC held once the
//   script is used up;
// - the feed_... functions: reports put in the receive ring at once, with ESC
//   held as soon as less than one report waits (as when a pen script ends).
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/bios.h"
#include "platform/host_hooks.h"
#include "platform/serial.h"
#include "platform/serial_line.h"
#include "records/settings.h"
#include "screen/cursor.h"
#include "screen/frame_buffer.h"

// One report in proximity at fifth-pixel (x5, y5) as a UD-0608R codes it:
// buttons bit 0 the tip, bit 1 the side switch; pressure raw, even, 0..246.
void deliver_ud_report(int16_t x5, int16_t y5, uint8_t buttons, int16_t pressure);
// One report out of proximity.
void deliver_ud_away();

// Decoding for the UD-0608R with both cuts at 0, so a report's pressure is the
// raw pressure. With the ceiling cut at 9, 246 reads 255.
void use_ud_without_cuts();

struct Pen {
    int16_t x, y;    // screen pixel; the report lands on its centre
    uint8_t buttons; // bit 0 tip (pressed with full pressure), bit 1 side switch
};
inline Pen up_at(int16_t x, int16_t y) {
    return {x, y, 0};
}
inline Pen tip_at(int16_t x, int16_t y) {
    return {x, y, 1};
}
inline Pen side_at(int16_t x, int16_t y) {
    return {x, y, 2};
}
// The raw pressure a Pen's tip presses with.
constexpr int16_t full_pressure = 246;

class TestPenFeed : public SerialLine {
  public:
    // Open at once, decoding for the UD-0608R without cuts in absolute mode, so
    // a report's pressure is what the script says; ESC is let go at the end.
    TestPenFeed();
    // Left closed until start(), which sets nothing but the tablet kind, so the
    // settings the test made hold.
    struct Later {};
    static constexpr Later later{};
    explicit TestPenFeed(Later) {}
    ~TestPenFeed() override;
    TestPenFeed(const TestPenFeed&) = delete;
    TestPenFeed& operator=(const TestPenFeed&) = delete;

    // Opens the port for the UD-0608R with ESC up and plays `pens`, keeping a
    // copy of page 0 and of the settings before each report, the next report
    // going on the line once the program has taken the last one.
    void start(std::vector<Pen> pens);
    // Adds the reports of `pens` to the script.
    TestPenFeed& play(const std::vector<Pen>& pens);

    // One report at pixel (x, y), at its centre unless fx, fy say otherwise.
    TestPenFeed& pen(int16_t x, int16_t y, uint8_t buttons, int16_t pressure = 0, int16_t fx = 2,
                     int16_t fy = 2);
    TestPenFeed& up(int16_t x, int16_t y) { return pen(x, y, 0, 0); }
    TestPenFeed& tip(int16_t x, int16_t y, int16_t pressure = 200) {
        return pen(x, y, 1, pressure);
    }
    TestPenFeed& side(int16_t x, int16_t y) { return pen(x, y, 2, 0); }
    // Runs when the program asks for the next report after the ones before.
    TestPenFeed& then(std::function<void()> action);

    std::vector<Pen> script;   // what start() plays
    bool keep_screens = false; // start() turns it on
    // When the next report goes on the line: as soon as the ring holds less
    // than a whole report, or only once the program has taken each byte of the
    // last one (whatever else waits in the ring).
    enum class Refill : uint8_t { below_a_report, last_one_taken };
    Refill refill = Refill::below_a_report;
    // Reports are played only while this says so; null for always.
    std::function<bool()> plays_when;
    // What the user does once the script is used up, at each look for bytes
    // from then on; null holds ESC for good.
    std::function<void()> when_used_up;
    std::vector<std::vector<uint8_t>> screens; // page 0 before report i
    std::vector<Settings> settings_seen;       // settings before report i

    // Reports handed to the program so far.
    size_t delivered() const { return delivered_; }
    // Reports not yet taken by the program.
    int left() const;
    // True once the script was used up and ESC went down for good.
    bool esc_came() const { return esc_came_; }

    void open(uint8_t, uint8_t) override {}
    void close(bool) override {}
    bool service(SerialPoll poll) override;
    void idle(int) override {}

  private:
    struct Step {
        bool is_report;
        int16_t x5, y5; // fifth-pixels
        uint8_t buttons;
        int16_t pressure;
        std::function<void()> action;
    };
    std::vector<Step> steps_;
    size_t next_ = 0;
    size_t delivered_ = 0;
    uint16_t untaken_ = 0; // bytes of the last report the program has not asked for
    bool esc_came_ = false;
    bool let_go_esc_at_end_ = false;

    void attach();
};

// The ring-filling feed: decoding set as use_ud_without_cuts() does.
inline void feed_setup() {
    use_ud_without_cuts();
}
// One report in proximity at fifth-pixel (x, y), into the ring now.
inline void feed_pen(int16_t x, int16_t y, int16_t pressure, uint8_t buttons) {
    deliver_ud_report(x, y, buttons, pressure);
}
// The pen at pixel (px, py), its centre.
inline void feed_pixel(int16_t px, int16_t py, int16_t pressure, uint8_t buttons) {
    feed_pen(int16_t(px * 5 + 2), int16_t(py * 5 + 2), pressure, buttons);
}
inline void feed_away() {
    deliver_ud_away();
}
// Called on every poll of the ESC byte while the feed runs; null for none.
extern void (*feed_watch)();
void feed_key_poll(uint16_t offset);
// From now on ESC goes down as soon as fewer than one report waits.
void feed_esc_when_used_up();
void feed_teardown();

// Copies of the pages, and levels that show a misplaced restore.
std::vector<uint8_t> copy_page(int page);
inline uint8_t level_in(const std::vector<uint8_t>& screen, int x, int y) {
    return screen[uint32_t(y) * 640u + uint32_t(x)];
}
// Page 0 with what the pen cursor covers put back while it is copied.
std::vector<uint8_t> page0_without_cursor();
// Both pages filled with levels that differ from pixel to pixel.
void fill_pages_with_noise();
// Levels varying pixel by pixel over page 0, drawn through put_pixel.
void paint_test_picture();
