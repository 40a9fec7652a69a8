// Any bytes from the tablet through a whole run of the program: start-up
// identifies a tablet that answers as a known model, then everything it sends
// goes to the main loop, the panel, its pop-ups and the screen menu until the
// bytes are used up and ESC is pressed. No byte stream may crash the run, end
// it with a status the program does not give, or write past the picture.
//
// Input: five bytes of set-up, then the bytes the tablet sends in the run.
//   0: bits 0..1 the model that answers (UD-0608R, SD-510C, ArtPad, UD-0608R),
//      bit 2 /DELTA, bit 3 /SEPA, bit 4 /SPEED, bits 5..6 a model forced
//      (/UD, /SD, /AP), bit 7 the pressure cuts below are typed
//   1, 2: INS, DEL, arrows and SHIFT, GRPH, CTRL, held for every other report
//   3, 4: the typed cuts (value mod 101)
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/startup.h"
#include "fuzz_support.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/serial.h"
#include "platform/serial_line.h"
#include "records/settings.h"
#include "screen/frame_buffer.h"

namespace fs = std::filesystem;

namespace {

const char* const replies[4] = {"~#UD-0608-R00 V1.4-1\r", "~#SD-510C V1.2-0\r",
                                "~#KT-0405-R00 V1.1-0\r", "~#UD-0608-R00 V1.4-1\r"};

// Answers the query as its model; once the run is under way (the text screen
// has gone) it puts bytes on the line whenever less than a report waits, and
// when they are used up the user presses ESC and lets it go.
class RunLine : public SerialLine {
  public:
    RunLine(const char* reply, const uint8_t* bytes, size_t size, uint8_t edit, uint8_t shift)
        : reply_(reply), bytes_(bytes), size_(size), edit_(edit), shift_(shift) {}

    void open(uint8_t, uint8_t) override {}
    void close(bool) override {}
    void idle(int) override {}
    bool service(SerialPoll poll) override {
        bool moved = false;
        uint8_t sent[64];
        while (uint16_t n = serial_line_peek(sent, sizeof sent)) {
            serial_line_take(n);
            for (uint16_t i = 0; i < n; ++i) {
                since_ += char(sent[i]);
                const size_t k = since_.size();
                if (k >= 4 && since_.compare(k - 4, 4, "~#~#") == 0) pending_ += reply_;
            }
            moved = true;
        }
        if (!pending_.empty()) {
            for (char c : pending_) serial_line_deliver(uint8_t(c));
            pending_.clear();
            return true;
        }
        if (poll != SerialPoll::rx_count || display_state.text_shown) return moved;
        if (serial_line_waiting() >= 7) return moved;
        if (at_ < size_) {
            const bool held = (turn_++ % 2) == 0;
            set_key_state_byte(bios_edit_keys, held ? edit_ : 0);
            set_key_state_byte(bios_shift_keys, held ? shift_ : 0);
            while (serial_line_waiting() < 7 && at_ < size_) serial_line_deliver(bytes_[at_++]);
            return true;
        }
        if (!esc_pressed_) {
            esc_pressed_ = true;
            set_key_state_byte(bios_edit_keys, 0);
            set_key_state_byte(bios_shift_keys, 0);
            hold_esc_for_polls(1000);
        }
        return moved;
    }
    // Between the program's texts, only a count of the ring with less than a
    // report waiting, in the run, can bring bytes.
    bool settled(SerialPoll poll) const override {
        return pending_.empty() && (poll != SerialPoll::rx_count || display_state.text_shown ||
                                    serial_line_waiting() >= 7 || (at_ >= size_ && esc_pressed_));
    }

  private:
    const char* reply_;
    const uint8_t* bytes_;
    size_t size_;
    size_t at_ = 0;
    uint8_t edit_, shift_;
    uint32_t turn_ = 0;
    std::string since_, pending_;
    bool esc_pressed_ = false;
};

bool tail_is_clear(int page) {
    const uint8_t* tail = frame_buffer.pages[page] + picture_bytes;
    for (uint32_t i = 0; i < page_bytes - picture_bytes; ++i)
        if (tail[i] != 0) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reset_all_state();
    FuzzBytes in{data, size};
    const uint8_t set_up = in.next();
    const uint8_t edit = uint8_t(in.next() & 0x3F);
    const uint8_t shift = uint8_t(in.next() & (key_shift | key_grph | key_ctrl));
    const std::string floor_cut = std::to_string(in.next() % 101);
    const std::string ceiling_cut = std::to_string(in.next() % 101);

    // Every run starts without a settings file, whatever the last one saved.
    const fs::path dir(fuzz_temp_dir());
    fs::remove(dir / "SHADINK.PRM");
    std::string program = (dir / "SHADINK.EXE").string();
    std::vector<std::string> words = {program};
    if (set_up & 0x80) words.insert(words.end(), {floor_cut, ceiling_cut});
    if (set_up & 0x04) words.push_back("/DELTA");
    if (set_up & 0x08) words.push_back("/SEPA");
    if (set_up & 0x10) words.push_back("/SPEED");
    const char* const forced[4] = {nullptr, "/UD", "/SD", "/AP"};
    if (forced[(set_up >> 5) & 3]) words.push_back(forced[(set_up >> 5) & 3]);
    std::vector<std::vector<char>> texts;
    std::vector<char*> argv;
    for (const std::string& w : words)
        texts.emplace_back(w.begin(), w.end()), texts.back().push_back(0);
    for (auto& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);

    std::string printed;
    console_capture(&printed);
    RunLine line(replies[set_up & 3], data + in.at, in.left(), edit, shift);
    serial_attach_line(&line);

    const int status = shadink_main(int(argv.size() - 1), argv.data());
    FUZZ_CHECK(status == 0 || status == 7 || status == 100);
    FUZZ_CHECK(!serial_is_open());
    FUZZ_CHECK(tail_is_clear(0) && tail_is_clear(1));

    serial_attach_line(nullptr);
    console_capture(nullptr);
    return 0;
}
