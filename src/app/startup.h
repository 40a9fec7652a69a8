// The program's entry and exit: banner, command line, working memory, tablet,
// settings, the run, and the shutdown that puts tablet and display back.
#pragma once
#include <cstdint>

// argv[0] is the program's own path; the result is the exit status.
int shadink_main(int argc, char** argv);

// A number argument: true with the value (1 or more, or 0 for the text "0"
// exactly), false for none. Values too large for 16 bits stay large.
bool parse_number(const char* text, int32_t& value);

// Reads the arguments after argv[0] into the settings record; false when one is
// refused (the caller prints the usage).
bool read_command_line(int argc, char** argv);

// Why an argument is refused.
enum class ArgumentFault : uint8_t {
    none,
    not_understood, // neither a switch nor a number
    out_of_range,   // a number above 100
    third_number,   // a number after the two pressure cuts
};
struct ArgumentRefusal {
    int16_t index; // of the refused argument in argv; 0 when none is
    ArgumentFault fault;
};
// Reads the arguments as read_command_line does, into no record: the first one
// it would refuse, and why, so that a host can name it.
ArgumentRefusal check_command_line(int argc, char** argv);

// Puts the panel in the middle of the canvas.
void centre_panel();

// The display set-up that each identification attempt runs while the reply
// comes: gray mode, the fade-in, the large hourglass, and the dither matrix of
// the current pattern built through the pattern pop-up's silent form.
void display_setup_for_attempt();
