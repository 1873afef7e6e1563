// reliable_channel.h: one reliable ordered channel: the sender's unacknowledged messages and resends,
// the receiver's reordering buffer and slice reassembly.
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

inline constexpr size_t kChannelPacketBytes = 1200;
inline constexpr uint32_t kWholeMessage = UINT32_MAX;  // the slice number of an unsliced message

// The checks every received slice passes: 2..(memory / slice size) slices, every slice but the last
// full, the last 1..1024 bytes. `what` names the channel kind in the error.
[[nodiscard]] Result<void> check_slice(const ChannelConfig& config, uint32_t index, uint32_t count,
                                       size_t bytes, const char* what);

class ReliableSender {
 public:
  explicit ReliableSender(const ChannelConfig& config) : config_(config) {}

  [[nodiscard]] bool queue(std::span<const uint8_t> message);  // false: no room in the channel's memory
  uint64_t available_memory() const { return config_.memory_bytes - used_; }

  struct Due {
    uint64_t id = 0;
    uint32_t slice = kWholeMessage;
    uint32_t slice_count = 0;
    std::span<const uint8_t> bytes;
  };
  // What is unsent or due for a resend at `now`, oldest message first, up to about `byte_limit` bytes.
  void collect_due(double now, size_t byte_limit, std::vector<Due>& out) const;
  void mark_sent(uint64_t id, uint32_t slice, double now);
  void acked(uint64_t id, uint32_t slice);

 private:
  struct Message {
    uint64_t id = 0;
    std::vector<uint8_t> bytes;
    uint32_t slice_count = 0;            // 0: sent whole
    std::vector<double> last_sent;       // per slice (one entry when whole); -inf before the first send
    std::vector<uint8_t> slice_acked;
    uint32_t acked_count = 0;
    bool done = false;
  };
  Message* find(uint64_t id);

  ChannelConfig config_;
  std::deque<Message> unacked_;  // consecutive ids; the acknowledged front is popped
  uint64_t next_id_ = 0;
  uint64_t used_ = 0;  // bytes of messages not fully acknowledged
};

class ReliableReceiver {
 public:
  explicit ReliableReceiver(const ChannelConfig& config) : config_(config) {}

  [[nodiscard]] Result<void> whole(uint64_t id, std::span<const uint8_t> bytes);
  [[nodiscard]] Result<void> slice(uint64_t id, uint32_t index, uint32_t count, std::span<const uint8_t> bytes);
  std::optional<std::vector<uint8_t>> pop();

 private:
  struct Partial {
    std::vector<uint8_t> bytes;
    uint32_t count = 0;  // 0: complete
    uint32_t received = 0;
    std::vector<uint8_t> have;
    uint64_t charged = 0;  // what reserve counted for it
  };
  [[nodiscard]] Result<uint64_t> reserve(uint64_t id, size_t bytes);  // the charge
  void deliver_ready();

  ChannelConfig config_;
  uint64_t next_id_ = 0;                 // the next id to hand out
  std::map<uint64_t, Partial> waiting_;  // ids at or after next_id_
  std::deque<std::vector<uint8_t>> ready_;
  uint64_t buffered_ = 0;                // bytes held in waiting_
};

}  // namespace quarlo::netcode
