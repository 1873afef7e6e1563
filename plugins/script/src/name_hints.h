// name_hints.h: the known names nearest to a misspelt one, for the "did you mean" part of a message.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarlo::script {

// Levenshtein distance over Unicode scalar values.
size_t edit_distance(std::string_view a, std::string_view b);

// How far a name may be from a known one and still be taken for a slip of it: a third of the known
// name's length, at least 2.
size_t hint_reach(std::string_view known);

// The known names at the smallest distance from `name` within reach (letter case ignored), at most `limit` of them, in the
// order of `known`; empty when none is near or the name is empty.
std::vector<std::string_view> nearest_names(std::string_view name, std::span<const std::string_view> known,
                                            size_t limit = 3);

// " (did you mean \"a\"?)", " (did you mean \"a\" or \"b\"?)", " (did you mean \"a\", \"b\" or \"c\"?)";
// empty for no names.
std::string did_you_mean(std::span<const std::string_view> names);

}  // namespace quarlo::script
