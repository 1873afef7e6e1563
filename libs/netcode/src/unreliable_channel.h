// unreliable_channel.h: one unreliable channel: a bounded send queue, and a receiver that reassembles
// sliced messages for a short while and forgets the incomplete ones.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "quarlo/core/result.h"
#include "quarlo/netcode/channels.h"

namespace quarlo::netcode {

class UnreliableSender {
 public:
  explicit UnreliableSender(const ChannelConfig& config) : config_(config) {}

  bool queue(std::span<const uint8_t> message);  // false: dropped for want of memory
  uint64_t available_memory() const { return config_.memory_bytes - used_; }
  bool empty() const { return queue_.empty(); }

  struct Next {
    uint64_t id = 0;
    uint32_t slice = 0;
    uint32_t slice_count = 0;  // 0: whole
    std::span<const uint8_t> bytes;
  };
  Next peek() const;  // the next whole message or slice; only when not empty
  void pop();         // after peek's piece went out

 private:
  struct Message {
    uint64_t id = 0;
    std::vector<uint8_t> bytes;
  };
  ChannelConfig config_;
  std::deque<Message> queue_;
  uint32_t next_slice_ = 0;  // of the front message
  uint64_t next_id_ = 0;
  uint64_t used_ = 0;
};

class UnreliableReceiver {
 public:
  explicit UnreliableReceiver(const ChannelConfig& config) : config_(config) {}

  void whole(std::span<const uint8_t> bytes);
  [[nodiscard]] Result<void> slice(uint64_t id, uint32_t index, uint32_t count, std::span<const uint8_t> bytes,
                                   double now);
  void expire(double now);  // forgets slices older than a second
  std::optional<std::vector<uint8_t>> pop();

 private:
  struct Partial {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> have;
    uint32_t count = 0, received = 0;
    double started = 0;
  };
  void deliver(std::vector<uint8_t> bytes);

  ChannelConfig config_;
  std::map<uint64_t, Partial> partial_;
  uint64_t partial_bytes_ = 0;
  std::deque<std::vector<uint8_t>> ready_;
  uint64_t ready_bytes_ = 0;
};

}  // namespace quarlo::netcode
