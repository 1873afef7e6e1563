// refusal_log.h: how often a host says why it turned a sender away. One line per IP address and
// reason a second (a sender that rotates its source ports is still one address), at most ten lines in
// any second in all, and, when that cap has held lines back, one line every ten seconds with their
// count. Remembers no more than a few dozen recent lines, so a flood cannot grow it. Join requests
// dropped unanswered are counted the same way: one line every ten seconds with their count.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "quarlo/netcode/address.h"
#include "quarlo/netcode/server.h"

namespace quarlo::netcode {

inline constexpr double kRefusalLinePeriod = 1.0;      // seconds between two lines of one address and reason
inline constexpr size_t kRefusalLinesPerSecond = 10;   // all addresses and reasons together
inline constexpr double kRefusalSummaryPeriod = 10.0;  // seconds between two counts of the lines held back

class RefusalLog {
 public:
  // Whether the line for this refusal is to be written at `now` (seconds, never going back); a line
  // the cap holds back is counted.
  bool admit(const Address& from, std::string_view reason, double now);
  // The count of held-back lines once the first of them is ten seconds old, then zero again.
  std::optional<uint64_t> take_summary(double now);
  // Counts a join request dropped at `now` under `kind`; take_drop_summary gives the counts as
  // take_summary does.
  void count_drop(uint64_t JoinDrops::* kind, double now);
  std::optional<JoinDrops> take_drop_summary(double now);

 private:
  std::map<std::pair<Address, std::string>, double> last_line_;  // by address with port 0
  std::array<double, kRefusalLinesPerSecond> recent_{};  // the times of the last ten lines, a ring
  size_t written_ = 0;
  uint64_t held_back_ = 0;
  double held_back_since_ = 0;
  JoinDrops dropped_;
  double dropped_since_ = 0;
};

}  // namespace quarlo::netcode
