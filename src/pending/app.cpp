// Stand-ins until the settings file lands; its owner deletes this file.
#include "app/settings_file.h"

void load_settings(char*) {}
bool save_settings() { return true; }
#include "platform/linux/png_io.h"
bool write_gray_png(const std::string&, const uint8_t*, int, int, std::string&) { return false; }
bool read_gray_png(const std::string&, std::vector<uint8_t>&, int&, int&, std::string&) {
    return false;
}
