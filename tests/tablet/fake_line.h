// A line end for tests: it writes down every byte the program sends and every
// open and close, and answers the identification query with a reply chosen
// for each opening of the port.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "platform/serial_line.h"

class FakeLine : public SerialLine {
  public:
    std::string transcript;           // bytes sent, with <open I MM>, <close>, <hangup>
    std::vector<std::string> replies; // reply to the query, by opening (0 first)
    std::string pending;              // bytes still to arrive, one per poll
    int opens = 0;

    void open(uint8_t speed_index, uint8_t mode) override {
        char text[32];
        std::snprintf(text, sizeof text, "<open %u %02X>", speed_index, mode);
        transcript += text;
        since_open.clear();
        ++opens;
    }
    void close(bool hang_up) override { transcript += hang_up ? "<hangup>" : "<close>"; }
    bool service(SerialPoll) override {
        bool moved = false;
        uint8_t bytes[64];
        uint16_t n;
        while ((n = serial_line_peek(bytes, sizeof bytes)) > 0) {
            serial_line_take(n);
            for (uint16_t i = 0; i < n; ++i) {
                transcript += char(bytes[i]);
                since_open += char(bytes[i]);
                if (since_open.size() >= 4 &&
                    since_open.compare(since_open.size() - 4, 4, "~#~#") == 0 &&
                    size_t(opens - 1) < replies.size())
                    pending += replies[size_t(opens - 1)];
            }
            moved = true;
        }
        if (!pending.empty()) {
            serial_line_deliver(uint8_t(pending[0]));
            pending.erase(0, 1);
            moved = true;
        }
        return moved;
    }
    void idle(int) override { ++idle_waits; }

    int idle_waits = 0;

  private:
    std::string since_open;
};
