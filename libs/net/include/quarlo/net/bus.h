// bus.h: the payloads of the net.out and net.in bus messages: a batch header, then a count and that
// many commands (script to network plugin) or notices (network plugin to script).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "quarlo/core/batch_header.h"
#include "quarlo/net/protocol.h"
#include "quarlo/net/ratelimit.h"
#include "quarlo/net/schema.h"
#include "quarlo/net/snapshot.h"
#include "quarlo/net/wire.h"
#include "quarlo/payloads/net_messages.h"

namespace quarlo::net {

// The bus message kinds these payloads travel under, named in the message catalogue.
using quarlo::kNetInKind;
using quarlo::kNetOutKind;

// The network role of a script session; the byte is the wire form.
enum class NetRole : uint8_t { Offline = 0, Server = 1, Host = 2, Connecting = 3, Client = 4 };

bool role_is_authority(NetRole role);  // offline, server and host
const char* role_name(NetRole role);
inline uint8_t role_byte(NetRole role) { return static_cast<uint8_t>(role); }
[[nodiscard]] Decoded<NetRole> role_from_byte(uint8_t byte);

struct CallTarget {
  enum class Kind : uint8_t { Server = 0, All = 1, Peer = 2 };
  Kind kind = Kind::Server;
  uint32_t peer = 0;  // Peer
  friend bool operator==(const CallTarget&, const CallTarget&) = default;
};

// A simulated link's conditions.
struct LinkConditions {
  double latency_ms = 0, jitter_ms = 0;
  double loss = 0, dup = 0, reorder = 0;  // probabilities 0..1
  friend bool operator==(const LinkConditions&, const LinkConditions&) = default;
};

// Join or serve a simulated network, stored by the test harness before a Start.
struct SimLaunch {
  enum class Kind : uint8_t { Server = 0, Client = 1 };
  Kind kind = Kind::Server;
  uint32_t network = 0;
  uint64_t seed = 0;       // Server
  uint32_t max_peers = 0;  // Server
  uint32_t server = 0;     // Client: the server's endpoint id
  std::string name;        // Client: the user name
  LinkConditions conditions;
  friend bool operator==(const SimLaunch&, const SimLaunch&) = default;
};

// One snapshot table of a tick. Whole, `state` is every item; otherwise it is what changed since the
// previous command that carried the table (the items written, whole, and the keys in `removed`), so a
// command costs what changed and not the whole state. The hidden keys are always the tick's own.
struct TableSnapshot {
  std::string name;
  Table state;
  std::vector<std::pair<uint32_t, std::vector<ItemKey>>> hidden;  // per peer, keys it must not see
  std::optional<std::pair<std::string, std::string>> position;    // x and y field names
  bool whole = true;
  std::vector<ItemKey> removed{};  // not whole: the items gone since, in key order
  friend bool operator==(const TableSnapshot&, const TableSnapshot&) = default;
};

struct PeerCircle {
  uint32_t peer = 0;
  Circle circle;
  friend bool operator==(const PeerCircle& a, const PeerCircle& b) {
    return a.peer == b.peer && a.circle.x == b.circle.x && a.circle.y == b.circle.y && a.circle.radius == b.circle.radius;
  }
};

namespace command {
struct Launch { SimLaunch launch; friend bool operator==(const Launch&, const Launch&) = default; };
struct Start { uint64_t build = 0; friend bool operator==(const Start&, const Start&) = default; };
struct Host {
  uint16_t port = 0;  // 0 picks a free one
  uint32_t max_peers = 0;
  uint64_t build = 0;
  friend bool operator==(const Host&, const Host&) = default;
};
struct Join {
  std::string address;  // "host:port"
  std::string token;    // base64 connect token, or empty
  std::string room, name;
  uint64_t build = 0;
  friend bool operator==(const Join&, const Join&) = default;
};
struct Leave { friend bool operator==(const Leave&, const Leave&) = default; };
struct SchemaDef { Schema schema; friend bool operator==(const SchemaDef&, const SchemaDef&) = default; };
struct Replicate { TableDecl table; friend bool operator==(const Replicate&, const Replicate&) = default; };
struct Rpc {
  std::string name, schema;  // schema empty for none
  double rate = 10;          // calls a second per peer
  friend bool operator==(const Rpc&, const Rpc&) = default;
};
struct Patch {
  std::string table;
  std::vector<PatchOp> ops;
  friend bool operator==(const Patch&, const Patch&) = default;
};
struct Call {
  uint32_t id = 0;
  std::string name;
  NetValue payload;
  CallTarget target;
  friend bool operator==(const Call&, const Call&) = default;
};
struct Reply {
  uint32_t peer = 0, id = 0;
  bool ok = false;
  NetValue value;
  friend bool operator==(const Reply&, const Reply&) = default;
};
struct Kick { uint32_t peer = 0; std::string reason; friend bool operator==(const Kick&, const Kick&) = default; };
struct ServerClock {
  uint64_t tick = 0;
  double time = 0;  // seconds since the room started
  friend bool operator==(const ServerClock&, const ServerClock&) = default;
};
struct Conditions { LinkConditions conditions; friend bool operator==(const Conditions&, const Conditions&) = default; };
struct PersistData { NetValue data; friend bool operator==(const PersistData&, const PersistData&) = default; };
struct Input {
  uint64_t tick = 0;
  std::vector<NetValue> inputs;  // inputs[i] is for tick - i
  friend bool operator==(const Input&, const Input&) = default;
};
struct Snapshot {
  uint64_t tick = 0;
  double time = 0;
  std::vector<TableSnapshot> tables;
  std::vector<PeerCircle> circles;
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};
struct InputSchema { std::string name; friend bool operator==(const InputSchema&, const InputSchema&) = default; };
struct Event {
  std::string name;
  NetValue payload;
  CallTarget target;
  uint64_t tick = 0;
  friend bool operator==(const Event&, const Event&) = default;
};
struct SnapshotBandwidth {
  uint32_t bytes_per_second = 0;  // 0: no limit
  friend bool operator==(const SnapshotBandwidth&, const SnapshotBandwidth&) = default;
};
}  // namespace command

// Variant index = the tag byte.
using NetCommand = std::variant<command::Launch, command::Start, command::Host, command::Join, command::Leave,
                                command::SchemaDef, command::Replicate, command::Rpc, command::Patch, command::Call,
                                command::Reply, command::Kick, command::ServerClock, command::Conditions,
                                command::PersistData, command::Input, command::Snapshot, command::InputSchema,
                                command::Event, command::SnapshotBandwidth>;

// One item of a snapshot notice: its fields, and the tick of the snapshot whose state they are (older
// than the notice's own tick for an item the snapshot did not refresh).
struct SnapshotItem {
  ItemKey key;
  uint64_t tick = 0;
  ItemFields fields;
  friend bool operator==(const SnapshotItem&, const SnapshotItem&) = default;
};
// What one table's items did since the previous snapshot notice: the items added or changed (fields
// or tick) with their whole fields, and the keys removed, each list in key order.
struct ItemChanges {
  std::vector<SnapshotItem> written;
  std::vector<ItemKey> removed;
  friend bool operator==(const ItemChanges&, const ItemChanges&) = default;
};

namespace notice {
struct Session {
  NetRole role = NetRole::Offline;
  uint32_t me = 0;  // 0 before the server has told it, and on a dedicated server
  std::string room;
  std::string message;  // empty, or why the session ended
  friend bool operator==(const Session&, const Session&) = default;
};
struct PeerJoined { PeerInfo peer; friend bool operator==(const PeerJoined&, const PeerJoined&) = default; };
struct PeerLeft { uint32_t id = 0; std::string reason; friend bool operator==(const PeerLeft&, const PeerLeft&) = default; };
struct Patch {
  uint32_t from = 0;  // 0 is the server
  net::Patch patch;
  friend bool operator==(const Patch&, const Patch&) = default;
};
struct Call {
  uint32_t from = 0, id = 0;
  std::string name;
  NetValue payload;
  friend bool operator==(const Call&, const Call&) = default;
};
struct Reply {
  uint32_t id = 0;
  bool ok = false;
  NetValue value;
  friend bool operator==(const Reply&, const Reply&) = default;
};
struct Clock {
  uint64_t tick = 0;
  double time = 0;  // seconds
  double rtt = 0;   // seconds: the round trip the client knows of when the stamp arrived; 0: none yet
  friend bool operator==(const Clock&, const Clock&) = default;
};
struct Stats {
  uint32_t peer = 0;
  double rtt = 0;   // seconds
  double loss = 0;  // 0..1
  double down_bps = 0, up_bps = 0, snapshot_bps = 0;
  uint32_t dropped = 0;
  friend bool operator==(const Stats&, const Stats&) = default;
};
struct PersistRequest { friend bool operator==(const PersistRequest&, const PersistRequest&) = default; };
struct Restore { NetValue data; friend bool operator==(const Restore&, const Restore&) = default; };
struct PeerInputs {
  uint32_t peer = 0;
  uint64_t tick = 0;
  std::vector<NetValue> inputs;
  friend bool operator==(const PeerInputs&, const PeerInputs&) = default;
};
// A snapshot's state as the changes since the session's previous snapshot notice (with `whole`, since
// empty tables), so a notice costs what changed, not the whole state. Every table of the state is
// named, changed or not; a table the previous state had and this one does not name is gone.
struct Snapshot {
  uint64_t tick = 0;
  double time = 0;
  int64_t lead = 0;
  double rtt = 0;      // seconds
  uint32_t bytes = 0;  // size of the received snapshot message
  bool whole = false;
  std::map<std::string, ItemChanges> tables;
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};
struct Event {
  uint64_t tick = 0;
  std::string name;
  NetValue payload;
  friend bool operator==(const Event&, const Event&) = default;
};
}  // namespace notice

using NetNotice = std::variant<notice::Session, notice::PeerJoined, notice::PeerLeft, notice::Patch, notice::Call,
                               notice::Reply, notice::Clock, notice::Stats, notice::PersistRequest, notice::Restore,
                               notice::PeerInputs, notice::Snapshot, notice::Event>;

void encode_call_target(const CallTarget& target, Writer& w);
[[nodiscard]] Decoded<CallTarget> decode_call_target(Reader& r);
void encode_link_conditions(const LinkConditions& c, Writer& w);
[[nodiscard]] Decoded<LinkConditions> decode_link_conditions(Reader& r);
void encode_item_keys(const std::vector<ItemKey>& keys, Writer& w);
[[nodiscard]] Decoded<std::vector<ItemKey>> decode_item_keys(Reader& r);

void encode_net_command(const NetCommand& command, Writer& w);
[[nodiscard]] Decoded<NetCommand> decode_net_command(Reader& r);
void encode_net_notice(const NetNotice& notice, Writer& w);
[[nodiscard]] Decoded<NetNotice> decode_net_notice(Reader& r);

// A count, then the records; a reader returns every record or the first error, never a part.
std::vector<uint8_t> encode_command_batch(const std::vector<NetCommand>& commands);
[[nodiscard]] Decoded<std::vector<NetCommand>> decode_command_batch(std::span<const uint8_t> body);
std::vector<uint8_t> encode_notice_batch(const std::vector<NetNotice>& notices);
[[nodiscard]] Decoded<std::vector<NetNotice>> decode_notice_batch(std::span<const uint8_t> body);

struct NetOutBatch {
  uint32_t endpoint = 0;
  std::vector<NetCommand> commands;
};
struct NetInBatch {
  uint32_t endpoint = 0;
  std::vector<NetNotice> notices;
};

// Why a net.in payload was dropped; `log_text` is the line to log (empty for a short payload).
struct NetInError {
  enum class Kind : uint8_t { Short, Version, Body };
  Kind kind = Kind::Short;
  uint16_t version = 0;  // Version
  CodecError codec;      // Body
  std::string log_text() const;
};

std::vector<uint8_t> encode_net_out(uint32_t endpoint, const std::vector<NetCommand>& commands);
// The endpoint and commands, or the error text ("net.out: ...").
[[nodiscard]] Result<NetOutBatch> decode_net_out(std::span<const uint8_t> payload);
std::vector<uint8_t> encode_net_in(uint32_t endpoint, const std::vector<NetNotice>& notices);
[[nodiscard]] Result<NetInBatch, NetInError> decode_net_in(std::span<const uint8_t> payload);

}  // namespace quarlo::net
