// teal_check.h: checking a main.tl against the API declarations, as the player does, for the tests.
#pragma once

#include <string>
#include <vector>

#include "game_dir.h"

namespace quarlo::script::testing {

// Writes `source` as main.tl into `dir`, checks and compiles it: the diagnostics' texts, none when clean.
std::vector<std::string> check_teal_main(const GameDir& dir, const std::string& source);

}  // namespace quarlo::script::testing
