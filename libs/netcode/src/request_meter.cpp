#include "request_meter.h"

#include <algorithm>

#include "crypto.h"

namespace quarlo::netcode {
namespace {

// Past the burst a counter stops at twice it, so a sender that stops is heard again once that much
// has leaked away (under a second).
constexpr double kLevelCap = 2 * kRequestBurst;

double leaked(double level, double at, double now) { return std::max(0.0, level - kRequestRate * (now - at)); }

}  // namespace

RequestMeter::RequestMeter() : counters_(kSets * kWays) {
  crypto::random_bytes(reinterpret_cast<uint8_t*>(&seed_), sizeof seed_);
}

size_t RequestMeter::set_of(const Address& from) const {
  uint64_t h = seed_ ^ 0xcbf29ce484222325ull;
  auto mix = [&](uint8_t b) { h = (h ^ b) * 0x100000001b3ull; };
  mix(static_cast<uint8_t>(from.family));
  for (uint8_t b : from.ip) mix(b);
  mix(static_cast<uint8_t>(from.port));
  mix(static_cast<uint8_t>(from.port >> 8));
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return static_cast<size_t>(h % kSets);
}

const RequestMeter::Counter* RequestMeter::find(const Address& from) const {
  const Counter* set = &counters_[set_of(from) * kWays];
  for (size_t i = 0; i < kWays; ++i)
    if (set[i].level > 0 && set[i].address == from) return &set[i];
  return nullptr;
}

bool RequestMeter::count(const Address& from, double now) {
  Counter* set = &counters_[set_of(from) * kWays];
  Counter* counter = nullptr;
  for (size_t i = 0; i < kWays && !counter; ++i)
    if (set[i].level > 0 && set[i].address == from) counter = &set[i];
  if (!counter) {
    counter = std::min_element(set, set + kWays, [&](const Counter& a, const Counter& b) {
      return leaked(a.level, a.at, now) < leaked(b.level, b.at, now);
    });
    *counter = Counter{from, 0, now};
  }
  double level = std::min(kLevelCap, leaked(counter->level, counter->at, now) + 1);
  counter->level = level;
  counter->at = now;
  return level <= kRequestBurst;
}

bool RequestMeter::over(const Address& from, double now) const {
  const Counter* counter = find(from);
  return counter && leaked(counter->level, counter->at, now) + 1 > kRequestBurst;
}

}  // namespace quarlo::netcode
