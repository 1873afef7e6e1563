#include "quarlo/net/rng.h"

namespace quarlo::net {

uint64_t NetRng::seed(uint64_t seed) {
  uint64_t z = seed + 0x9e3779b97f4a7c15ull;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  z = z ^ (z >> 31);
  return z == 0 ? 1 : z;
}

NetRng::Draw NetRng::next(uint64_t state) {
  uint64_t x = state ^ (state << 13);
  x ^= x >> 7;
  x ^= x << 17;
  return {x, static_cast<double>(x >> 11) * 0x1p-53};
}

}  // namespace quarlo::net
