// Any text as an evemu recording of a pen tablet: it is either read whole or
// refused naming the file and a reason, and what it plays keeps the pen on the
// picture, its pressure in the model's range and on the paper only.
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_support.h"
#include "linux/evdev_pen.h"
#include "tablet/tablet_units.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reset_all_state();
    const std::string path = (fs::path(fuzz_temp_dir()) / "fuzz.evemu").string();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    EvemuRecording recording;
    std::string error;
    int status = recording.open(path, error);
    if (status != 0) {
        FUZZ_CHECK(status == 64);
        FUZZ_CHECK(error.rfind("shadink: " + path + ":", 0) == 0);
        FUZZ_CHECK(error.find('\n') == std::string::npos);
        return 0;
    }
    const EvdevDevice& device = recording.device();
    FUZZ_CHECK(device.x.present && device.x.minimum < device.x.maximum);
    FUZZ_CHECK(device.y.present && device.y.minimum < device.y.maximum);
    FUZZ_CHECK(!device.pressure.present || device.pressure.minimum < device.pressure.maximum);

    const int16_t top = 246;
    EvdevPenDecoder decoder(device, top);
    EvdevEvent e;
    while (recording.next(e)) {
        if (!decoder.event(e)) continue;
        const VirtualPenState& pen = decoder.pen();
        FUZZ_CHECK(pen.pressure >= 0 && pen.pressure <= top);
        FUZZ_CHECK(pen.pressure == 0 || pen.tip);
        FUZZ_CHECK(!pen.tip || pen.in_proximity);
        FUZZ_CHECK(!pen.side || pen.in_proximity);
        if (pen.in_proximity) {
            int32_t fx = tablet_x_to_fifths(pen.tablet_x), fy = tablet_y_to_fifths(pen.tablet_y);
            FUZZ_CHECK(fx >= 0 && fx < 640 * 5 && fy >= 0 && fy < 400 * 5);
            FUZZ_CHECK(fifths_to_tablet_x(fx) == pen.tablet_x);
            FUZZ_CHECK(fifths_to_tablet_y(fy) == pen.tablet_y);
        }
    }
    return 0;
}
