// client.h: the session protocol of the joining side: Hello once, server messages to notices, the
// script's calls, patches and inputs, acknowledgements, statistics and the end of the session.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "client_session.h"
#include "declarations.h"
#include "quarlo/net/bus.h"
#include "client_snapshots.h"

namespace quarlo::net_plugin {

using Notices = std::vector<net::NetNotice>;

// The longest run of patches a client holds back waiting for the last of their tick.
inline constexpr size_t kMaxTickPatches = 4096;
// The most replicated state a client keeps: the decoded size of the newest snapshot's state and of the
// patches it holds for a tick still to end. A host whose state grows past it loses the client, which
// leaves with kStateLimitReason.
inline constexpr size_t kClientStateLimit = size_t{32} << 20;
inline constexpr const char* kStateLimitReason = "the host's replicated state passed the client's limit of {:g} MiB";

class Client {
 public:
  Client(std::unique_ptr<ClientSession> session, std::string name, uint64_t protocol);

  void update(double dt, const Declarations& decl, Notices& notices);
  void handle_message(net::WireMessage message, Notices& notices);
  void call(uint32_t id, const std::string& name, const net::NetValue& payload);
  void send_patch(const std::string& table, const std::vector<net::PatchOp>& ops);
  void send_input(uint64_t tick, const std::vector<net::NetValue>& inputs);
  void set_conditions(const net::LinkConditions& c) { session_->set_conditions(c); }
  void announce(Notices& notices) const;
  // The game started again on this side (a reload) with empty tables: the room's state is asked for
  // again, in a Hello carrying `protocol`, and comes back as a join gets it. Until the Welcome that
  // answers it the client announces itself as connecting and drops the patches that still arrive (the
  // state sent after them holds them).
  void request_state(uint64_t protocol);
  bool is_ended() const { return ended_; }
  void disconnect();
  double rtt() const;
  uint32_t me() const { return me_; }
  ClientSession& session() { return *session_; }
  const ClientSnapshots& snapshots() const { return snapshots_; }
  // Bytes of decoded state past which the client leaves (kClientStateLimit unless set).
  void set_state_limit(size_t bytes) { state_limit_ = bytes; }

 private:
  void send(const net::WireMessage& m, bool reliable);
  // The shown state and the held patches passed state_limit_; the state is measured again only when
  // `shown_changed` and it may have grown.
  bool state_over_limit(bool shown_changed);
  // The notice of a decoded snapshot: its tables, and the items it did not refresh with their ticks.
  // The notice of a snapshot whose state is `to`, as its change from `from` (`whole`: from empty tables).
  net::notice::Snapshot snapshot_notice(const net::wire::Snapshot& s, uint32_t bytes, const TickedState& from,
                                        const TickedState& to, bool whole) const;

  std::unique_ptr<ClientSession> session_;
  std::string name_;     // the display name sent in Hello
  std::string refusal_;  // the last Refuse's reason
  std::string room_;
  ClientSnapshots snapshots_;
  std::vector<net::notice::Patch> tick_patches_;  // a server tick's patches so far, until its last
  size_t tick_patch_bytes_ = 0;  // the heap memory they hold
  bool patches_held_ = false;    // a patch was held back since the limit was last checked
  uint64_t protocol_ = 0;
  size_t state_limit_ = kClientStateLimit;
  size_t measured_items_ = 0;  // the shown state's item count when its size was last measured
  double measured_at_ = -1;    // and when (time_)
  size_t measured_bytes_ = 0;  // and the size
  double time_ = 0, last_stats_ = 0;  // seconds
  uint64_t acked_ = 0, acked_parts_ = 0;  // the snapshot tick acknowledged, and its parts the client holds
  std::deque<uint64_t> published_;        // the ticks of the latest snapshot notices
  TickedState shown_;         // the state of the last snapshot notice, which the next one changes
  TickedState shown_before_;  // within an update, the state before it (a later part may redo that notice)
  bool shown_any_ = false;    // a snapshot notice went out: the next is a change, not the whole state
  uint64_t snapshot_bytes_ = 0, snapshot_bytes_at_stats_ = 0, received_at_stats_ = 0, sent_at_stats_ = 0;
  double rtt_ = 0;  // seconds, from the last Clock with a positive rtt
  // Seconds: the round trip the clock stamps and snapshots are given, the channel layer's at the
  // Welcome and then the server's measure.
  double clock_rtt_ = 0;
  uint32_t me_ = 0;
  int ack_repeats_ = 0;  // updates that still send the Ack of acked_
  bool hello_sent_ = false, ended_ = false, input_sent_ = false, awaiting_state_ = false;
};

}  // namespace quarlo::net_plugin
