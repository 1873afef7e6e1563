/*
 * Converts commands and notices to byte batches and back. A record is its variant index as one tag
 * byte, followed by the fields a visitor writes; a batch is a record count and then the records
 * back to back, and encode_net_out and encode_net_in put a header with the endpoint in front.
 * Decoding checks the header and its version first, then reads record after record, the tag
 * choosing which fields to expect. The bytes carry no field names and no record lengths, so a
 * writer and its reader must agree exactly on order and type, and one bad record fails its whole
 * batch. Nothing is kept between calls: the Writer or Reader passed along holds the position.
 */
#include "quarlo/net/bus.h"

#include <algorithm>

#include <fmt/format.h>

namespace quarlo::net {
namespace {

// --- writers ---------------------------------------------------------------------------------------

void put_decl(const TableDecl& t, Writer& w) {
  // The order here is the format, and get_decl reads the same eight values back. Swapping two
  // neighbouring strings on one side only would still decode without an error, but into the wrong
  // fields.
  w.put_str(t.name), w.put_str(t.key), w.put_str(t.owner);
  w.put_bool(t.owner_visible), w.put_bool(t.owner_authority), w.put_bool(t.snapshot);
  w.put_str(t.schema);
  w.put_bool(t.predict);
}

// The kind byte goes first because it decides which fields follow: seed and max_peers for a
// server, the server and a name otherwise. The link conditions close both forms, so get_launch
// reads them after its branch.
void put_launch(const SimLaunch& l, Writer& w) {
  w.put_u8(static_cast<uint8_t>(l.kind));
  w.put_varint(l.network);
  if (l.kind == SimLaunch::Kind::Server) {
    w.put_u64(l.seed), w.put_varint(l.max_peers);
  } else {
    w.put_varint(l.server), w.put_str(l.name);
  }
  encode_link_conditions(l.conditions, w);
}

// Writes only the fields; encode_net_command has already written the tag. std::visit needs an
// overload for every alternative, so a new command does not compile until it gets one here. The
// matching case in get_command has no such check and must be kept in step by hand.
struct EncodeCommand {
  Writer& w;
  void operator()(const command::Launch& c) { put_launch(c.launch, w); }
  void operator()(const command::Start& c) { w.put_u64(c.build); }
  void operator()(const command::Host& c) { w.put_varint(c.port), w.put_varint(c.max_peers), w.put_u64(c.build); }
  void operator()(const command::Join& c) {
    w.put_str(c.address), w.put_str(c.token), w.put_str(c.room), w.put_str(c.name), w.put_u64(c.build);
  }
  // No fields, so the whole record is its tag byte.
  void operator()(const command::Leave&) {}
  void operator()(const command::SchemaDef& c) { encode_schema(c.schema, w); }
  void operator()(const command::Replicate& c) { put_decl(c.table, w); }
  void operator()(const command::Rpc& c) { w.put_str(c.name), w.put_str(c.schema), w.put_f64(c.rate); }
  // A command carries the operations of one named table, whereas notice::Patch carries a complete
  // patch and the peer it came from, hence the two different encoders.
  void operator()(const command::Patch& c) { w.put_str(c.table), encode_patch_ops(c.ops, w); }
  void operator()(const command::Call& c) {
    w.put_varint(c.id), w.put_str(c.name), encode_value(c.payload, w), encode_call_target(c.target, w);
  }
  void operator()(const command::Reply& c) {
    w.put_varint(c.peer), w.put_varint(c.id), w.put_bool(c.ok), encode_value(c.value, w);
  }
  void operator()(const command::Kick& c) { w.put_varint(c.peer), w.put_str(c.reason); }
  void operator()(const command::ServerClock& c) { w.put_varint(c.tick), w.put_f64(c.time); }
  void operator()(const command::Conditions& c) { encode_link_conditions(c.conditions, w); }
  void operator()(const command::PersistData& c) { encode_value(c.data, w); }
  void operator()(const command::Input& c) { w.put_varint(c.tick), encode_value_list(c.inputs, w); }
  void operator()(const command::Snapshot& c) {
    w.put_varint(c.tick), w.put_f64(c.time);
    // Each nested list is preceded by its length, which is all the reader has to tell where one
    // table ends and the next begins.
    w.put_varint(c.tables.size());
    for (const TableSnapshot& t : c.tables) {
      w.put_str(t.name);
      w.put_bool(t.whole);
      encode_table_state(w, t.state);
      encode_item_keys(t.removed, w);
      w.put_varint(t.hidden.size());
      for (const auto& [peer, keys] : t.hidden) w.put_varint(peer), encode_item_keys(keys, w);
      // The optional pair is flattened to two strings, with an empty x name standing for no
      // position. A position therefore has to have a non-empty x name to come back as one.
      w.put_str(t.position ? t.position->first : "");
      w.put_str(t.position ? t.position->second : "");
    }
    w.put_varint(c.circles.size());
    for (const PeerCircle& p : c.circles) {
      w.put_varint(p.peer), w.put_f64(p.circle.x), w.put_f64(p.circle.y), w.put_f64(p.circle.radius);
    }
  }
  void operator()(const command::InputSchema& c) { w.put_str(c.name); }
  void operator()(const command::Event& c) {
    w.put_str(c.name), encode_value(c.payload, w), encode_call_target(c.target, w), w.put_varint(c.tick);
  }
  void operator()(const command::SnapshotBandwidth& c) { w.put_varint(c.bytes_per_second); }
};

// Counterpart of EncodeCommand for the other direction: fields only, in the order the matching
// case of get_notice reads them.
struct EncodeNotice {
  Writer& w;
  void operator()(const notice::Session& n) {
    w.put_u8(role_byte(n.role)), w.put_varint(n.me), w.put_str(n.room), w.put_str(n.message);
  }
  void operator()(const notice::PeerJoined& n) { encode_peer_info(w, n.peer); }
  void operator()(const notice::PeerLeft& n) { w.put_varint(n.id), w.put_str(n.reason); }
  void operator()(const notice::Patch& n) { w.put_varint(n.from), encode_patch(n.patch, w); }
  void operator()(const notice::Call& n) {
    w.put_varint(n.from), w.put_varint(n.id), w.put_str(n.name), encode_value(n.payload, w);
  }
  void operator()(const notice::Reply& n) { w.put_varint(n.id), w.put_bool(n.ok), encode_value(n.value, w); }
  void operator()(const notice::Clock& n) { w.put_varint(n.tick), w.put_f64(n.time), w.put_f64(n.rtt); }
  void operator()(const notice::Stats& n) {
    w.put_varint(n.peer), w.put_f64(n.rtt), w.put_f64(n.loss), w.put_f64(n.down_bps), w.put_f64(n.up_bps);
    w.put_f64(n.snapshot_bps), w.put_varint(n.dropped);
  }
  void operator()(const notice::PersistRequest&) {}
  void operator()(const notice::Restore& n) { encode_value(n.data, w); }
  void operator()(const notice::PeerInputs& n) {
    w.put_varint(n.peer), w.put_varint(n.tick), encode_value_list(n.inputs, w);
  }
  void operator()(const notice::Snapshot& n) {
    // lead is signed, so it goes out in zigzag form, which maps small negative numbers to small
    // unsigned ones: -1 becomes 1, 1 becomes 2, -2 becomes 3.
    w.put_varint(n.tick), w.put_f64(n.time), w.put_zigzag(n.lead), w.put_f64(n.rtt), w.put_varint(n.bytes);
    w.put_bool(n.whole);
    w.put_varint(n.tables.size());
    for (const auto& [name, changes] : n.tables) {
      w.put_str(name), w.put_varint(changes.written.size());
      for (const SnapshotItem& item : changes.written) {
        // Each item carries a tick of its own besides the tick of the snapshot, then a field count
        // and that many name and value pairs.
        encode_item_key(item.key, w), w.put_varint(item.tick), w.put_varint(item.fields.size());
        for (const NetEntry& field : item.fields) w.put_str(field.key), encode_value(field.value, w);
      }
      encode_item_keys(changes.removed, w);
    }
  }
  void operator()(const notice::Event& n) { w.put_varint(n.tick), w.put_str(n.name), encode_value(n.payload, w); }
};

// --- readers ---------------------------------------------------------------------------------------

Decoded<TableDecl> get_decl(Reader& r) {
  TableDecl t;
  NET_TRY(name, r.get_str());
  NET_TRY(key, r.get_str());
  NET_TRY(owner, r.get_str());
  NET_TRY(owner_visible, r.get_bool());
  NET_TRY(owner_authority, r.get_bool());
  NET_TRY(snapshot, r.get_bool());
  NET_TRY(schema, r.get_str());
  NET_TRY(predict, r.get_bool());
  // The values are passed by position, so the order here must follow the members of TableDecl as
  // well as the order on the wire.
  return TableDecl{std::move(name), std::move(key), std::move(owner), owner_visible, owner_authority, snapshot,
                   std::move(schema), predict};
}

Decoded<SimLaunch> get_launch(Reader& r) {
  SimLaunch l;
  NET_TRY(kind, r.get_u8());
  // The byte is checked before the cast, so l.kind holds 0 or 1 and the branch below picks the
  // same fields that put_launch wrote. A third kind needs this limit raised.
  if (kind > 1) return codec_err("launch");
  l.kind = static_cast<SimLaunch::Kind>(kind);
  NET_TRY(network, r.get_u32());
  l.network = network;
  if (l.kind == SimLaunch::Kind::Server) {
    NET_TRY(seed, r.get_u64());
    NET_TRY(max_peers, r.get_u32());
    l.seed = seed, l.max_peers = max_peers;
  } else {
    NET_TRY(server, r.get_u32());
    NET_TRY(name, r.get_str());
    l.server = server, l.name = std::move(name);
  }
  NET_TRY(conditions, decode_link_conditions(r));
  l.conditions = conditions;
  return l;
}

// Reads one table of command::Snapshot, in the order EncodeCommand writes it: name, whole flag,
// state, removed keys, the keys hidden from each peer, position names.
Decoded<TableSnapshot> get_table_snapshot(Reader& r) {
  TableSnapshot t;
  NET_TRY(name, r.get_str());
  NET_TRY(whole, r.get_bool());
  NET_TRY(state, decode_table_state(r));
  NET_TRY(removed, decode_item_keys(r));
  t.name = std::move(name), t.whole = whole, t.state = std::move(state), t.removed = std::move(removed);
  NET_TRY(hidden, r.get_count());
  t.hidden.reserve(hidden);
  for (size_t i = 0; i < hidden; ++i) {
    NET_TRY(peer, r.get_u32());
    NET_TRY(keys, decode_item_keys(r));
    t.hidden.push_back({peer, std::move(keys)});
  }
  // Both names are on the wire even when there is no position, so both are read before the choice
  // is made. Skipping y when x is empty would leave the reader at the wrong byte for the next
  // table.
  NET_TRY(x, r.get_str());
  NET_TRY(y, r.get_str());
  if (!x.empty()) t.position = std::pair(std::move(x), std::move(y));  // an empty x name: no position
  return t;
}

// The case numbers are the indices of the alternatives in NetCommand, because encode_net_command
// writes index() as the tag. Inserting or reordering alternatives there shifts the numbers, so the
// cases here have to move with them; appending one at the end leaves the existing tags alone.
Decoded<NetCommand> get_command(uint8_t tag, Reader& r) {
  switch (tag) {
    case 0: {
      NET_TRY(launch, get_launch(r));
      return NetCommand(command::Launch{std::move(launch)});
    }
    case 1: {
      NET_TRY(build, r.get_u64());
      return NetCommand(command::Start{build});
    }
    case 2: {
      NET_TRY(port, r.get_varint());
      // The port is read at full width and checked before it is narrowed. Without the check, 65536
      // would be cast to port 0 and 65537 to port 1.
      if (port > 65535) return codec_err("port");
      NET_TRY(max_peers, r.get_u32());
      NET_TRY(build, r.get_u64());
      return NetCommand(command::Host{static_cast<uint16_t>(port), max_peers, build});
    }
    case 3: {
      NET_TRY(address, r.get_str());
      NET_TRY(token, r.get_str());
      NET_TRY(room, r.get_str());
      NET_TRY(name, r.get_str());
      NET_TRY(build, r.get_u64());
      return NetCommand(command::Join{std::move(address), std::move(token), std::move(room), std::move(name), build});
    }
    case 4: return NetCommand(command::Leave{});
    case 5: {
      NET_TRY(schema, decode_schema(r));
      return NetCommand(command::SchemaDef{std::move(schema)});
    }
    case 6: {
      NET_TRY(decl, get_decl(r));
      return NetCommand(command::Replicate{std::move(decl)});
    }
    case 7: {
      NET_TRY(name, r.get_str());
      NET_TRY(schema, r.get_str());
      NET_TRY(rate, r.get_f64());
      return NetCommand(command::Rpc{std::move(name), std::move(schema), rate});
    }
    case 8: {
      NET_TRY(table, r.get_str());
      NET_TRY(ops, decode_patch_ops(r));
      return NetCommand(command::Patch{std::move(table), std::move(ops)});
    }
    case 9: {
      NET_TRY(id, r.get_u32());
      NET_TRY(name, r.get_str());
      NET_TRY(payload, decode_value(r, 0));
      NET_TRY(target, decode_call_target(r));
      return NetCommand(command::Call{id, std::move(name), std::move(payload), target});
    }
    case 10: {
      NET_TRY(peer, r.get_u32());
      NET_TRY(id, r.get_u32());
      NET_TRY(ok, r.get_bool());
      NET_TRY(value, decode_value(r, 0));
      return NetCommand(command::Reply{peer, id, ok, std::move(value)});
    }
    case 11: {
      NET_TRY(peer, r.get_u32());
      NET_TRY(reason, r.get_str());
      return NetCommand(command::Kick{peer, std::move(reason)});
    }
    case 12: {
      NET_TRY(tick, r.get_varint());
      NET_TRY(time, r.get_f64());
      return NetCommand(command::ServerClock{tick, time});
    }
    case 13: {
      NET_TRY(conditions, decode_link_conditions(r));
      return NetCommand(command::Conditions{conditions});
    }
    case 14: {
      NET_TRY(data, decode_value(r, 0));
      return NetCommand(command::PersistData{std::move(data)});
    }
    case 15: {
      NET_TRY(tick, r.get_varint());
      NET_TRY(inputs, decode_value_list(r));
      return NetCommand(command::Input{tick, std::move(inputs)});
    }
    case 16: {
      command::Snapshot s;
      NET_TRY(tick, r.get_varint());
      NET_TRY(time, r.get_f64());
      s.tick = tick, s.time = time;
      NET_TRY(tables, r.get_count());
      s.tables.reserve(tables);
      // Tables stay a list in wire order, repeated names included, unlike notice::Snapshot, which
      // keys them by name.
      for (size_t i = 0; i < tables; ++i) {
        NET_TRY(t, get_table_snapshot(r));
        s.tables.push_back(std::move(t));
      }
      NET_TRY(circles, r.get_count());
      s.circles.reserve(circles);
      for (size_t i = 0; i < circles; ++i) {
        NET_TRY(peer, r.get_u32());
        NET_TRY(x, r.get_f64());
        NET_TRY(y, r.get_f64());
        NET_TRY(radius, r.get_f64());
        s.circles.push_back({peer, {x, y, radius}});
      }
      return NetCommand(std::move(s));
    }
    case 17: {
      NET_TRY(name, r.get_str());
      return NetCommand(command::InputSchema{std::move(name)});
    }
    case 18: {
      NET_TRY(name, r.get_str());
      NET_TRY(payload, decode_value(r, 0));
      NET_TRY(target, decode_call_target(r));
      NET_TRY(tick, r.get_varint());
      return NetCommand(command::Event{std::move(name), std::move(payload), target, tick});
    }
    case 19: {
      NET_TRY(bytes, r.get_u32());
      return NetCommand(command::SnapshotBandwidth{bytes});
    }
    // Tags run from 0 to 19, so 20 and above end here. An unknown record cannot be skipped, since
    // nothing tells how long it is, and the error ends the batch.
    default: return codec_err("command tag");
  }
}

// Same scheme as get_command for NetNotice: the case number is the index of the alternative, 0 to
// 12, and each case reads its fields in the order EncodeNotice writes them.
Decoded<NetNotice> get_notice(uint8_t tag, Reader& r) {
  switch (tag) {
    case 0: {
      NET_TRY(byte, r.get_u8());
      // The byte goes through role_from_byte rather than a plain cast, so a Session that decodes
      // holds one of the five roles and role_name can index its table with it.
      NET_TRY(role, role_from_byte(byte));
      NET_TRY(me, r.get_u32());
      NET_TRY(room, r.get_str());
      NET_TRY(message, r.get_str());
      return NetNotice(notice::Session{role, me, std::move(room), std::move(message)});
    }
    case 1: {
      NET_TRY(peer, decode_peer_info(r));
      return NetNotice(notice::PeerJoined{std::move(peer)});
    }
    case 2: {
      NET_TRY(id, r.get_u32());
      NET_TRY(reason, r.get_str());
      return NetNotice(notice::PeerLeft{id, std::move(reason)});
    }
    case 3: {
      NET_TRY(from, r.get_u32());
      NET_TRY(patch, decode_patch(r));
      return NetNotice(notice::Patch{from, std::move(patch)});
    }
    case 4: {
      NET_TRY(from, r.get_u32());
      NET_TRY(id, r.get_u32());
      NET_TRY(name, r.get_str());
      NET_TRY(payload, decode_value(r, 0));
      return NetNotice(notice::Call{from, id, std::move(name), std::move(payload)});
    }
    case 5: {
      NET_TRY(id, r.get_u32());
      NET_TRY(ok, r.get_bool());
      NET_TRY(value, decode_value(r, 0));
      return NetNotice(notice::Reply{id, ok, std::move(value)});
    }
    case 6: {
      NET_TRY(tick, r.get_varint());
      NET_TRY(time, r.get_f64());
      NET_TRY(rtt, r.get_f64());
      return NetNotice(notice::Clock{tick, time, rtt});
    }
    case 7: {
      NET_TRY(peer, r.get_u32());
      NET_TRY(rtt, r.get_f64());
      NET_TRY(loss, r.get_f64());
      NET_TRY(down, r.get_f64());
      NET_TRY(up, r.get_f64());
      NET_TRY(snapshot_bps, r.get_f64());
      NET_TRY(dropped, r.get_u32());
      return NetNotice(notice::Stats{peer, rtt, loss, down, up, snapshot_bps, dropped});
    }
    case 8: return NetNotice(notice::PersistRequest{});
    case 9: {
      NET_TRY(data, decode_value(r, 0));
      return NetNotice(notice::Restore{std::move(data)});
    }
    case 10: {
      NET_TRY(peer, r.get_u32());
      NET_TRY(tick, r.get_varint());
      NET_TRY(inputs, decode_value_list(r));
      return NetNotice(notice::PeerInputs{peer, tick, std::move(inputs)});
    }
    case 11: {
      notice::Snapshot s;
      NET_TRY(tick, r.get_varint());
      NET_TRY(time, r.get_f64());
      NET_TRY(lead, r.get_zigzag());
      NET_TRY(rtt, r.get_f64());
      NET_TRY(bytes, r.get_u32());
      // Stored before the table loop, where the name tick is declared again for the single items.
      s.tick = tick, s.time = time, s.lead = lead, s.rtt = rtt, s.bytes = bytes;
      NET_TRY(whole, r.get_bool());
      s.whole = whole;
      NET_TRY(tables, r.get_count());
      for (size_t i = 0; i < tables; ++i) {
        NET_TRY(name, r.get_str());
        ItemChanges changes;
        NET_TRY(written, r.get_count());
        changes.written.reserve(written);
        for (size_t j = 0; j < written; ++j) {
          SnapshotItem item;
          NET_TRY(key, decode_item_key(r));
          // This is the item's own tick and hides the snapshot's tick of the same name inside the
          // loop.
          NET_TRY(tick, r.get_varint());
          NET_TRY(count, r.get_count());
          item.key = std::move(key), item.tick = tick;
          item.fields.reserve(count);
          for (size_t f = 0; f < count; ++f) {
            NET_TRY(field, r.get_str());
            NET_TRY(value, decode_value(r, 0));
            item.fields.set(std::move(field), std::move(value));
          }
          changes.written.push_back(std::move(item));
        }
        NET_TRY(removed, decode_item_keys(r));
        changes.removed = std::move(removed);
        // The entry is replaced as a whole: the written and removed lists of an earlier table with
        // this name are dropped, not merged.
        s.tables.insert_or_assign(std::move(name), std::move(changes));  // a later duplicate wins
      }
      return NetNotice(std::move(s));
    }
    case 12: {
      NET_TRY(tick, r.get_varint());
      NET_TRY(name, r.get_str());
      NET_TRY(payload, decode_value(r, 0));
      return NetNotice(notice::Event{tick, std::move(name), std::move(payload)});
    }
    default: return codec_err("notice tag");
  }
}

// Reads a count and then that many records, calling get once for each with the same reader, so
// each call has to stop exactly at the end of its record. The result is all or nothing: if the
// third of five records fails, the two already decoded are discarded and the caller gets the
// error.
template <class T, class Get>
Decoded<std::vector<T>> read_batch(std::span<const uint8_t> body, Get get) {
  Reader r(body);
  NET_TRY(n, r.get_count());
  std::vector<T> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    NET_TRY(record, get(r));
    out.push_back(std::move(record));
  }
  return out;  // bytes after the last record are not looked at
}

// Mirror of read_batch: the count, then each record through put into one shared writer. An empty
// list still writes its count of 0, which read_batch turns back into an empty vector.
template <class T, class Put>
std::vector<uint8_t> write_batch(const std::vector<T>& records, Put put) {
  Writer w;
  w.put_varint(records.size());
  for (const T& record : records) put(record, w);
  return w.take_bytes();
}

// Puts the fixed-size header in front of an encoded body. The record count ends up in two places,
// in the header and at the start of the body; the decoders in this file take the one in the body.
std::vector<uint8_t> with_header(uint32_t endpoint, size_t count, const std::vector<uint8_t>& body) {
  auto header = BatchHeader::make(endpoint, static_cast<uint32_t>(count)).bytes();
  // Sized for both parts at once, so the two copies below fill it completely: the header at offset
  // 0, the body from kSize on.
  std::vector<uint8_t> out(BatchHeader::kSize + body.size());
  std::copy(header.begin(), header.end(), out.begin());
  std::copy(body.begin(), body.end(), out.begin() + BatchHeader::kSize);
  return out;
}

}  // namespace

// Relies on the order of the roles: offline, server and host are 0 to 2 and count as authority,
// connecting and client are 3 and 4 and do not. A new role must be placed on the right side of
// that border.
bool role_is_authority(NetRole role) { return role_byte(role) < 3; }

const char* role_name(NetRole role) {
  // Indexed by the role's byte without a range check, so the names must stay in enum order and a
  // new role needs an entry here as well as a higher limit in role_from_byte.
  static const char* const names[] = {"offline", "server", "host", "connecting", "client"};
  return names[role_byte(role)];
}

Decoded<NetRole> role_from_byte(uint8_t byte) {
  if (byte >= 5) return codec_err("role");
  return static_cast<NetRole>(byte);
}

// The peer id is written for the Peer kind alone; the other kinds take a single byte. A peer value
// set on one of those is not sent and comes back as 0.
void encode_call_target(const CallTarget& target, Writer& w) {
  w.put_u8(static_cast<uint8_t>(target.kind));
  if (target.kind == CallTarget::Kind::Peer) w.put_varint(target.peer);
}

Decoded<CallTarget> decode_call_target(Reader& r) {
  NET_TRY(tag, r.get_u8());
  // Checked before the cast below: kinds 0 to 2 exist, and 3 or more is an error.
  if (tag > 2) return codec_err("target");
  CallTarget t{static_cast<CallTarget::Kind>(tag), 0};
  if (t.kind == CallTarget::Kind::Peer) {
    NET_TRY(peer, r.get_u32());
    t.peer = peer;
  }
  return t;
}

// Five doubles in a fixed order with no count or flags. Both the launch record and
// command::Conditions use this form, so a change here alters both.
void encode_link_conditions(const LinkConditions& c, Writer& w) {
  w.put_f64(c.latency_ms), w.put_f64(c.jitter_ms), w.put_f64(c.loss), w.put_f64(c.dup), w.put_f64(c.reorder);
}

Decoded<LinkConditions> decode_link_conditions(Reader& r) {
  NET_TRY(latency, r.get_f64());
  NET_TRY(jitter, r.get_f64());
  NET_TRY(loss, r.get_f64());
  NET_TRY(dup, r.get_f64());
  NET_TRY(reorder, r.get_f64());
  return LinkConditions{latency, jitter, loss, dup, reorder};
}

// A count followed by the keys. It serves the removed lists of both snapshot kinds and the
// per-peer hidden lists; an empty list is just its count of 0.
void encode_item_keys(const std::vector<ItemKey>& keys, Writer& w) {
  w.put_varint(keys.size());
  for (const ItemKey& k : keys) encode_item_key(k, w);
}

Decoded<std::vector<ItemKey>> decode_item_keys(Reader& r) {
  NET_TRY(n, r.get_count());
  std::vector<ItemKey> keys;
  keys.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    NET_TRY(k, decode_item_key(r));
    keys.push_back(std::move(k));
  }
  return keys;
}

// The tag is the position in the variant, so it needs no table of its own: Launch is written as 0
// and Leave as 4, the same numbers get_command switches on.
void encode_net_command(const NetCommand& command, Writer& w) {
  w.put_u8(static_cast<uint8_t>(command.index()));
  std::visit(EncodeCommand{w}, command);
}

// Reads one record and leaves the reader right behind it, which is what lets read_batch call it
// repeatedly.
Decoded<NetCommand> decode_net_command(Reader& r) {
  NET_TRY(tag, r.get_u8());
  return get_command(tag, r);
}

// Uses the index of NetNotice as its tag. The numbers overlap with those of commands, 3 being Join
// there and Patch here, so a reader has to know which kind of batch it holds.
void encode_net_notice(const NetNotice& notice, Writer& w) {
  w.put_u8(static_cast<uint8_t>(notice.index()));
  std::visit(EncodeNotice{w}, notice);
}

Decoded<NetNotice> decode_net_notice(Reader& r) {
  NET_TRY(tag, r.get_u8());
  return get_notice(tag, r);
}

// Gives the body alone, without a header; encode_net_out adds that.
std::vector<uint8_t> encode_command_batch(const std::vector<NetCommand>& commands) {
  return write_batch(commands, encode_net_command);
}

Decoded<std::vector<NetCommand>> decode_command_batch(std::span<const uint8_t> body) {
  // The record type is spelled out because it appears only in the return type of read_batch and
  // cannot be deduced from the arguments.
  return read_batch<NetCommand>(body, decode_net_command);
}

std::vector<uint8_t> encode_notice_batch(const std::vector<NetNotice>& notices) {
  return write_batch(notices, encode_net_notice);
}

Decoded<std::vector<NetNotice>> decode_notice_batch(std::span<const uint8_t> body) {
  return read_batch<NetNotice>(body, decode_net_notice);
}

std::vector<uint8_t> encode_net_out(uint32_t endpoint, const std::vector<NetCommand>& commands) {
  return with_header(endpoint, commands.size(), encode_command_batch(commands));
}

// Failures come back as finished text with a net.out prefix, while decode_net_in returns a typed
// error that its caller can inspect.
Result<NetOutBatch> decode_net_out(std::span<const uint8_t> payload) {
  auto header = BatchHeader::read(payload);
  if (!header) return err("net.out: shorter than its header");
  // The version is compared before the body is touched, because a body laid out for another
  // version could fail with a misleading error or even decode into wrong values.
  if (header->version != BatchHeader::kVersion) {
    return err(fmt::format("net.out: batch version {} (this build reads {})", header->version, BatchHeader::kVersion));
  }
  // The header has been read at this point, so the payload holds at least kSize bytes and the
  // subspan stays in range. A payload of exactly kSize leaves an empty body, which lacks even its
  // count.
  auto commands = decode_command_batch(payload.subspan(BatchHeader::kSize));
  if (!commands) return err(fmt::format("net.out: {}", commands.error().text()));
  return NetOutBatch{header->endpoint, std::move(*commands)};
}

std::vector<uint8_t> encode_net_in(uint32_t endpoint, const std::vector<NetNotice>& notices) {
  return with_header(endpoint, notices.size(), encode_notice_batch(notices));
}

// Takes the same steps as decode_net_out but keeps the three failures apart: a default NetInError
// when there is no full header, the version that was found when it differs, and the codec error
// when the body does not decode. log_text turns them into text.
Result<NetInBatch, NetInError> decode_net_in(std::span<const uint8_t> payload) {
  auto header = BatchHeader::read(payload);
  if (!header) return err(NetInError{});
  if (header->version != BatchHeader::kVersion) return err(NetInError{NetInError::Kind::Version, header->version, {}});
  auto notices = decode_notice_batch(payload.subspan(BatchHeader::kSize));
  if (!notices) return err(NetInError{NetInError::Kind::Body, 0, notices.error()});
  return NetInBatch{header->endpoint, std::move(*notices)};
}

std::string NetInError::log_text() const {
  switch (kind) {
    // A short payload gives an empty string, so a caller that logs the text should expect to have
    // nothing to print.
    case Kind::Short: return "";
    case Kind::Version: return fmt::format("[net] net.in batch version {} ignored", version);
    case Kind::Body: return fmt::format("[net] net.in: {}", codec.text());
  }
  // Reached only if kind holds none of the three values. With no default in the switch, compilers
  // can still warn when a new kind is left out.
  return "";
}

}  // namespace quarlo::net
