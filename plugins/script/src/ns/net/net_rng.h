// net_rng.h: quarlo.net.rng, random and random_int: the networked generator kept as plain data
// ({ state = integer }), the same sequence quarlo.math.random(seed) gives.
#pragma once

#include <cstdint>
#include <span>

#include "binding.h"

namespace quarlo::script {

// rng, random, random_int; they capture nothing and work in any role.
std::span<const ApiFunction> net_rng_functions();

// lo + floor(x * (hi - lo + 1)) for a draw x in [0, 1), in unsigned arithmetic so every span up to the
// whole integer range stays defined; the result always lies in [lo, hi] (lo <= hi).
int64_t scaled_draw(double x, int64_t lo, int64_t hi);

}  // namespace quarlo::script
