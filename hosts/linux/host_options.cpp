/*
 * Turns the command line into a HostOptions and a list of arguments left for the system.
 * parse_host_options looks a name up in option_names, settles where its value stands and hands
 * both to take_value, which checks the text and stores it. A failure travels back as a nonzero
 * status with its line in error. The pressure options leave no trace in HostOptions: they go
 * straight to the pressure curve's setters. resolve_host_defaults comes after parsing, since it
 * fills only those paths that are still empty.
 */
#include "linux/host_options.h"

#include <cstring>

#include "linux/host_paths.h"
#include "shared/pressure_curve.h"
#include "shared/safe_text.h"

// Defaults and limits are repeated here as plain text: 655360 and 32 from HostOptions, 1..16 from
// take_value, the two paths from resolve_host_defaults. A change there needs the same change here.
const char host_help_text[] =
    "Usage: shadink [HOST OPTIONS] [nnn1 [nnn2]] [/SPEED] [/SEPA] [/DELTA] [/SD|/UD|/AP]\n"
    "Pressure-sensitive grayscale painting with a pen tablet.\n"
    "\n"
    "Host options:\n"
    "  --tablet=DEVICE           a real serial tablet, e.g. /dev/ttyUSB0\n"
    "  --tablet=evdev:PATH       a pen tablet's input device (/dev/input/eventN), or an\n"
    "                            evemu-record recording of one\n"
    "  --tablet=virtual[:MODEL]  the built-in virtual tablet (default virtual:ud);\n"
    "                            MODEL ud, sd, artpad, silent, foreign or slow\n"
    "  --display=window|none     an SDL2 window (default) or no display\n"
    "  --pen-script=FILE         play FILE (- for standard input) as pen and keys\n"
    "  --record=FILE             write the run's pen reports and keys as a pen script\n"
    "  --vram=FILE               the graphics memory file\n"
    "                            (default $XDG_DATA_HOME/shadink/graphics.vram)\n"
    "  --settings-dir=DIR        where SHADINK.PRM is kept\n"
    "                            (default $XDG_CONFIG_HOME/shadink)\n"
    "  --dos-memory=BYTES        conventional memory the program may obtain (655360)\n"
    "  --history=MB              room for undo steps, kept in <vram>.history (32;\n"
    "                            0 turns undo off)\n"
    "  --scale=N                 window scale 1..16 (default: fits the screen)\n"
    "  --fullscreen              start full screen (F11 switches)\n"
    "  --aspect=1:1|4:3          square pixels (default), or the 400-line monitor's\n"
    "                            4:3 picture (pixels 1.2 times as tall as wide)\n"
    "  --pressure-curve=CURVE    a pen's or a touch's own pressure through CURVE:\n"
    "                            linear (default), soft, firm, or points such as\n"
    "                            0:0,0.25:0.5,1:1 (x rising, y never falling)\n"
    "  --pressure-minimum=SHARE  below this share of the full press (0..1) the tip\n"
    "                            does not touch (default 0)\n"
    "  --help, --version         this text, the version\n"
    "  --                        every argument after it goes to the program\n"
    "\n"
    "Program arguments:\n"
    "  nnn1, nnn2                lowest and highest pressure cut, 0..100 (4 and 0)\n"
    "  /SPEED /SEPA /DELTA       speed before quality, separate pens, relative mode\n"
    "  /SD /UD /AP               force the SD-510C, UD-0608R or ArtPad set-up\n";

namespace {

// A flag refuses "=" after its name; a value option takes the text after "=" or else the whole
// next argument.
enum class Kind { flag, value };

struct OptionName {
    const char* name;
    Kind kind;
};

// The order is free, as an exact name wins wherever it stands. A new value option also needs a
// branch in take_value, and a new flag a line in parse_host_options, or it is accepted without
// effect. A new name can also make a short form ambiguous that worked until then.
constexpr OptionName option_names[] = {
    {"tablet", Kind::value},
    {"display", Kind::value},
    {"pen-script", Kind::value},
    {"record", Kind::value},
    {"vram", Kind::value},
    {"settings-dir", Kind::value},
    {"dos-memory", Kind::value},
    {"scale", Kind::value},
    {"help", Kind::flag},
    {"fullscreen", Kind::flag},
    {"aspect", Kind::value},
    {"version", Kind::flag},
    {"pressure-curve", Kind::value},
    {"pressure-minimum", Kind::value},
    {"history", Kind::value},
};

// A decimal number without sign or junk, at most max.
bool read_unsigned(const std::string& text, uint64_t max, uint64_t& value) {
    // Twelve digits stay below 10^12, so v cannot overflow and the range test can wait until the
    // whole text is read. Leading zeros count towards the twelve. value is written only on
    // success.
    if (text.empty() || text.size() > 12) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint64_t(c - '0');
    }
    if (v > max) return false;
    value = v;
    return true;
}

// Hands back the status so that a caller can report and leave in one statement. thing may hold
// text the user typed, so it passes through safe_excerpt; reason is added as it stands.
int fail(std::string& error, const std::string& thing, const std::string& reason) {
    error = "shadink: " + safe_excerpt(thing) + ": " + reason;
    return 64;
}

// Compares whole names, so the caller must already have replaced a short form by the name in
// option_names. For the options kept in o, a repeated one overwrites the earlier value.
int take_value(HostOptions& o, const std::string& name, const std::string& value,
               std::string& error) {
    std::string thing = "--" + name + "=" + value;
    // Both "--vram=" and an empty next argument end here, so "" in a field keeps its meaning of
    // "not given".
    if (value.empty()) return fail(error, "--" + name, "needs a value");
    if (name == "tablet") {
        o.tablet = value;
    } else if (name == "display") {
        if (value == "window") {
            o.window = true;
        } else if (value == "none") {
            o.window = false;
        } else {
            return fail(error, thing, "must be window or none");
        }
    } else if (name == "pen-script") {
        o.pen_script = value;
    } else if (name == "record") {
        o.record = value;
    } else if (name == "vram") {
        o.vram = value;
    } else if (name == "settings-dir") {
        o.settings_dir = value;
    } else if (name == "dos-memory") {
        uint64_t bytes = 0;
        // The limit is the largest uint32_t, so the cast below loses nothing.
        if (!read_unsigned(value, 0xFFFFFFFFu, bytes)) {
            return fail(error, thing, "must be a number of bytes, 0 to 4294967295");
        }
        o.dos_memory = uint32_t(bytes);
    } else if (name == "history") {
        uint64_t megabytes = 0;
        // The 2048 in the message is max_history_mb written out; the two must change together.
        if (!read_unsigned(value, max_history_mb, megabytes)) {
            return fail(error, thing, "must be a number of megabytes, 0 to 2048");
        }
        o.history_mb = uint32_t(megabytes);
    } else if (name == "scale") {
        uint64_t scale = 0;
        // read_unsigned lets 0 through, but a scale of 0 means "fits the screen" in HostOptions,
        // so only leaving the option out selects that.
        if (!read_unsigned(value, 16, scale) || scale == 0) {
            return fail(error, thing, "must be a whole number from 1 to 16");
        }
        o.scale = int(scale);
    } else if (name == "aspect") {
        if (value == "1:1") {
            o.tall_pixels = false;
        } else if (value == "4:3") {
            o.tall_pixels = true;
        } else {
            return fail(error, thing, "must be 1:1 or 4:3");
        }
    } else if (name == "pressure-curve" || name == "pressure-minimum") {
        // Sampled into its table here, once, before any pen is read.
        std::string reason;
        bool ok = name == "pressure-curve" ? set_pressure_curve(value, reason)
                                           : set_pressure_minimum(value, reason);
        if (!ok) return fail(error, thing, reason);
    }
    return 0;
}

} // namespace

// Stops at the first bad argument with the earlier ones already stored, so o is complete only when
// 0 comes back. "--sc 3 /SD -- --x" sets scale to 3 and passes on /SD and --x. core_args holds
// argv's own pointers, so those strings must outlive it.
int parse_host_options(int argc, char** argv, HostOptions& o, std::string& error) {
    bool host_options_end = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // An argument with a single dash goes to the system too.
        if (host_options_end || std::strncmp(arg, "--", 2) != 0) {
            o.core_args.push_back(argv[i]);
            continue;
        }
        // The first lone "--" is dropped; a second one is passed on like any other argument.
        if (arg[2] == 0) {
            host_options_end = true;
            continue;
        }
        std::string body(arg + 2);
        // Only the first "=" splits, so "--vram=a=b" names the file a=b. Without one, eq is npos
        // and substr takes the whole body.
        size_t eq = body.find('=');
        std::string name = body.substr(0, eq);
        // As with getopt_long, a name may be cut short while it stays unambiguous.
        const OptionName* found = nullptr;
        // "--pressure" fits two names and is refused as ambiguous, while "--pressure-c" fits one.
        // An exact match sets the count back to 1, whatever prefixes were met before it.
        int prefix_matches = 0;
        for (const OptionName& candidate : option_names) {
            if (name == candidate.name) {
                found = &candidate;
                prefix_matches = 1;
                break;
            }
            // The name in "--=x" is empty and would be a prefix of every entry; this test makes it
            // an unknown option instead of an ambiguous one.
            if (!name.empty() && std::strncmp(candidate.name, name.c_str(), name.size()) == 0) {
                found = &candidate;
                ++prefix_matches;
            }
        }
        if (prefix_matches > 1) {
            return fail(error, "--" + name, "ambiguous option (see shadink --help)");
        }
        if (!found) return fail(error, "--" + name, "unknown option (see shadink --help)");
        // From here on the full name is used, both in the comparisons and in the messages.
        name = found->name;
        if (found->kind == Kind::flag) {
            // Tests for the "=" itself, so "--help=" is refused as well.
            if (eq != std::string::npos) return fail(error, "--" + name, "takes no value");
            if (name == "help") o.help = true;
            if (name == "version") o.version = true;
            if (name == "fullscreen") o.fullscreen = true;
            continue;
        }
        std::string value;
        if (eq != std::string::npos) {
            value = body.substr(eq + 1);
        } else if (i + 1 < argc) {
            // The next argument is taken whatever it looks like: "--vram --help" names a file
            // called --help. Advancing i keeps the loop from reading it again as an argument of
            // its own.
            value = argv[++i];
        } else {
            return fail(error, "--" + name, "needs a value");
        }
        if (int status = take_value(o, name, value, error)) return status;
    }
    return 0;
}

// Only puts names together and makes nothing on disk. With HOME=/home/u and no XDG variables, vram
// becomes /home/u/.local/share/shadink/graphics.vram. An empty base means that no absolute path
// was found.
int resolve_host_defaults(HostOptions& o, std::string& error) {
    if (o.vram.empty()) {
        std::string base = xdg_data_home();
        if (base.empty()) {
            error = "shadink: --vram: no default without HOME or XDG_DATA_HOME; give --vram=FILE";
            return 69;
        }
        o.vram = base + "/shadink/graphics.vram";
    }
    if (o.settings_dir.empty()) {
        std::string base = xdg_config_home();
        if (base.empty()) {
            error = "shadink: --settings-dir: no default without HOME or XDG_CONFIG_HOME; give "
                    "--settings-dir=DIR";
            return 69;
        }
        o.settings_dir = base + "/shadink";
    }
    return 0;
}
