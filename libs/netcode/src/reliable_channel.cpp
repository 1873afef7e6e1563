// reliable_channel.cpp: message ids count up from 0 per channel. The sender keeps each message until
// every slice of it was acknowledged, resending what stays unacknowledged for the channel's resend
// time; the receiver hands messages out strictly in id order, each once. The receiver holds at most
// twice the channel's memory out of order: a sender within its limit never gets near that, so more
// is a misbehaving peer and an error.
#include "reliable_channel.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace quarlo::netcode {
namespace {
constexpr double kNever = -std::numeric_limits<double>::infinity();
constexpr uint64_t kEntryCost = 64;  // bookkeeping charged per buffered message against floods of tiny ones
}  // namespace

bool ReliableSender::queue(std::span<const uint8_t> message) {
  if (message.size() > available_memory()) return false;
  Message m;
  m.id = next_id_++;
  m.bytes.assign(message.begin(), message.end());
  if (message.size() > kSliceBytes) m.slice_count = static_cast<uint32_t>((message.size() + kSliceBytes - 1) / kSliceBytes);
  size_t parts = std::max<uint32_t>(m.slice_count, 1);
  m.last_sent.assign(parts, kNever);
  m.slice_acked.assign(parts, 0);
  used_ += message.size();
  unacked_.push_back(std::move(m));
  return true;
}

void ReliableSender::collect_due(double now, size_t byte_limit, std::vector<Due>& out) const {
  size_t bytes = 0;
  for (const Message& m : unacked_) {
    if (m.done) continue;
    if (m.slice_count == 0) {
      if (now - m.last_sent[0] >= config_.resend_seconds) {
        out.push_back({m.id, kWholeMessage, 0, m.bytes});
        bytes += m.bytes.size() + 8;
      }
    } else {
      for (uint32_t s = 0; s < m.slice_count && bytes < byte_limit; ++s) {
        if (m.slice_acked[s] || now - m.last_sent[s] < config_.resend_seconds) continue;
        size_t at = size_t{s} * kSliceBytes;
        auto piece = std::span<const uint8_t>(m.bytes).subspan(at, std::min(kSliceBytes, m.bytes.size() - at));
        out.push_back({m.id, s, m.slice_count, piece});
        bytes += piece.size() + 16;
      }
    }
    if (bytes >= byte_limit) return;
  }
}

ReliableSender::Message* ReliableSender::find(uint64_t id) {
  if (unacked_.empty() || id < unacked_.front().id || id - unacked_.front().id >= unacked_.size()) return nullptr;
  return &unacked_[id - unacked_.front().id];
}

void ReliableSender::mark_sent(uint64_t id, uint32_t slice, double now) {
  if (Message* m = find(id)) m->last_sent[slice == kWholeMessage ? 0 : slice] = now;
}

void ReliableSender::acked(uint64_t id, uint32_t slice) {
  Message* m = find(id);
  if (!m || m->done) return;
  uint32_t part = slice == kWholeMessage ? 0 : slice;
  if (part >= m->slice_acked.size() || m->slice_acked[part]) return;
  m->slice_acked[part] = 1;
  if (++m->acked_count < m->slice_acked.size()) return;
  m->done = true;
  m->last_sent = {};
  m->slice_acked = {};
  // Memory comes back in id order only: the receiver holds a message until every earlier one is
  // complete, so what the sender counts bounds what the receiver buffers.
  while (!unacked_.empty() && unacked_.front().done) {
    used_ -= unacked_.front().bytes.size();
    unacked_.pop_front();
  }
}

Result<uint64_t> ReliableReceiver::reserve(uint64_t id, size_t bytes) {
  if (id - next_id_ > config_.memory_bytes) return err(fmt::format("reliable message {} is too far ahead", id));
  if (buffered_ + bytes + kEntryCost > 2 * config_.memory_bytes + kEntryCost * 64)
    return err("the peer sent more reliable data than the channel holds");
  buffered_ += bytes + kEntryCost;
  return bytes + kEntryCost;
}

Result<void> ReliableReceiver::whole(uint64_t id, std::span<const uint8_t> bytes) {
  if (id < next_id_ || waiting_.contains(id)) return {};  // a resend of what arrived already
  auto charge = reserve(id, bytes.size());
  if (!charge) return err(std::move(charge).error());
  Partial& p = waiting_[id];
  p.charged = *charge;
  p.bytes.assign(bytes.begin(), bytes.end());
  deliver_ready();
  return {};
}

Result<void> check_slice(const ChannelConfig& config, uint32_t index, uint32_t count, size_t bytes,
                         const char* what) {
  uint64_t max_count = (config.memory_bytes + kSliceBytes - 1) / kSliceBytes;
  if (count < 2 || count > max_count || index >= count)
    return err(fmt::format("slice {} of {} of {} message", index, count, what));
  bool last = index + 1 == count;
  if (bytes == 0 || bytes > kSliceBytes || (!last && bytes != kSliceBytes))
    return err(fmt::format("{} slice of {} bytes", what, bytes));
  return {};
}

Result<void> ReliableReceiver::slice(uint64_t id, uint32_t index, uint32_t count, std::span<const uint8_t> bytes) {
  if (auto r = check_slice(config_, index, count, bytes.size(), "a reliable"); !r) return r;
  bool last = index + 1 == count;
  if (id < next_id_) return {};
  auto it = waiting_.find(id);
  if (it == waiting_.end()) {
    auto charge = reserve(id, size_t{count} * kSliceBytes);
    if (!charge) return err(std::move(charge).error());
    it = waiting_.emplace(id, Partial{}).first;
    it->second.charged = *charge;
    it->second.count = count;
    it->second.bytes.resize(size_t{count} * kSliceBytes);
    it->second.have.assign(count, 0);
  }
  Partial& p = it->second;
  if (p.count == 0) return {};  // complete already
  if (p.count != count) return err(fmt::format("reliable message {} changed its slice count", id));
  if (p.have[index]) return {};
  p.have[index] = 1;
  std::copy(bytes.begin(), bytes.end(), p.bytes.begin() + size_t{index} * kSliceBytes);
  if (last) p.bytes.resize(size_t{index} * kSliceBytes + bytes.size());
  if (++p.received == p.count) {
    p.count = 0;
    p.have = {};
    deliver_ready();
  }
  return {};
}

void ReliableReceiver::deliver_ready() {
  for (auto it = waiting_.begin(); it != waiting_.end() && it->first == next_id_ && it->second.count == 0;) {
    buffered_ -= it->second.charged;
    ready_.push_back(std::move(it->second.bytes));
    it = waiting_.erase(it);
    ++next_id_;
  }
}

std::optional<std::vector<uint8_t>> ReliableReceiver::pop() {
  if (ready_.empty()) return std::nullopt;
  std::vector<uint8_t> out = std::move(ready_.front());
  ready_.pop_front();
  return out;
}

}  // namespace quarlo::netcode
