// connection.cpp: the channel packets of one peer.
//
//   packet  = kind(1) sequence(varint) ack_latest(varint: newest received sequence + 1, 0 for none)
//             mask_count(1, 0..32) mask(mask_count bytes: bit i of the whole = sequence ack_latest-1-i
//             received) body
//   kinds   0x00 reliable entries, maybe with unreliable ones   (wants a prompt answer)
//           0x01 acknowledgements only
//           0x02 one slice of a reliable message                (wants a prompt answer)
//           0x03 unreliable entries only
//           0x05 one slice of an unreliable message
//   entry   = channel(1) [id(varint), reliable only] length(varint) bytes
//   slice   = channel(1) id(varint) index(varint) count(varint) bytes (to the end)
//
// Every packet carries the acknowledgement of the 256 newest sequences received, so one lost ack
// packet is covered by the next. Acknowledging a sequence acknowledges the messages and slices that
// packet carried; the reliable senders resend the rest after their resend time. A sequence seen twice
// is taken once (its acks still count). Kinds 0x00 and 0x02 are the only ones that begin with those
// bytes: the flush pacing of the sessions answers them at once, and everything else waits.
#include <fmt/format.h>

#include <bitset>
#include <limits>

#include "quarlo/log/log.h"
#include "quarlo/netcode/channels.h"
#include "reliable_channel.h"
#include "unreliable_channel.h"
#include "varint.h"

namespace quarlo::netcode {
namespace {

enum Kind : uint8_t { kReliable = 0x00, kAckOnly = 0x01, kReliableSlice = 0x02, kUnreliable = 0x03, kUnreliableSlice = 0x05 };
constexpr size_t kAckWindow = 256;
constexpr size_t kSentRecords = 1024;
constexpr size_t kMaxHeaderBytes = 1 + 10 + 10 + 1 + kAckWindow / 8;
// A slice and its header fit one channel packet, which fits one connection payload.
static_assert(kMaxHeaderBytes + 1 + 10 + 5 + 5 + kSliceBytes <= kChannelPacketBytes);
constexpr double kLossAfter = 1.0;  // seconds after which an unacknowledged packet counts as lost

struct SentItem {
  uint8_t channel = 0;  // index into the send channels
  uint64_t id = 0;
  uint32_t slice = kWholeMessage;
};

struct SentRecord {
  uint64_t sequence = UINT64_MAX;
  double time = 0;
  bool settled = true;  // acknowledged or counted as lost
  std::vector<SentItem> items;
};

}  // namespace

std::vector<ChannelConfig> ConnectionConfig::default_channels() {
  return {ChannelConfig{0, ChannelKind::ReliableOrdered, 1'048'576, 0.2},
          ChannelConfig{1, ChannelKind::Unreliable, 262'144, 0.2}};
}

struct Connection::Impl {
  struct SendChannel {
    ChannelConfig config;
    std::optional<ReliableSender> reliable;
    std::optional<UnreliableSender> unreliable;
  };
  struct ReceiveChannel {
    ChannelConfig config;
    std::optional<ReliableReceiver> reliable;
    std::optional<UnreliableReceiver> unreliable;
  };
  enum class State : uint8_t { Connecting, Connected, Disconnected };

  uint64_t bytes_per_tick = 0;
  Side side = Side::Client;
  std::vector<SendChannel> send;
  std::vector<ReceiveChannel> receive;
  State state = State::Connecting;
  std::optional<std::string> reason;
  double time = 0;

  uint64_t next_sequence = 0;
  std::vector<SentRecord> sent = std::vector<SentRecord>(kSentRecords);
  bool received_any = false;
  uint64_t received_latest = 0;
  std::bitset<kAckWindow> received_mask;  // bit i: received_latest - i arrived
  bool ack_pending = false;

  double rtt = 0, loss = 0;
  double window_start = 0;
  uint64_t window_sent = 0, window_received = 0;
  double sent_per_second = 0, received_per_second = 0;

  std::vector<ReliableSender::Due> due;  // scratch

  void fail(std::string why) {
    if (state == State::Disconnected) return;
    QLOG(Debug, "net", "[net] channel layer disconnected: {}", why);
    state = State::Disconnected;
    reason = std::move(why);
  }

  int send_index(uint8_t id) const {
    for (size_t i = 0; i < send.size(); ++i)
      if (send[i].config.id == id) return static_cast<int>(i);
    return -1;
  }
  ReceiveChannel* receive_channel(uint8_t id) {
    for (ReceiveChannel& c : receive)
      if (c.config.id == id) return &c;
    return nullptr;
  }

  void begin(std::vector<uint8_t>& p, uint8_t kind) {
    p.clear();
    p.reserve(kChannelPacketBytes);
    p.push_back(kind);
    put_varint(p, next_sequence);
    if (!received_any) {
      p.push_back(0);
      p.push_back(0);
      return;
    }
    put_varint(p, received_latest + 1);
    std::array<uint8_t, kAckWindow / 8> mask{};
    size_t count = 0;
    for (size_t i = 0; i < kAckWindow; ++i)
      if (received_mask[i]) mask[i / 8] |= static_cast<uint8_t>(1 << (i % 8)), count = i / 8 + 1;
    p.push_back(static_cast<uint8_t>(count));
    p.insert(p.end(), mask.begin(), mask.begin() + count);
  }

  void finish(std::vector<uint8_t>& p, std::vector<SentItem>& items, std::vector<std::vector<uint8_t>>& out,
              size_t& budget) {
    SentRecord& r = sent[next_sequence % kSentRecords];
    settle_lost(r);
    r.sequence = next_sequence++;
    r.time = time;
    r.settled = false;
    r.items = std::move(items);
    items.clear();
    ack_pending = false;
    window_sent += p.size();
    budget -= std::min(budget, p.size());
    out.push_back(std::move(p));
    p.clear();
  }

  void settle_lost(SentRecord& r) {
    if (r.settled) return;
    r.settled = true;
    loss += (1.0 - loss) * 0.1;
  }

  void acked(uint64_t sequence) {
    SentRecord& r = sent[sequence % kSentRecords];
    if (r.sequence != sequence || r.settled) return;
    r.settled = true;
    loss -= loss * 0.1;
    double sample = time - r.time;
    rtt = rtt == 0 ? sample : rtt + (sample - rtt) * 0.1;
    for (const SentItem& item : r.items) send[item.channel].reliable->acked(item.id, item.slice);
    r.items.clear();
  }

  // Notes a received sequence; false when it was seen before or is older than the window.
  bool note_received(uint64_t sequence) {
    if (!received_any) {
      received_any = true;
      received_latest = sequence;
      received_mask.reset();
      received_mask.set(0);
      return true;
    }
    if (sequence > received_latest) {
      uint64_t shift = sequence - received_latest;
      received_mask = shift >= kAckWindow ? std::bitset<kAckWindow>() : received_mask << shift;
      received_mask.set(0);
      received_latest = sequence;
      return true;
    }
    uint64_t back = received_latest - sequence;
    if (back >= kAckWindow || received_mask[back]) return false;
    received_mask.set(back);
    return true;
  }

  Result<void> read_entries(VarIn& in, bool reliable_allowed) {
    while (!in.done()) {
      uint8_t id = 0;
      uint64_t message_id = 0, length = 0;
      std::span<const uint8_t> bytes;
      if (!in.u8(id)) return err("truncated entry");
      ReceiveChannel* c = receive_channel(id);
      if (!c) return err(fmt::format("unknown channel {}", id));
      if (c->reliable) {
        if (!reliable_allowed) return err(fmt::format("reliable channel {} in an unreliable packet", id));
        if (!in.varint(message_id)) return err("truncated entry");
      }
      if (!in.varint(length) || length > kChannelPacketBytes || !in.take(length, bytes)) return err("truncated entry");
      if (c->reliable) {
        if (auto r = c->reliable->whole(message_id, bytes); !r) return r;
      } else {
        c->unreliable->whole(bytes);
      }
    }
    return {};
  }

  Result<void> read_slice(VarIn& in, bool reliable) {
    uint8_t id = 0;
    uint64_t message_id = 0, index = 0, count = 0;
    if (!in.u8(id) || !in.varint(message_id) || !in.varint(index) || !in.varint(count)) return err("truncated slice");
    ReceiveChannel* c = receive_channel(id);
    if (!c || (reliable ? !c->reliable : !c->unreliable)) return err(fmt::format("slice for channel {}", id));
    if (index > UINT32_MAX || count > UINT32_MAX) return err("slice numbers out of range");
    auto rest = in.bytes.subspan(in.at);
    if (reliable) return c->reliable->slice(message_id, static_cast<uint32_t>(index), static_cast<uint32_t>(count), rest);
    return c->unreliable->slice(message_id, static_cast<uint32_t>(index), static_cast<uint32_t>(count), rest, time);
  }

  Result<void> process(std::span<const uint8_t> packet) {
    VarIn in{packet};
    uint8_t kind = 0, mask_count = 0;
    uint64_t sequence = 0, ack = 0;
    std::span<const uint8_t> mask;
    if (!in.u8(kind) || !in.varint(sequence) || !in.varint(ack) || !in.u8(mask_count) ||
        mask_count > kAckWindow / 8 || !in.take(mask_count, mask))
      return err("truncated header");
    if (kind != kReliable && kind != kAckOnly && kind != kReliableSlice && kind != kUnreliable &&
        kind != kUnreliableSlice)
      return err(fmt::format("unknown packet kind {}", kind));
    if (ack > next_sequence) return err("acknowledges a packet never sent");
    if (ack > 0) {
      uint64_t latest = ack - 1;
      for (size_t i = 0; i < size_t{mask_count} * 8 && i <= latest; ++i)
        if (mask[i / 8] & (1 << (i % 8))) acked(latest - i);
    }
    window_received += packet.size();
    if (!note_received(sequence)) return {};
    if (kind != kAckOnly) ack_pending = true;
    switch (kind) {
      case kReliable: return read_entries(in, true);
      case kUnreliable: return read_entries(in, false);
      case kReliableSlice: return read_slice(in, true);
      case kUnreliableSlice: return read_slice(in, false);
      default: return {};
    }
  }

  std::vector<std::vector<uint8_t>> packets() {
    std::vector<std::vector<uint8_t>> out;
    if (state != State::Connected) return out;
    size_t budget = bytes_per_tick;
    std::vector<uint8_t> p;
    std::vector<SentItem> items;
    auto room = [&] { return budget >= kChannelPacketBytes; };

    // A whole message joins the open packet of its kind when it fits; false when the budget is spent.
    auto open_for = [&](uint8_t kind, size_t entry) {
      if (!p.empty() && (p[0] != kind || p.size() + entry > kChannelPacketBytes)) finish(p, items, out, budget);
      if (p.empty()) {
        if (!room()) return false;
        begin(p, kind);
      }
      return true;
    };
    // A slice goes alone in a packet of its own.
    auto put_slice = [&](uint8_t kind, uint8_t channel, uint64_t id, uint32_t slice, uint32_t count,
                         std::span<const uint8_t> bytes) {
      if (!p.empty()) finish(p, items, out, budget);
      if (!room()) return false;
      begin(p, kind);
      p.push_back(channel);
      put_varint(p, id);
      put_varint(p, slice);
      put_varint(p, count);
      p.insert(p.end(), bytes.begin(), bytes.end());
      return true;
    };

    // Reliable messages first: new ones and resends.
    for (size_t c = 0; c < send.size() && room(); ++c) {
      if (!send[c].reliable) continue;
      uint8_t channel = send[c].config.id;
      due.clear();
      send[c].reliable->collect_due(time, budget, due);
      for (const ReliableSender::Due& d : due) {
        if (d.slice == kWholeMessage) {
          if (!open_for(kReliable, 1 + varint_size(d.id) + varint_size(d.bytes.size()) + d.bytes.size())) break;
          p.push_back(channel);
          put_varint(p, d.id);
          put_varint(p, d.bytes.size());
          p.insert(p.end(), d.bytes.begin(), d.bytes.end());
        } else if (!put_slice(kReliableSlice, channel, d.id, d.slice, d.slice_count, d.bytes)) {
          break;
        }
        items.push_back({static_cast<uint8_t>(c), d.id, d.slice});
        send[c].reliable->mark_sent(d.id, d.slice, time);
        if (d.slice != kWholeMessage) finish(p, items, out, budget);
      }
    }
    if (!p.empty()) finish(p, items, out, budget);

    // Unreliable messages, in the room that is left.
    for (size_t c = 0; c < send.size(); ++c) {
      if (!send[c].unreliable) continue;
      uint8_t channel = send[c].config.id;
      UnreliableSender& u = *send[c].unreliable;
      while (!u.empty()) {
        UnreliableSender::Next next = u.peek();
        if (next.slice_count == 0) {
          if (!open_for(kUnreliable, 1 + varint_size(next.bytes.size()) + next.bytes.size())) break;
          p.push_back(channel);
          put_varint(p, next.bytes.size());
          p.insert(p.end(), next.bytes.begin(), next.bytes.end());
        } else {
          if (!put_slice(kUnreliableSlice, channel, next.id, next.slice, next.slice_count, next.bytes)) break;
          finish(p, items, out, budget);
        }
        u.pop();
      }
    }
    if (!p.empty()) finish(p, items, out, budget);

    if (out.empty() && ack_pending) {
      begin(p, kAckOnly);
      finish(p, items, out, budget);
    }
    return out;
  }
};

Connection::Connection(const ConnectionConfig& config, Side side) : impl_(std::make_unique<Impl>()) {
  Impl& c = *impl_;
  c.bytes_per_tick = config.bytes_per_tick;
  c.side = side;
  const auto& outgoing = side == Side::Server ? config.server_channels : config.client_channels;
  const auto& incoming = side == Side::Server ? config.client_channels : config.server_channels;
  for (const ChannelConfig& ch : outgoing) {
    Impl::SendChannel s{ch, {}, {}};
    if (ch.kind == ChannelKind::ReliableOrdered) s.reliable.emplace(ch);
    else s.unreliable.emplace(ch);
    c.send.push_back(std::move(s));
  }
  for (const ChannelConfig& ch : incoming) {
    Impl::ReceiveChannel r{ch, {}, {}};
    if (ch.kind == ChannelKind::ReliableOrdered) r.reliable.emplace(ch);
    else r.unreliable.emplace(ch);
    c.receive.push_back(std::move(r));
  }
  if (side == Side::Server) c.state = Impl::State::Connected;
}

Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

void Connection::update(double dt) {
  Impl& c = *impl_;
  c.time += dt;
  for (SentRecord& r : c.sent)
    if (!r.settled && c.time - r.time > kLossAfter) c.settle_lost(r);
  for (Impl::ReceiveChannel& r : c.receive)
    if (r.unreliable) r.unreliable->expire(c.time);
  double elapsed = c.time - c.window_start;
  if (elapsed >= 1.0) {
    c.sent_per_second = static_cast<double>(c.window_sent) / elapsed;
    c.received_per_second = static_cast<double>(c.window_received) / elapsed;
    c.window_sent = c.window_received = 0;
    c.window_start = c.time;
  }
}

Result<void> Connection::process_packet(std::span<const uint8_t> packet) {
  Impl& c = *impl_;
  if (c.state == Impl::State::Disconnected) return {};
  auto r = c.process(packet);
  if (!r) {
    c.fail(fmt::format("malformed channel packet: {}", r.error()));
    return err(*c.reason);
  }
  return {};
}

void Connection::send_message(uint8_t channel, std::span<const uint8_t> message) {
  Impl& c = *impl_;
  if (c.state != Impl::State::Connected) return;
  int i = c.send_index(channel);
  if (i < 0) {
    QLOG(Warn, "net", "[net] message for unknown channel {} dropped", channel);
    return;
  }
  Impl::SendChannel& s = c.send[static_cast<size_t>(i)];
  if (s.reliable) {
    if (!s.reliable->queue(message))
      c.fail(fmt::format("reliable channel {} is out of memory ({} bytes queued, {} free)", channel, message.size(),
                         s.reliable->available_memory()));
  } else if (!s.unreliable->queue(message)) {
    QLOG(Debug, "net", "[net] unreliable channel {} full: message of {} bytes dropped", channel, message.size());
  }
}

std::optional<std::vector<uint8_t>> Connection::receive_message(uint8_t channel) {
  Impl::ReceiveChannel* r = impl_->receive_channel(channel);
  if (!r) return std::nullopt;
  return r->reliable ? r->reliable->pop() : r->unreliable->pop();
}

std::vector<std::vector<uint8_t>> Connection::get_packets_to_send() { return impl_->packets(); }

bool Connection::is_connected() const { return impl_->state == Impl::State::Connected; }
bool Connection::is_connecting() const { return impl_->state == Impl::State::Connecting; }
bool Connection::is_disconnected() const { return impl_->state == Impl::State::Disconnected; }
void Connection::set_connected() {
  if (impl_->state == Impl::State::Connecting) impl_->state = Impl::State::Connected;
}
void Connection::disconnect() {
  impl_->fail(impl_->side == Side::Server ? "disconnected by the server" : "disconnected by the client");
}
void Connection::disconnect_due_to_transport() { impl_->fail("the connection closed"); }
std::optional<std::string> Connection::disconnect_reason() const { return impl_->reason; }

uint64_t Connection::channel_available_memory(uint8_t channel) const {
  int i = impl_->send_index(channel);
  if (i < 0) return 0;
  const Impl::SendChannel& s = impl_->send[static_cast<size_t>(i)];
  return s.reliable ? s.reliable->available_memory() : s.unreliable->available_memory();
}

NetworkInfo Connection::network_info() const {
  const Impl& c = *impl_;
  return {c.rtt, c.loss, c.sent_per_second, c.received_per_second};
}

}  // namespace quarlo::netcode
