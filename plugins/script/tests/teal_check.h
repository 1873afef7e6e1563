// teal_check.h: checking a main.tl against the API declarations, as the player does, for the tests.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "game_dir.h"

namespace quarlo::script::testing {

// Writes `source` as main.tl into `dir`, checks and compiles it: the diagnostics' texts, none when clean.
std::vector<std::string> check_teal_main(const GameDir& dir, const std::string& source);

// One line of misuse: checked as line 2 of a main.tl after the require, it must fail there.
struct MisuseCase {
  const char* name;
  const char* line;
};
void expect_check_errors_at_their_line(std::span<const MisuseCase> cases);

}  // namespace quarlo::script::testing
