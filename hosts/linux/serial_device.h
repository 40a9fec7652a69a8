// A real serial tablet on a Linux device, driven with termios in raw mode.
#pragma once
#include <string>
#include <termios.h>

#include "platform/serial_line.h"

class SerialDevice : public SerialLine {
  public:
    ~SerialDevice() override;
    // Opens the device and notes its settings: 0, or 69 with the line in error.
    int attach(const std::string& path, std::string& error);
    // Puts the noted settings back and closes the device.
    void detach();

    void open(uint8_t speed_index, uint8_t mode) override;
    void close(bool hang_up) override;
    bool service(SerialPoll poll) override;
    void idle(int timeout_ms) override;

    bool failed() const { return gone; }
    int descriptor() const { return fd; }

  private:
    void lost();
    void restore();

    int fd = -1;
    termios noted = {};
    bool in_use = false; // between open and close: settings are ours
    bool gone = false;   // the device failed or vanished: nothing moves any more
};

// The termios rate for speed index n: 75 x 2^n baud, n capped at 9 (38400).
speed_t serial_speed_for_index(uint8_t index);
// The character size, parity and stop bits an 8251 mode byte asks for, into cflag.
tcflag_t serial_format_for_mode(uint8_t mode, tcflag_t cflag);
