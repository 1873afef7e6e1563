#include "refusal_log.h"

#include <algorithm>

namespace quarlo::netcode {

bool RefusalLog::admit(const Address& from, std::string_view reason, double now) {
  Address ip = from;
  ip.port = 0;
  auto key = std::pair{ip, std::string(reason)};
  if (auto it = last_line_.find(key); it != last_line_.end() && now - it->second < kRefusalLinePeriod) return false;
  // The oldest of the last ten lines: a line now would be the eleventh within a second.
  if (written_ >= kRefusalLinesPerSecond && now - recent_[written_ % kRefusalLinesPerSecond] < 1.0) {
    if (held_back_++ == 0) held_back_since_ = now;
    return false;
  }
  recent_[written_++ % kRefusalLinesPerSecond] = now;
  if (last_line_.size() >= 4 * kRefusalLinesPerSecond)
    std::erase_if(last_line_, [&](const auto& e) { return now - e.second >= kRefusalLinePeriod; });
  last_line_.insert_or_assign(std::move(key), now);
  return true;
}

std::optional<uint64_t> RefusalLog::take_summary(double now) {
  if (held_back_ == 0 || now - held_back_since_ < kRefusalSummaryPeriod) return std::nullopt;
  return std::exchange(held_back_, 0);
}

void RefusalLog::count_drop(uint64_t JoinDrops::* kind, double now) {
  if (dropped_.total() == 0) dropped_since_ = now;
  ++(dropped_.*kind);
}

std::optional<JoinDrops> RefusalLog::take_drop_summary(double now) {
  if (dropped_.total() == 0 || now - dropped_since_ < kRefusalSummaryPeriod) return std::nullopt;
  return std::exchange(dropped_, JoinDrops{});
}

}  // namespace quarlo::netcode
