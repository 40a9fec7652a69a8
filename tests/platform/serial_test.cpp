#include "platform/serial.h"

#include <gtest/gtest.h>

#include <string>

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
