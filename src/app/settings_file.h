// The 93-byte settings file beside the program.
#pragma once
#include <cstdint>

constexpr uint16_t settings_file_bytes = 93;

// Non-zero when the file's 47 bytes replaced the tablet's restore command; it is
// written back as it was read and never set by the program itself.
extern uint8_t restore_from_file;

// path: the program's own path; its last three characters become "PRM", in
// place, and the same text names the file when it is saved.
void load_settings(char* path);
// False when the file could not be written; the previous file is then as it was.
bool save_settings();

// Forgets the file's name and flag (tests).
void reset_settings_file();
