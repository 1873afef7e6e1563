// rng_vectors.h: reference vectors of the networked generator, one table checked by the tests of the C++
// generator and of the script's quarlo.math generator, which runs the same algorithm.
#pragma once

#include <cstdint>

namespace quarlo::net {

struct RngVector {
  uint64_t seed;
  uint64_t state;  // after seeding
  int draws;       // how many of the entries below are given
  uint64_t states[2];  // state after each draw; 0 where not pinned
  double values[2];    // the draws
};

inline constexpr RngVector kRngVectors[] = {
    {0, 0xe220a8397b1dcdafull, 2, {0x6661260e8cc57df4ull, 0x2ed7a8031b230a0full}, {0.3999198709032238, 0.1829781539519325}},
    {1, 0x910a2dec89025cc1ull, 1, {0x7274658bcb6f4838ull, 0}, {0.44708857214885456, 0}},
    {42, 0xbdd732262feb6e95ull, 1, {0, 0}, {0.981647092745951, 0}},
    {7046029254386353131ull, 1, 0, {0, 0}, {0, 0}},  // the one seed that mixes to 0
};

}  // namespace quarlo::net
