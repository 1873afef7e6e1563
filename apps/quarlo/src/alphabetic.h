// alphabetic.h: the Unicode Alphabetic property (letters, letter numbers and the marks that spell with them).
#pragma once

namespace quarlo::player {

// True when `c` has the Alphabetic property of the Unicode data the build read.
bool is_alphabetic(char32_t c);

}  // namespace quarlo::player
