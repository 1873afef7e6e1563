// unreliable_channel.cpp: nothing is resent. Both queues are bounded by the channel's memory: the
// sender drops a message that does not fit, the receiver drops the oldest incomplete message to make
// room and drops whole messages the game has not read once they would pass the limit.
#include "unreliable_channel.h"

#include <fmt/format.h>

#include <algorithm>

#include "reliable_channel.h"

namespace quarlo::netcode {
namespace {
constexpr double kSliceLifetime = 1.0;  // seconds an incomplete message waits for its other slices
}

bool UnreliableSender::queue(std::span<const uint8_t> message) {
  if (message.size() > available_memory()) return false;
  queue_.push_back({next_id_++, std::vector<uint8_t>(message.begin(), message.end())});
  used_ += message.size();
  return true;
}

UnreliableSender::Next UnreliableSender::peek() const {
  const Message& m = queue_.front();
  if (m.bytes.size() <= kSliceBytes) return {m.id, 0, 0, m.bytes};
  auto count = static_cast<uint32_t>((m.bytes.size() + kSliceBytes - 1) / kSliceBytes);
  size_t at = size_t{next_slice_} * kSliceBytes;
  return {m.id, next_slice_, count,
          std::span<const uint8_t>(m.bytes).subspan(at, std::min(kSliceBytes, m.bytes.size() - at))};
}

void UnreliableSender::pop() {
  Message& m = queue_.front();
  if (m.bytes.size() > kSliceBytes && size_t{++next_slice_} * kSliceBytes < m.bytes.size()) return;
  next_slice_ = 0;
  used_ -= m.bytes.size();
  queue_.pop_front();
}

void UnreliableReceiver::deliver(std::vector<uint8_t> bytes) {
  if (ready_bytes_ + bytes.size() > config_.memory_bytes) return;  // the game is not reading: drop
  ready_bytes_ += bytes.size();
  ready_.push_back(std::move(bytes));
}

void UnreliableReceiver::whole(std::span<const uint8_t> bytes) { deliver({bytes.begin(), bytes.end()}); }

Result<void> UnreliableReceiver::slice(uint64_t id, uint32_t index, uint32_t count, std::span<const uint8_t> bytes,
                                       double now) {
  if (auto r = check_slice(config_, index, count, bytes.size(), "an unreliable"); !r) return r;
  bool last = index + 1 == count;
  auto it = partial_.find(id);
  if (it == partial_.end()) {
    size_t size = size_t{count} * kSliceBytes;
    while (!partial_.empty() && partial_bytes_ + size > config_.memory_bytes) {
      partial_bytes_ -= partial_.begin()->second.bytes.capacity();
      partial_.erase(partial_.begin());
    }
    Partial p;
    p.bytes.resize(size);
    p.have.assign(count, 0);
    p.count = count;
    p.started = now;
    partial_bytes_ += p.bytes.capacity();
    it = partial_.emplace(id, std::move(p)).first;
  }
  Partial& p = it->second;
  if (p.count != count) return err(fmt::format("unreliable message {} changed its slice count", id));
  if (p.have[index]) return {};
  p.have[index] = 1;
  std::copy(bytes.begin(), bytes.end(), p.bytes.begin() + size_t{index} * kSliceBytes);
  size_t end = size_t{index} * kSliceBytes + bytes.size();
  if (last) p.bytes.resize(end);
  if (++p.received == p.count) {
    partial_bytes_ -= p.bytes.capacity();
    deliver(std::move(p.bytes));
    partial_.erase(it);
  }
  return {};
}

void UnreliableReceiver::expire(double now) {
  std::erase_if(partial_, [&](auto& entry) {
    if (now - entry.second.started < kSliceLifetime) return false;
    partial_bytes_ -= entry.second.bytes.capacity();
    return true;
  });
}

std::optional<std::vector<uint8_t>> UnreliableReceiver::pop() {
  if (ready_.empty()) return std::nullopt;
  std::vector<uint8_t> out = std::move(ready_.front());
  ready_.pop_front();
  ready_bytes_ -= out.size();
  return out;
}

}  // namespace quarlo::netcode
