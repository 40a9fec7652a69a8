#include "platform/serial.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/serial_line.h"
#include "reset_all.h"

namespace {

TEST(SerialRings, ReceiveRingLosesWhatArrivesWhileFullAndKeepsOrderAcrossTheWrap) {
    reset_all_state();
    serial_open(0, 0, 0, 0);
    for (int i = 0; i < 100; ++i) serial_line_deliver(uint8_t(i));
    for (int i = 0; i < 100; ++i) ASSERT_EQ(serial_get_byte(0), i);
    int lost = 0;
    for (int i = 0; i < serial_rx_ring_bytes + 10; ++i)
        if (!serial_line_deliver(uint8_t(i % 251))) ++lost;
    EXPECT_EQ(lost, 10);
    EXPECT_EQ(serial_rx_count(), serial_rx_ring_bytes);
    for (int i = 0; i < serial_rx_ring_bytes; ++i) ASSERT_EQ(serial_get_byte(0), i % 251);
    EXPECT_EQ(serial_get_byte(0), -1);
    EXPECT_EQ(serial_rx_count(), 0);
}

// Bytes a line end hands over together land as if they came one by one: in
// order across the wrap, the rest lost once the ring is full, and the recorder
// told of each with the ring as it stood then.
std::vector<uint16_t> waiting_at_tap;
TEST(SerialRings, BytesThatArriveTogetherLandAsIfOneByOne) {
    reset_all_state();
    serial_open(0, 0, 0, 0);
    waiting_at_tap.clear();
    serial_taps.received = [](uint8_t) { waiting_at_tap.push_back(serial_line_waiting()); };
    std::vector<uint8_t> bytes(serial_rx_ring_bytes + 100);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i % 253);
    EXPECT_EQ(serial_line_deliver(bytes.data(), 50), 50);
    for (int i = 0; i < 30; ++i) ASSERT_EQ(serial_get_byte(0), i % 253);
    EXPECT_EQ(serial_line_deliver(bytes.data() + 50, uint16_t(bytes.size() - 50)),
              serial_rx_ring_bytes - 20);
    ASSERT_EQ(waiting_at_tap.size(), size_t(serial_rx_ring_bytes + 30));
    for (size_t i = 0; i < waiting_at_tap.size(); ++i)
        ASSERT_EQ(waiting_at_tap[i], i < 50 ? i + 1 : i + 1 - 30) << i;
    EXPECT_EQ(serial_line_deliver(bytes.data(), 1), 0);
    for (int i = 30; i < serial_rx_ring_bytes + 30; ++i) ASSERT_EQ(serial_get_byte(0), i % 253);
    EXPECT_EQ(serial_get_byte(0), -1);
    serial_taps = {};
}

// Deliveries of every short size, wherever they fall against the ring's end,
// and back to back, come out in order, nothing between them lost or changed.
TEST(SerialRings, ShortDeliveriesComeOutInOrderWhereverTheyFall) {
    for (uint16_t head : {uint16_t(0), uint16_t(100), uint16_t(serial_rx_ring_bytes - 12),
                          uint16_t(serial_rx_ring_bytes - 7), uint16_t(serial_rx_ring_bytes - 4),
                          uint16_t(serial_rx_ring_bytes - 1)})
        for (uint16_t size = 1; size <= 12; ++size) {
            SCOPED_TRACE(testing::Message() << size << " bytes from " << head);
            reset_all_state();
            serial_open(0, 0, 0, 0);
            for (uint16_t i = 0; i < head; ++i) serial_line_deliver(0);
            for (uint16_t i = 0; i < head; ++i) serial_get_byte(0);
            uint8_t bytes[24];
            for (int i = 0; i < 24; ++i) bytes[i] = uint8_t(0x40 + i);
            ASSERT_EQ(serial_line_deliver(bytes, size), size);
            ASSERT_EQ(serial_line_deliver(bytes + size, size), size);
            for (int i = 0; i < 2 * size; ++i) ASSERT_EQ(serial_get_byte(0), 0x40 + i) << i;
            EXPECT_EQ(serial_get_byte(0), -1);
        }
}

TEST(SerialRings, TextThatDoesNotFitTheTransmitRingIsCut) {
    reset_all_state();
    serial_open(0, 0, 0, 0);
    serial_send_text(0, "abc");
    std::string big(3000, 'z');
    serial_send_text(0, big.c_str());
    EXPECT_EQ(serial_tx_count(), serial_tx_ring_bytes);
    uint8_t first[4];
    ASSERT_EQ(serial_line_peek(first, 4), 4);
    EXPECT_EQ(std::string(first, first + 4), "abcz");
    serial_line_take(2000);
    serial_send_text(0, "0123456789");
    EXPECT_EQ(serial_tx_count(), 58);
}

TEST(SerialRings, OpenEmptiesBothRingsAndOtherPortsDoNothing) {
    reset_all_state();
    serial_open(0, 0, 0, 0);
    serial_line_deliver(1);
    serial_send_text(0, "xyz");
    serial_send_text(1, "xyz");
    EXPECT_EQ(serial_get_byte(1), -1);
    EXPECT_EQ(serial_tx_count(), 3);
    serial_open(0, 7, 0x4C, 0);
    EXPECT_EQ(serial_rx_count(), 0);
    EXPECT_EQ(serial_tx_count(), 0);
}

} // namespace

namespace {

// Writes down the idle waits it is given.
class QuietLine : public SerialLine {
  public:
    std::vector<int> waits;
    void open(uint8_t, uint8_t) override {}
    void close(bool) override {}
    bool service(SerialPoll) override { return false; }
    void idle(int timeout_ms) override { waits.push_back(timeout_ms); }
};

// Polls that find nothing cost about a microsecond each while a bounded wait
// may be counting them; well past the longest one, the waits grow so that a
// program waiting for the pen sleeps.
TEST(SerialRings, EmptyPollsSleepInBatchesAndLongerOnceLongQuiet) {
    reset_all_state();
    QuietLine line;
    serial_attach_line(&line);
    serial_open(0, 0, 0, 0);
    for (int i = 0; i < 65000; ++i) serial_get_byte(0);
    ASSERT_EQ(line.waits.size(), 65u);
    for (int i = 65000; i < 200000; ++i) serial_rx_count();
    ASSERT_EQ(line.waits.size(), 200u);
    for (int ms : line.waits) ASSERT_EQ(ms, 1);
    for (int i = 0; i < 500; ++i) serial_rx_count();
    ASSERT_EQ(line.waits.size(), 210u);
    EXPECT_EQ(line.waits.back(), serial_long_idle_ms);
    serial_send_text(0, "x"); // anything moving starts the count again
    for (int i = 0; i < 999; ++i) serial_get_byte(0);
    EXPECT_EQ(line.waits.size(), 210u);
    serial_get_byte(0);
    EXPECT_EQ(line.waits.back(), 1);
    // A poll that finds a report waiting is no empty poll.
    for (int i = 0; i < 7; ++i) serial_line_deliver(0x80);
    for (int i = 0; i < 5000; ++i) serial_rx_count();
    EXPECT_EQ(line.waits.size(), 211u);
    serial_attach_line(nullptr);
}

} // namespace

namespace {

// Answers every poll but a count poll without its turn, as a line played by
// the program itself may: through settled(), or declared once for its life.
class SettledLine : public SerialLine {
  public:
    explicit SettledLine(bool by_kinds) : by_kinds(by_kinds) {}
    int services = 0;
    void open(uint8_t, uint8_t) override {}
    void close(bool) override {}
    bool service(SerialPoll) override {
        ++services;
        return false;
    }
    void idle(int) override { ++idle_waits; }
    int idle_waits = 0;
    bool settled(SerialPoll poll) const override {
        return !by_kinds && poll != SerialPoll::rx_count;
    }
    uint8_t idle_poll_kinds() const override {
        return by_kinds ? uint8_t(~serial_poll_bit(SerialPoll::rx_count)) : 0;
    }

  private:
    bool by_kinds;
};

// A line end learns that the program looked at the port from the poll count,
// which moves on at every poll of an open port, turn or no turn, and only then.
TEST(SerialRings, EveryPollOfTheOpenPortMovesThePollCountTurnOrNot) {
    for (bool by_kinds : {false, true}) {
        SCOPED_TRACE(by_kinds ? "idle poll kinds" : "settled");
        reset_all_state();
        SettledLine line(by_kinds);
        serial_attach_line(&line);
        const uint32_t closed = serial_line_polls();
        serial_rx_count();
        EXPECT_EQ(serial_line_polls(), closed);
        serial_open(0, 0, 0, 0);
        // A byte waiting is taken with no turn, and the poll found something:
        // the empty polls before it no longer count towards an idle wait.
        for (int i = 0; i < 999; ++i) ASSERT_EQ(serial_get_byte(0), -1);
        const uint32_t before_byte = serial_line_polls();
        serial_line_deliver(0x5A);
        EXPECT_EQ(serial_get_byte(0), 0x5A);
        EXPECT_EQ(serial_line_polls() - before_byte, 1u);
        for (int i = 0; i < 999; ++i) ASSERT_EQ(serial_get_byte(0), -1);
        EXPECT_EQ(line.idle_waits, 0);
        EXPECT_EQ(serial_get_byte(0), -1);
        EXPECT_EQ(line.idle_waits, 1);
        EXPECT_EQ(line.services, 0);
        struct Poll {
            void (*poll)();
            uint32_t polls; // how far the count moves
            int turns;      // the line's turns it is given
        } polls[] = {
            {[] { serial_rx_count(); }, 1, 1},
            {[] { serial_get_byte(0); }, 1, 0},
            {[] { serial_tx_count(); }, 1, 0},
            {[] { serial_send_text(0, "x"); }, 1, 1}, // something queued: the line's turn
            {[] { serial_get_byte(0); }, 1, 1},
            {[] { serial_get_byte(1); }, 0, 0}, // another port is no poll of this one
        };
        for (const Poll& p : polls) {
            const uint32_t before = serial_line_polls();
            const int services = line.services;
            p.poll();
            EXPECT_EQ(serial_line_polls() - before, p.polls);
            EXPECT_EQ(line.services - services, p.turns);
        }
        serial_attach_line(nullptr);
    }
}

int polls_tapped;

// The port opened on `line` with the ring's head moved on by wrap_at bytes,
// so that what a case delivers next can run across the ring's end.
void open_port_at(SettledLine& line, uint16_t wrap_at) {
    serial_attach_line(&line);
    serial_open(0, 0, 0, 0);
    for (uint16_t i = 0; i < wrap_at; ++i) serial_line_deliver(0);
    for (uint16_t i = 0; i < wrap_at; ++i) serial_get_byte(0);
}

// What else a poll must leave as it was: a text queued to send, a tap
// watching the polls.
void add_onlookers(bool queued, bool tapped) {
    if (queued) serial_send_text(0, "x");
    polls_tapped = 0;
    if (tapped) serial_taps.polled = [](SerialPoll) { ++polls_tapped; };
}

// What polls did, counted from the line's state when they began.
struct PollsDone {
    uint32_t polls;
    int services, tapped;
    uint16_t waiting;
    bool operator==(const PollsDone&) const = default;
};
struct PollsBegun {
    uint32_t polls = serial_line_polls();
    int services;
    explicit PollsBegun(const SettledLine& line) : services(line.services) {}
    PollsDone done(const SettledLine& line) const {
        return {serial_line_polls() - polls, line.services - services, polls_tapped,
                serial_line_waiting()};
    }
};

// Polls of several bytes together leave everything as the same polls one by
// one: what they return, the poll count, the line's turns, the taps, the
// empty-poll count and the ring, with all the bytes waiting or fewer, with a
// text queued to send, with a tap watching, across the ring's end.
TEST(SerialRings, BytesPolledTogetherAreThatManyPollsOfOne) {
    struct Case {
        const char* name;
        uint16_t waiting, count, wrap_at; // wrap_at: the ring's head before (0: start)
        bool queued, tapped, by_kinds;
    } cases[] = {
        {"all waiting", 10, 6, 0, false, false, true},
        {"all waiting, none left", 6, 6, 0, false, false, true},
        {"across the end", 6, 6, serial_rx_ring_bytes - 3, false, false, true},
        {"up to the end", 6, 6, serial_rx_ring_bytes - 6, false, false, true},
        {"one short of the end", 7, 6, serial_rx_ring_bytes - 7, false, false, true},
        {"fewer waiting", 4, 6, 0, false, false, true},
        {"a text queued", 10, 6, 0, true, false, true},
        {"a tap watching", 10, 6, 0, false, true, true},
        {"a line that takes its turns", 10, 6, 0, false, false, false},
    };
    struct Outcome {
        std::vector<int> bytes;
        PollsDone done;
        int idle_waits;
        std::vector<int> rest;
        bool operator==(const Outcome&) const = default;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcome[2];
        for (int together = 0; together < 2; ++together) {
            reset_all_state();
            SettledLine line(c.by_kinds);
            open_port_at(line, c.wrap_at);
            for (int i = 0; i < 500; ++i) serial_get_byte(0); // empty polls so far
            for (uint16_t i = 0; i < c.waiting; ++i) serial_line_deliver(uint8_t(0x80 + i));
            add_onlookers(c.queued, c.tapped);
            const PollsBegun begun(line);
            uint8_t got[16];
            if (together) {
                serial_get_bytes(0, got, c.count);
            } else {
                for (uint16_t i = 0; i < c.count; ++i) got[i] = uint8_t(serial_get_byte(0));
            }
            Outcome& o = outcome[together];
            o.bytes.assign(got, got + c.count);
            o.done = begun.done(line);
            serial_taps = {};
            // The empty-poll count as it stands: the idle wait comes as soon.
            for (int i = 0; i < 1000 && line.idle_waits == 0; ++i)
                o.rest.push_back(serial_get_byte(0));
            o.idle_waits = line.idle_waits;
            serial_attach_line(nullptr);
        }
        EXPECT_TRUE(outcome[0] == outcome[1]);
        EXPECT_EQ(outcome[1].done.polls, c.count);
        // The bytes in the order they came, then the empty ring's FFh.
        for (uint16_t i = 0; i < c.count; ++i)
            EXPECT_EQ(outcome[1].bytes[i], i < c.waiting ? 0x80 + i : 0xFF) << i;
    }
}

} // namespace

namespace {

// A report's led polls leave everything as the polls one by one do: the
// first, and the rest only after a first byte with the marker bit; with the
// report waiting, out of step, with fewer bytes or none, with a text queued,
// a tap watching, a line that takes its turns, across the ring's end.
TEST(SerialRings, LedBytesAreTheFirstPollAndTheRestOnlyAfterAMarker) {
    struct Case {
        const char* name;
        uint16_t waiting, wrap_at;
        uint8_t first; // the first byte waiting
        bool queued, tapped, by_kinds;
    } cases[] = {
        {"a report", 7, 0, 0xC0, false, false, true},
        {"more than a report", 12, 0, 0x80, false, false, true},
        {"out of step", 7, 0, 0x40, false, false, true},
        {"fewer waiting", 5, 0, 0xC0, false, false, true},
        {"none waiting", 0, 0, 0xC0, false, false, true},
        {"across the end", 7, serial_rx_ring_bytes - 3, 0xC0, false, false, true},
        {"a text queued", 7, 0, 0xC0, true, false, true},
        {"a tap watching", 7, 0, 0xC0, false, true, true},
        {"a line that takes its turns", 7, 0, 0xC0, false, false, false},
    };
    struct Outcome {
        bool all;
        std::vector<int> bytes;
        PollsDone done;
        bool operator==(const Outcome&) const = default;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcome[2];
        for (int led = 0; led < 2; ++led) {
            reset_all_state();
            SettledLine line(c.by_kinds);
            open_port_at(line, c.wrap_at);
            for (uint16_t i = 0; i < c.waiting; ++i)
                serial_line_deliver(i == 0 ? c.first : uint8_t(i));
            add_onlookers(c.queued, c.tapped);
            const PollsBegun begun(line);
            uint8_t got[7] = {};
            Outcome& o = outcome[led];
            if (led) {
                o.all = serial_get_led_bytes(0, got, 7, 0x80);
            } else {
                const int16_t first = serial_get_byte(0);
                o.all = first >= 0 && (first & 0x80);
                got[0] = uint8_t(first);
                if (o.all)
                    for (int i = 1; i < 7; ++i) got[i] = uint8_t(serial_get_byte(0));
            }
            o.bytes.assign(got, got + (o.all ? 7 : 0));
            o.done = begun.done(line);
            serial_taps = {};
            serial_attach_line(nullptr);
        }
        EXPECT_TRUE(outcome[0] == outcome[1]);
        EXPECT_EQ(outcome[1].done.polls, outcome[1].all ? 7u : 1u);
    }
}

} // namespace
