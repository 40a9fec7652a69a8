/*
 * Words the one-line message for a refused command-line argument: its position, a safe_excerpt of
 * its text and what was expected instead.
 */
#include "shared/argument_text.h"

#include "shared/safe_text.h"

namespace {

const char* expected_text(ArgumentFault fault) {
    switch (fault) {
    case ArgumentFault::out_of_range:
        return "a pressure cut is a number 0..100";
    case ArgumentFault::third_number:
        return "only two pressure cuts (nnn1 nnn2) are taken";
    default:
        return "expected a pressure cut 0..100 or one of /SPEED /SEPA /DELTA /SD /UD /AP";
    }
}

} // namespace

std::string refused_argument_line(char** argv, const ArgumentRefusal& refusal) {
    // Index 0 is the program's own name, so it counts as no refusal. This return also keeps none
    // out of expected_text's default.
    if (refusal.fault == ArgumentFault::none || refusal.index <= 0) return "";
    return "shadink: argument " + std::to_string(refusal.index) + ", \"" +
           safe_excerpt(argv[refusal.index]) + "\": " + expected_text(refusal.fault);
}
