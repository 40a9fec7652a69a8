// What a host says, in one line beside the program's own usage, about the
// argument the program refused.
#pragma once
#include <string>

#include "app/startup.h"

// "shadink: argument 2, "150": ..." naming the word and what was expected
// there; empty for a refusal of none.
std::string refused_argument_line(char** argv, const ArgumentRefusal& refusal);
