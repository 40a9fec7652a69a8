// The host's own options: GNU long options taken out of the command line before
// the system sees the rest.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t max_history_mb = 2048;

struct HostOptions {
    std::string tablet;     // "" the virtual UD-0608R
    bool window = true;     // --display=window (true) or none
    std::string pen_script; // "-" standard input
    std::string record;
    std::string vram;         // "" the XDG default
    std::string settings_dir; // "" the XDG default
    uint32_t dos_memory = 655360;
    uint32_t history_mb = 32;       // room for undo steps; 0 keeps no history
    bool history_in_memory = false; // a replay's own: kept in memory, no file
    int scale = 0;                  // 0 fits the screen
    bool fullscreen = false;
    bool tall_pixels = false; // --aspect=4:3: the 400-line monitor's pixels, 1.2 times as tall
    bool help = false;
    bool version = false;
    std::vector<char*> core_args; // in their order, for the system
};

// 0, or 64 with one line "shadink: ..." in error. Every argument that starts
// with "--" is a host option, up to a lone "--" after which all go to the system.
int parse_host_options(int argc, char** argv, HostOptions& options, std::string& error);
// Fills the XDG defaults: 0, or 69 with the line in error.
int resolve_host_defaults(HostOptions& options, std::string& error);

extern const char host_help_text[];
