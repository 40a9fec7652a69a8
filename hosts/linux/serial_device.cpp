#include "linux/serial_device.h"

#include "shared/safe_text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include "platform/host_hooks.h"

speed_t serial_speed_for_index(uint8_t index) {
    static const speed_t speeds[] = {B75,   B150,  B300,  B600,   B1200,
                                     B2400, B4800, B9600, B19200, B38400};
    return speeds[index > 9 ? 9 : index];
}

// 8251 mode byte: bits 2-3 character length 5..8, bit 4 parity on, bit 5 even,
// bits 6-7 stop bits (01 one, 10 one and a half, 11 two).
tcflag_t serial_format_for_mode(uint8_t mode, tcflag_t cflag) {
    static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CSTOPB);
    cflag |= sizes[(mode >> 2) & 3];
    if (mode & 0x10) cflag |= PARENB | ((mode & 0x20) ? 0 : PARODD);
    if ((mode >> 6) >= 2) cflag |= CSTOPB;
    return cflag;
}

SerialDevice::~SerialDevice() {
    detach();
}

int SerialDevice::attach(const std::string& path, std::string& error) {
    fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "shadink: " + safe_excerpt(path, 160) + ": " + std::strerror(errno);
        return 69;
    }
    if (tcgetattr(fd, &noted) != 0) {
        error = "shadink: " + safe_excerpt(path, 160) + ": not a serial device (" +
                std::strerror(errno) + ")";
        ::close(fd);
        fd = -1;
        return 69;
    }
    return 0;
}

void SerialDevice::detach() {
    if (fd < 0) return;
    if (in_use) restore();
    ::close(fd);
    fd = -1;
}

void SerialDevice::restore() {
    in_use = false;
    if (!gone) tcsetattr(fd, TCSADRAIN, &noted);
}

void SerialDevice::lost() {
    gone = true;
}

// Raw mode: no echo, no line editing, no translation, no flow control. Index 0
// and mode 0 keep the rate and format the device had.
void SerialDevice::open(uint8_t speed_index, uint8_t mode) {
    if (fd < 0 || gone) return;
    termios t = noted;
    t.c_iflag &=
        ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    t.c_oflag &= ~tcflag_t(OPOST);
    t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~tcflag_t(CRTSCTS);
    t.c_cflag |= CREAD | CLOCAL;
    if (mode != 0) t.c_cflag = serial_format_for_mode(mode, t.c_cflag);
    if (speed_index != 0) {
        cfsetispeed(&t, serial_speed_for_index(speed_index));
        cfsetospeed(&t, serial_speed_for_index(speed_index));
    }
    // With VMIN 1 a read of an empty line says EAGAIN, and end of file means
    // the line was hung up.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSADRAIN, &t) != 0 && errno != EINTR) {
        if (errno == EIO || errno == ENXIO || errno == ENODEV) lost();
    }
    // Bytes that came before the driver was installed are not received.
    tcflush(fd, TCIFLUSH);
    in_use = true;
    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd, TIOCMBIS, &lines); // a line without modem control (a pty) refuses: no matter
}

void SerialDevice::close(bool hang_up) {
    if (fd < 0 || !in_use) return;
    if (hang_up && !gone) {
        // What is still on its way goes out at the line's speed first.
        tcdrain(fd);
        int lines = TIOCM_DTR | TIOCM_RTS;
        ioctl(fd, TIOCMBIC, &lines);
    }
    restore();
}

bool SerialDevice::service(SerialPoll) {
    if (fd < 0 || !in_use) return false;
    bool moved = false;
    uint8_t bytes[512];
    while (uint16_t n = serial_line_peek(bytes, sizeof bytes)) {
        if (gone) {
            serial_line_take(n); // a vanished device swallows what is sent
            moved = true;
            break;
        }
        ssize_t written = ::write(fd, bytes, n);
        if (written > 0) {
            serial_line_take(uint16_t(written));
            moved = true;
            if (written < n) break;
        } else {
            if (written < 0 && (errno == EAGAIN || errno == EINTR)) break;
            lost();
        }
    }
    for (int reads = 0; !gone && reads < 16; ++reads) {
        ssize_t got = ::read(fd, bytes, sizeof bytes);
        if (got > 0) {
            // Bytes that come while the receive ring is full are lost.
            for (ssize_t i = 0; i < got; ++i) serial_line_deliver(bytes[i]);
            moved = true;
            if (size_t(got) < sizeof bytes) break;
        } else if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
            break;
        } else {
            lost(); // end of file or an error: the device is gone
        }
    }
    return moved;
}

// Sleeps until the device has something or can take more, or the time is up;
// with a window open the window waits instead, so it keeps showing the picture.
void SerialDevice::idle(int timeout_ms) {
    // The long wait is the one no count bounds: it lasts until a byte comes
    // (the window also watches the device meanwhile) or a signal.
    const bool unbounded = timeout_ms >= serial_long_idle_ms;
    if (host_hooks.wait_for_input) {
        host_hooks.wait_for_input(unbounded && fd >= 0 && !gone ? -1 : timeout_ms);
        return;
    }
    if (fd < 0 || gone || !in_use) {
        timespec pause = {0, long(timeout_ms) * 1000000L};
        nanosleep(&pause, nullptr);
        return;
    }
    pollfd p = {fd, POLLIN, 0};
    uint8_t probe;
    if (serial_line_peek(&probe, 1)) p.events |= POLLOUT;
    if (::poll(&p, 1, unbounded ? -1 : timeout_ms) > 0 &&
        (p.revents & (POLLERR | POLLHUP | POLLNVAL)) && !(p.revents & POLLIN))
        lost();
}
