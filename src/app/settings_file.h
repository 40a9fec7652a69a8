// The 93-byte settings file beside the program.
#pragma once

// path: the program's own path; its last three characters become "PRM".
void load_settings(char* path);
bool save_settings(); // false when the file could not be written
