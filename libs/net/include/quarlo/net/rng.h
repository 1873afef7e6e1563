// rng.h: the networked generator: a 64-bit state (never 0) kept as plain data in a replicated item,
// seeded by the SplitMix64 finaliser and stepped by xorshift64 (13, 7, 17).
#pragma once

#include <cstdint>

namespace quarlo::net {

struct NetRng {
  struct Draw {
    uint64_t state;  // store it back
    double value;    // in [0, 1), 53 random bits
  };
  static uint64_t seed(uint64_t seed);
  static Draw next(uint64_t state);
};

}  // namespace quarlo::net
