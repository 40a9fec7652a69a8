// Stand-ins until the settings file lands; its owner deletes this file.
#include "app/settings_file.h"

void load_settings(char*) {}
bool save_settings() { return true; }
