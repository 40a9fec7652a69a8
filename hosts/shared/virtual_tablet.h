// The virtual tablet: a tablet played by the host at the far end of the serial
// line. It answers the identification query as its model, ignores the
// configuration texts, and once configured sends 7-byte reports coded for its
// model, from a pen script or from the window's pointer.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/serial_line.h"
#include "shared/pen_script.h"
#include "shared/virtual_pen.h"

enum class VirtualModel : uint8_t { ud, sd, artpad, silent, foreign, slow };

// The model named by "ud", "sd", ... ; false for another name.
bool virtual_model_named(const std::string& name, VirtualModel& model);

// Polls of the ESC key held when a pen script is used up.
constexpr uint16_t script_end_esc_polls = 1000;
// Polls of the ESC byte in a row, with no poll of the port between them, after
// which a program that sees ESC held by a script key line is taken to wait on
// the keyboard alone (the exit's wait for the release): the script then plays
// on to its next key line. A poll of the port or of another key byte starts the
// count again, so a wait that also looks at the tablet never gets there.
constexpr uint32_t keyboard_wait_polls = 65000;
// While that wait has nothing left to play, a 1 ms sleep this often.
constexpr uint16_t keyboard_wait_sleep_polls = 1000;

class VirtualTablet;

// A pen the virtual tablet asks for its moves when the program looks for a
// report (a pen device, a recording of one), where the window's pointer hands
// its moves over as they come.
class PenFeed {
  public:
    virtual ~PenFeed() = default;
    // The program looks for a report: hand the tablet what the pen has done
    // since (tablet.pen), at least until seven bytes wait while there is more.
    // Asked also before the tablet is configured and while it is silenced,
    // when it sends nothing: a device is read then all the same, so what it
    // says later is current.
    virtual void fill(VirtualTablet& tablet) = 0;
    // The program has found nothing for a while: wait at most timeout_ms for
    // the pen to move (a recording without a window returns at once).
    virtual void wait(int timeout_ms) = 0;
    // The pen's moves take real time (a device, a recording kept to its clock):
    // a still pen's reports then come at the line's pace.
    virtual bool takes_real_time() const { return true; }
};

class VirtualTablet : public SerialLine {
  public:
    // script may be null (the pointer plays the pen); window: waits of the
    // script take real time and idle waits let the window pump its events.
    VirtualTablet(VirtualModel model, PenScriptReader* script, bool window);

    void open(uint8_t speed_index, uint8_t mode) override;
    void close(bool hang_up) override;
    bool service(SerialPoll poll) override;
    void idle(int timeout_ms) override;
    // Only a count poll can bring a report or a script line; with nothing
    // queued to send, every other poll moves nothing.
    uint8_t idle_poll_kinds() const override {
        return serial_poll_bit(SerialPoll::rx_byte) | serial_poll_bit(SerialPoll::tx_count) |
               serial_poll_bit(SerialPoll::send);
    }
    // The program is about to read a BIOS key byte (the host's key poll; a
    // host may leave out the polls of other bytes, which key_state_polls()
    // counts all the same). Three a pen report: only a poll of ESC held by a
    // script key line asks for more than a look.
    void key_polled(uint16_t offset) {
        if (!script || offset != bios_esc_keys || !(script_keys[0] & 0x01)) {
            esc_only_polls = 0;
            return;
        }
        esc_polled_while_held();
    }

    // The pen of every source that is not a script (the window's pointer, a
    // touch, a pen device): a report for the new state when it changed. A tip
    // that goes down is first seen hovering at its point, as a real pen on its
    // way to the paper is: hover reports there, then the press. A still pen
    // is a pen in proximity: its state is sent again at the line's report
    // pace until still_pen_reports of it went out, then nothing until it
    // moves. Before the tablet is configured the states are held, in order,
    // and sent once the program looks for a report; so is a state that comes
    // while a report goes onto the line.
    void pen(const VirtualPenState& state);
    // Milliseconds until the still pen's next report is due (0: now), -1 when
    // none is owed.
    int repeat_due_ms() const;
    // Called for a script's undo (true) and redo lines; null asks the core's
    // history directly.
    void (*history_line)(bool undo) = nullptr;
    // The pen that plays this tablet instead of the pointer; null for none.
    void set_feed(PenFeed* pen_feed) { feed = pen_feed; }
    // Told of every script item just before it plays: the program has then
    // taken every report before it (a time-lapse takes its pictures there).
    void set_item_watch(void (*watch)(const PenItem& item)) { item_watch = watch; }

    // The lowest and highest raw pressure the model's reports give with the tip down.
    void pressure_range(int16_t& lowest, int16_t& highest) const;

    bool configured() const { return is_configured; }
    bool silenced() const { return is_silenced; }
    size_t items_played() const { return played; }
    // The milliseconds of the script's wait lines played so far: its own time.
    uint64_t script_time_ms() const { return waited_ms; }
    // The script is used up, or stopped at a line it could not read.
    bool script_done() const { return done; }

  private:
    void esc_polled_while_held();
    void heard(uint8_t byte);
    bool hear_queued();
    void answer();
    void put(const uint8_t* bytes, size_t count);
    // From waiting_now bytes in the receive ring; how many wait after.
    uint16_t play(uint16_t waiting_now);
    bool play_next(); // false when nothing was there to play
    bool used_up();
    void play_item(const PenItem& item);
    [[gnu::noinline]] void play_key_or_wait(const PenItem& item);
    void play_to_key();
    void wait_for_lines(int timeout_ms);
    void let_go_of_esc();
    void hold(const VirtualPenState& state);
    void take(const VirtualPenState& state);
    void give_held();
    void give_pen();
    bool keeps_time() const;
    void send(const VirtualPenState& state);

    VirtualModel model;
    PenScriptReader* script;
    PenItem item = {};       // the line being played
    bool done = false;       // nothing more will come from the script
    bool waiting = false;    // a live script had no whole line at the last look
    bool look_again = false; // a wait for its lines has passed since
    PenFeed* feed = nullptr;
    void (*item_watch)(const PenItem& item) = nullptr;
    bool window;
    bool line_open = false;
    bool at_9600_8n1 = false;
    bool answered = false;
    bool is_configured = false;
    bool is_silenced = false;
    bool delivering = false; // bytes are going onto the line
    bool esc_given = false;
    uint8_t last_heard = 0;
    size_t played = 0;
    uint64_t waited_ms = 0;
    uint8_t script_keys[3] = {0, 0, 0}; // ESC, edit and shift bytes as the script left them
    uint32_t esc_only_polls = 0;        // ESC polls in a row, no port poll between
    uint32_t port_polls_seen;           // the driver's poll count at the last key poll
    uint32_t key_polls_seen = 0;        // key_state_polls() at the last poll of ESC held
    uint16_t idle_key_polls = 0;        // key polls since the last sleep of that wait
    VirtualPenState last_pen = {false, -1, -1, -1, false, false};
    uint8_t hovers_here = 0;           // hover reports in a row at last_pen's point
    std::vector<VirtualPenState> held; // the pen before the tablet was configured, or while
                                       // a report went onto the line
    uint8_t repeats_owed = 0;          // reports of last_pen still to send
    int32_t report_interval_us = 7292; // seven bytes at the line's speed (9600 baud)
    std::chrono::steady_clock::time_point last_report_at;
};

// The longest chain of the program's waits that one pen state must answer: a
// pop-up closed by a tap waits for the lifted pen three times over (the
// pop-up, the panel cell that opened it, the panel) before the painting loop,
// which must then see the pen where it is. A still pen's state goes out this
// many times, and a press comes after this many hover reports at its point.
constexpr uint8_t still_pen_reports = 4;
constexpr uint8_t hovers_before_press = still_pen_reports;
// Pen states held before the tablet is configured; past these the last one
// follows the pen.
constexpr size_t held_pen_states = 1024;

// The highest raw pressure a report of the model can carry: where the full
// press of a pen device lands.
int16_t virtual_model_top_pressure(VirtualModel model);

// The seven bytes that code a pointer state for a model (UD-0608R coding for
// the foreign and slow tablets).
void code_virtual_pen(VirtualModel model, const VirtualPenState& state, uint8_t out[7]);
