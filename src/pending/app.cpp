// Stand-ins until the settings file lands; its owner deletes this file.
#include "app/settings_file.h"

void load_settings(char*) {}
bool save_settings() { return true; }
#include "platform/console.h"
#include "platform/dos_memory.h"
#include "platform/linux/png_io.h"
#include <cstdio>
#include <cstdlib>
void* program_memory_request(uint16_t bytes) { return std::calloc(1, bytes); }
void* dos_block_request(uint16_t paragraphs) { return std::calloc(16, paragraphs); }
void dos_block_release(void* block) { std::free(block); }
void reset_dos_memory(uint32_t) {}
void console_write_line(const char* sjis) { std::printf("%s\n", sjis); }
bool write_gray_png(const std::string&, const uint8_t*, int, int, std::string&) { return false; }
bool read_gray_png(const std::string&, std::vector<uint8_t>&, int&, int&, std::string&) {
    return false;
}
