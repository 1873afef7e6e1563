// client.cpp: one client step is the transport's step, Hello on the first connected update, then the
// messages in order (snapshots decoded against the client's own history), Acks while no input ever
// carried one, the end of the session once, statistics once a second, and the flush.
#include "client.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "quarlo/core/quoted_name.h"
#include "quarlo/log/log.h"
#include "state_changes.h"

namespace quarlo::net_plugin {
namespace {
constexpr const char* kTarget = "net";
constexpr int kAckRepeats = 2;  // further updates that send the acknowledgement of a snapshot again
}

Client::Client(std::unique_ptr<ClientSession> session, std::string name, uint64_t protocol)
    : session_(std::move(session)), name_(std::move(name)), protocol_(protocol) {}

void Client::send(const net::WireMessage& m, bool reliable) {
  std::vector<uint8_t> bytes = net::encode_wire_message(m);
  if (reliable) session_->send_reliable(bytes);
  else session_->send_unreliable(bytes);
}

void Client::update(double dt, const Declarations& decl, Notices& notices) {
  if (ended_) return;
  time_ += dt;
  std::vector<std::vector<uint8_t>> messages;
  session_->update(dt, messages);
  if (session_->status().kind == SessionStatus::Kind::Connected && !hello_sent_) {
    hello_sent_ = true;
    send(net::wire::Hello{protocol_, name_}, true);
  }
  net::LayoutMap layouts;
  bool layouts_built = false;
  size_t tick_notice = notices.size();  // this update's notice of the last tick a part came for
  bool shown_changed = false;           // a snapshot notice went out, or was redone, in this update
  std::vector<net::Decoded<net::WireMessage>> decoded_all;
  decoded_all.reserve(messages.size());
  for (const auto& bytes : messages) decoded_all.push_back(net::decode_wire_message(bytes));
  uint32_t run_bytes = 0;  // of the parts of a tick taken just before this one
  for (size_t i = 0; i < messages.size(); ++i) {
    const auto& bytes = messages[i];
    auto& decoded = decoded_all[i];
    if (!decoded) {
      QLOG(Debug, kTarget, "[net] from the server: {}", decoded.error().text());
      continue;
    }
    if (auto* s = std::get_if<net::wire::Snapshot>(&*decoded)) {
      snapshot_bytes_ += bytes.size();
      if (!layouts_built) {
        layouts = decl.snapshot_layouts();
        layouts_built = true;
      }
      // The parts of a tick that come together make one notice, of the state once the last is in; a
      // part that comes after its tick's notice reaches the game with the next one.
      const net::wire::Snapshot* next =
          i + 1 < messages.size() && decoded_all[i + 1] ? std::get_if<net::wire::Snapshot>(&*decoded_all[i + 1]) : nullptr;
      const bool more = next && next->tick == s->tick;
      auto state = apply_snapshot(snapshots_, *s, layouts, !more);
      if (more) {
        run_bytes += state ? static_cast<uint32_t>(bytes.size()) : 0;
        continue;
      }
      const uint32_t size = static_cast<uint32_t>(bytes.size()) + std::exchange(run_bytes, 0);
      if (!state) {
        if (size == bytes.size()) continue;
        state = snapshot_state(snapshots_, s->tick);  // the parts before it were taken
      }
      // Each notice is the change from the state of the one before it; one that takes in later parts
      // of its tick is the change from the same state as before.
      auto* same = tick_notice < notices.size() ? std::get_if<net::notice::Snapshot>(&notices[tick_notice]) : nullptr;
      if (same && same->tick == s->tick) {
        *same = snapshot_notice(*s, size + same->bytes, shown_before_, *state, same->whole);
        shown_ = std::move(*state);
        shown_changed = true;
      } else if (std::find(published_.begin(), published_.end(), s->tick) == published_.end()) {
        published_.push_back(s->tick);
        if (published_.size() > net::kSnapshotHistory) published_.pop_front();
        tick_notice = notices.size();
        notices.push_back(snapshot_notice(*s, size, shown_, *state, !shown_any_));
        shown_before_ = std::exchange(shown_, std::move(*state));
        shown_any_ = shown_changed = true;
      }
      continue;
    }
    handle_message(std::move(*decoded), notices);
  }
  shown_before_ = {};  // no later part can join this update's notices now
  if ((shown_changed || std::exchange(patches_held_, false)) && refusal_.empty() && state_over_limit(shown_changed)) {
    refusal_ = fmt::format(kStateLimitReason, static_cast<double>(state_limit_) / (1 << 20));
    QLOG(Warn, kTarget, "[net] leaving {}: {}", session_->server_addr().to_string(), refusal_);
    session_->disconnect();
  }
  // Without inputs to carry it, the acknowledgement of a new snapshot goes out on this update and the
  // next kAckRepeats, so a lost datagram does not hide from the server that the snapshot arrived.
  if (!input_sent_ && snapshots_.newest > acked_) {
    acked_ = snapshots_.newest;
    acked_parts_ = acknowledge_snapshot(snapshots_, acked_);
    ack_repeats_ = kAckRepeats + 1;
  }
  if (!input_sent_ && ack_repeats_ > 0) {
    --ack_repeats_;
    send(net::wire::Ack{acked_, acked_parts_}, false);
  }
  SessionStatus status = session_->status();
  if (status.kind == SessionStatus::Kind::Disconnected && !ended_) {
    ended_ = true;
    std::string message = refusal_.empty() ? status.reason : refusal_;
    QLOG(Info, kTarget, "[net] disconnected from {}: {}", session_->server_addr().to_string(), printable_text(message));
    notices.push_back(net::notice::Session{net::NetRole::Offline, 1, "", message});
  }
  if (hello_sent_ && time_ - last_stats_ >= 1.0) {
    double elapsed = std::max(time_ - last_stats_, 0.000001);
    last_stats_ = time_;
    double down = static_cast<double>(session_->bytes_received - received_at_stats_) / elapsed;
    double up = static_cast<double>(session_->bytes_sent - sent_at_stats_) / elapsed;
    double snap = static_cast<double>(snapshot_bytes_ - snapshot_bytes_at_stats_) / elapsed;
    received_at_stats_ = session_->bytes_received;
    sent_at_stats_ = session_->bytes_sent;
    snapshot_bytes_at_stats_ = snapshot_bytes_;
    notices.push_back(net::notice::Stats{0, rtt(), session_->network_info().packet_loss, down, up, snap, 0});
  }
  session_->send_packets();
}

// The state's size is measured when its item count changed, and at least once a second: an item's
// own growth is bounded by the packet that carries it, so a second's worth cannot go far past the limit.
// The held patches are counted as they arrive.
bool Client::state_over_limit(bool shown_changed) {
  if (shown_changed) {
    size_t items = 0;
    for (const auto& [name, table] : snapshots_.view.state) items += table.items.size();
    if (items != measured_items_ || time_ - measured_at_ >= 1.0) {
      measured_items_ = items;
      measured_at_ = time_;
      measured_bytes_ = state_bytes(snapshots_);
    }
  }
  return measured_bytes_ + tick_patch_bytes_ > state_limit_;
}

net::notice::Snapshot Client::snapshot_notice(const net::wire::Snapshot& s, uint32_t bytes, const TickedState& from,
                                              const TickedState& to, bool whole) const {
  return net::notice::Snapshot{s.tick, s.time, s.lead, clock_rtt_, bytes, whole, state_changes(from, to)};
}

void Client::handle_message(net::WireMessage message, Notices& notices) {
  std::visit(
      [&](auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, net::wire::Welcome>) {
          QLOG(Info, kTarget, "[net] joined {} as peer {} (room {})", session_->server_addr().to_string(), m.you,
               printable_text(m.room));
          me_ = m.you;
          room_ = m.room;
          awaiting_state_ = false;
          // The channel layer has just timed the Hello this answers; later it also times acknowledgements
          // the server held back, so only the server's own pings refine the figure after this.
          if (clock_rtt_ == 0) clock_rtt_ = session_->network_info().rtt;
          notices.push_back(net::notice::Session{net::NetRole::Client, me_, room_, ""});
          notices.push_back(net::notice::Clock{m.tick, m.time, clock_rtt_});
        } else if constexpr (std::is_same_v<T, net::wire::Refuse>) {
          QLOG(Warn, kTarget, "[net] refused by {}: {}", session_->server_addr().to_string(), printable_text(m.reason));
          refusal_ = m.reason;
        } else if constexpr (std::is_same_v<T, net::wire::PeerJoined>) {
          notices.push_back(net::notice::PeerJoined{std::move(m.peer)});
        } else if constexpr (std::is_same_v<T, net::wire::PeerLeft>) {
          notices.push_back(net::notice::PeerLeft{m.id, std::move(m.reason)});
        } else if constexpr (std::is_same_v<T, net::wire::PatchMsg>) {
          if (awaiting_state_) return;
          // A tick's patches reach the game in one batch: the earlier ones wait for the last. A run of
          // more than any tick sends (one patch a table) is let through as it is.
          tick_patches_.push_back(net::notice::Patch{0, std::move(m.patch)});
          if (!m.more || tick_patches_.size() >= kMaxTickPatches) {
            for (net::notice::Patch& p : tick_patches_) notices.push_back(std::move(p));
            tick_patches_.clear();
            tick_patch_bytes_ = 0;
          } else {
            tick_patch_bytes_ += net::heap_bytes(tick_patches_.back().patch);
            patches_held_ = true;
          }
        } else if constexpr (std::is_same_v<T, net::wire::Call>) {
          notices.push_back(net::notice::Call{0, m.id, std::move(m.name), std::move(m.payload)});
        } else if constexpr (std::is_same_v<T, net::wire::Reply>) {
          notices.push_back(net::notice::Reply{m.id, m.ok, std::move(m.value)});
        } else if constexpr (std::is_same_v<T, net::wire::Clock>) {
          if (m.rtt > 0) rtt_ = clock_rtt_ = m.rtt;
          notices.push_back(net::notice::Clock{m.tick, m.time, clock_rtt_});
        } else if constexpr (std::is_same_v<T, net::wire::Ping>) {
          send(net::wire::Pong{m.sent}, false);
        } else if constexpr (std::is_same_v<T, net::wire::Event>) {
          notices.push_back(net::notice::Event{m.tick, std::move(m.name), std::move(m.payload)});
        }
      },
      message);
}

void Client::call(uint32_t id, const std::string& name, const net::NetValue& payload) {
  send(net::wire::Call{id, name, payload}, true);
  session_->send_packets();
}

void Client::send_patch(const std::string& table, const std::vector<net::PatchOp>& ops) {
  send(net::wire::PatchMsg{net::Patch{table, 0, ops}}, true);
  session_->send_packets();
}

void Client::send_input(uint64_t tick, const std::vector<net::NetValue>& inputs) {
  // Before the Welcome the server waits for the Hello alone: an input that overtook a lost Hello would
  // be the first message it read from this client, and it would refuse the join.
  if (me_ == 0) return;
  input_sent_ = true;
  if (snapshots_.newest != acked_) acked_parts_ = acknowledge_snapshot(snapshots_, snapshots_.newest);
  acked_ = snapshots_.newest;
  send(net::wire::Input{tick, acked_, acked_parts_, inputs}, false);
  session_->send_packets();
}

void Client::announce(Notices& notices) const {
  bool joined = me_ != 0 && !awaiting_state_;
  notices.push_back(net::notice::Session{joined ? net::NetRole::Client : net::NetRole::Connecting, me_, room_, ""});
}

void Client::request_state(uint64_t protocol) {
  protocol_ = protocol;
  if (ended_ || me_ == 0) return;  // the Welcome still to come brings the state anyway
  awaiting_state_ = true;
  tick_patches_.clear();
  tick_patch_bytes_ = 0;
  send(net::wire::Hello{protocol_, name_}, true);
  session_->send_packets();
}

void Client::disconnect() {
  session_->disconnect();
  ended_ = true;
}

double Client::rtt() const { return rtt_ > 0 ? rtt_ : session_->network_info().rtt; }

}  // namespace quarlo::net_plugin
