// request_meter.h: how often each source address (IP and port) asks to join, in a fixed table of leaky
// counters, so a sender that asks faster than a client does is not heard, whatever it sends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "quarlo/netcode/address.h"

namespace quarlo::netcode {

// A client resends its request every 0.1 s, ten a second. An address may keep up a little more, and
// ask ten times at once (a burst that waited in a queue) before it must slow down.
inline constexpr double kRequestRate = 12;   // requests a second, on the caller's clock
inline constexpr double kRequestBurst = 10;  // requests at one instant

// Every request counts, heard or not: a sender that keeps going past the rate gets nothing through
// until it slows down, and then within a second. The table has a fixed size; when a set of it is
// full, the quietest counter there is given to the newcomer, so an address may be forgotten (and
// heard again) but never blamed for another's requests.
class RequestMeter {
 public:
  RequestMeter();  // a random placement, so no sender can aim at another's counter

  // Counts a request from `from` at `now` (seconds, never going back); false when it is to be dropped.
  bool count(const Address& from, double now);
  // Whether the next request from `from` at `now` would be dropped; counts nothing.
  bool over(const Address& from, double now) const;

 private:
  struct Counter {
    Address address;
    double level = 0;  // requests not yet leaked away at `at`; 0: free
    double at = 0;
  };
  static constexpr size_t kSets = 512, kWays = 8;  // a hundred senders fill no set

  size_t set_of(const Address& from) const;
  const Counter* find(const Address& from) const;

  std::vector<Counter> counters_;  // kSets sets of kWays counters
  uint64_t seed_ = 0;
};

}  // namespace quarlo::netcode
