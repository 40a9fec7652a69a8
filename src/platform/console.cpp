/*
 * Sends each line to the capture string while one is set, otherwise to the host's terminal output.
 */
#include "platform/console.h"

namespace {
std::string* capture_sink;
}

void console_write_line(const char* sjis) {
    if (capture_sink) {
        capture_sink->append(sjis);
        capture_sink->push_back('\n');
        return;
    }
    console_host_write_line(sjis);
}

void console_capture(std::string* sink) {
    capture_sink = sink;
}

void reset_console() {
    capture_sink = nullptr;
}
