/*
 * Checks, from tables of values and with no port opened, how a speed index becomes a termios speed
 * and how a mode byte becomes character-format flags.
 */
#include "linux/serial_device.h"

#include <gtest/gtest.h>

namespace {

TEST(SerialDevice, SpeedIndexIs75TimesTwoToTheNCappedAt38400) {
    // Index 9 is 75 * 512 = 38400; index 10 would be 76800, so the last entry repeats the cap.
    const speed_t want[] = {B75,   B150,  B300,   B600,   B1200, B2400,
                            B4800, B9600, B19200, B38400, B38400};
    for (uint8_t n = 0; n <= 10; ++n) {
        SCOPED_TRACE(int(n));
        EXPECT_EQ(serial_speed_for_index(n), want[n]);
    }
    EXPECT_EQ(serial_speed_for_index(255), speed_t(B38400));
}

TEST(SerialDevice, ModeByteGivesTheCharacterFormat) {
    struct ModeCase {
        uint8_t mode;
        tcflag_t want;
    } cases[] = {
        {0x4C, CS8},                            // 8N1
        {0x4E, CS8},                            // the same with the x16 clock bits
        {0x7E, CS8 | PARENB},                   // 8E1
        {0xDA, CS7 | PARENB | PARODD | CSTOPB}, // 7O2
        {0x88, CS7 | CSTOPB},                   // 7N1.5: two stop bits is the nearest
        {0x40, CS5},
    };
    // Flags outside the character format, which must come through unchanged.
    const tcflag_t other = CREAD | CLOCAL | HUPCL;
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(int(c.mode));
        // Starts with every parity and stop flag set and a size no case wants, so a format bit
        // left uncleared fails the comparison.
        EXPECT_EQ(serial_format_for_mode(c.mode, other | CS6 | PARENB | PARODD | CSTOPB),
                  other | c.want);
    }
}

} // namespace
