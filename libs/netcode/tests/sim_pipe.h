// sim_pipe.h: an in-memory datagram pipe for tests: scripted loss, duplication and reordering, by tick.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "quarlo/netcode/address.h"

namespace quarlo::netcode::test {

struct InFlight {
  Address from, to;
  std::vector<uint8_t> bytes;
  int ticks = 0;  // ticks left before delivery
};

class SimPipe {
 public:
  explicit SimPipe(uint32_t seed = 7) : rng_(seed) {}

  double loss = 0;       // chance a datagram is lost
  double duplicate = 0;  // chance it arrives twice
  int max_delay = 0;     // each copy waits 0..max_delay extra ticks, so later ones can overtake
  // Drops a datagram when it returns true (scripted faults: "lose every response").
  std::function<bool(const InFlight&)> drop_if;

  void send(const Address& from, const Address& to, std::vector<uint8_t> bytes) {
    sent_bytes += bytes.size();
    InFlight d{from, to, std::move(bytes), 0};
    if (drop_if && drop_if(d)) return;
    if (chance(loss)) return;
    if (chance(duplicate)) push(d);
    push(std::move(d));
  }

  // The datagrams due this tick for `to`, in arrival order.
  std::vector<InFlight> take(const Address& to) {
    std::vector<InFlight> out, keep;
    for (auto& d : queue_) {
      if (d.to == to && d.ticks <= 0) out.push_back(std::move(d));
      else keep.push_back(std::move(d));
    }
    queue_ = std::move(keep);
    return out;
  }

  void tick() {
    for (auto& d : queue_) --d.ticks;
  }

  uint64_t sent_bytes = 0;

 private:
  bool chance(double p) { return p > 0 && std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
  void push(InFlight d) {
    d.ticks = max_delay > 0 ? std::uniform_int_distribution<int>(0, max_delay)(rng_) : 0;
    queue_.push_back(std::move(d));
  }
  std::mt19937 rng_;
  std::vector<InFlight> queue_;
};

// Calls `step` every `dt` until `done` or `seconds` pass; true when done.
template <class Step, class Done>
bool run_until(Step step, Done done, double seconds, double dt) {
  for (double t = 0; t < seconds; t += dt) {
    if (done()) return true;
    step();
  }
  return done();
}

}  // namespace quarlo::netcode::test
