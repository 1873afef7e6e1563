// stop_check.h: whether a long engine call honours the stop flag: it runs to its end while no stop is
// raised, and ends with StopRequested once one is due.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quarlo::testing {

// Calls `call` with no stop raised, then again with a test time limit's stop due (cleared afterwards).
// None when it behaved; else what it did instead.
std::optional<std::string> stop_check(const std::function<void()>& call);

}  // namespace quarlo::testing
