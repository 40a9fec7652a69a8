// Text of the user's (a script's words, an option, a file name) as it may be
// shown in a message: short, and with nothing a terminal would act on.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

constexpr size_t excerpt_bytes = 64;

// Control bytes, DEL, C1 controls and bytes that are not UTF-8 become \xHH (a
// backslash \\); a text longer than limit keeps its start and end around "...".
std::string safe_excerpt(std::string_view text, size_t limit = excerpt_bytes);
