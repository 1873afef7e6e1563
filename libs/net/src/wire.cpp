#include "quarlo/net/wire.h"

namespace quarlo::net {
namespace {

struct Encode {
  Writer& w;
  void operator()(const wire::Hello& m) { w.put_u64(m.protocol), w.put_str(m.name); }
  void operator()(const wire::Welcome& m) { w.put_varint(m.you), w.put_str(m.room), w.put_varint(m.tick), w.put_f64(m.time); }
  void operator()(const wire::Refuse& m) { w.put_str(m.reason); }
  void operator()(const wire::PeerJoined& m) { encode_peer_info(w, m.peer); }
  void operator()(const wire::PeerLeft& m) { w.put_varint(m.id), w.put_str(m.reason); }
  void operator()(const wire::PatchMsg& m) { encode_patch(m.patch, w), w.put_bool(m.more); }
  void operator()(const wire::Call& m) { w.put_varint(m.id), w.put_str(m.name), encode_value(m.payload, w); }
  void operator()(const wire::Reply& m) { w.put_varint(m.id), w.put_bool(m.ok), encode_value(m.value, w); }
  void operator()(const wire::Clock& m) { w.put_varint(m.tick), w.put_f64(m.time), w.put_f64(m.rtt); }
  void operator()(const wire::Input& m) {
    w.put_varint(m.tick), w.put_varint(m.ack), w.put_varint(m.ack_parts), encode_value_list(m.inputs, w);
  }
  void operator()(const wire::Ack& m) { w.put_varint(m.tick), w.put_varint(m.parts); }
  void operator()(const wire::Snapshot& m) {
    w.put_varint(m.tick), w.put_varint(m.base), w.put_varint(m.base_parts), w.put_f64(m.time), w.put_zigzag(m.lead);
    w.put_varint(m.part), w.put_raw(m.delta);
  }
  void operator()(const wire::Ping& m) { w.put_f64(m.sent); }
  void operator()(const wire::Pong& m) { w.put_f64(m.sent); }
  void operator()(const wire::Event& m) { w.put_varint(m.tick), w.put_str(m.name), encode_value(m.payload, w); }
};

Decoded<WireMessage> decode_body(uint8_t tag, Reader& r) {
  switch (tag) {
    case 0: {
      NET_TRY(protocol, r.get_u64());
      NET_TRY(name, r.get_str());
      return WireMessage(wire::Hello{protocol, std::move(name)});
    }
    case 1: {
      NET_TRY(you, r.get_u32());
      NET_TRY(room, r.get_str());
      NET_TRY(tick, r.get_varint());
      NET_TRY(time, r.get_f64());
      return WireMessage(wire::Welcome{you, std::move(room), tick, time});
    }
    case 2: {
      NET_TRY(reason, r.get_str());
      return WireMessage(wire::Refuse{std::move(reason)});
    }
    case 3: {
      NET_TRY(peer, decode_peer_info(r));
      return WireMessage(wire::PeerJoined{std::move(peer)});
    }
    case 4: {
      NET_TRY(id, r.get_u32());
      NET_TRY(reason, r.get_str());
      return WireMessage(wire::PeerLeft{id, std::move(reason)});
    }
    case 5: {
      NET_TRY(patch, decode_patch(r));
      NET_TRY(more, r.get_bool());
      return WireMessage(wire::PatchMsg{std::move(patch), more});
    }
    case 6: {
      NET_TRY(id, r.get_u32());
      NET_TRY(name, r.get_str());
      NET_TRY(payload, decode_value(r, 0));
      return WireMessage(wire::Call{id, std::move(name), std::move(payload)});
    }
    case 7: {
      NET_TRY(id, r.get_u32());
      NET_TRY(ok, r.get_bool());
      NET_TRY(value, decode_value(r, 0));
      return WireMessage(wire::Reply{id, ok, std::move(value)});
    }
    case 8: {
      NET_TRY(tick, r.get_varint());
      NET_TRY(time, r.get_f64());
      NET_TRY(rtt, r.get_f64());
      return WireMessage(wire::Clock{tick, time, rtt});
    }
    case 9: {
      NET_TRY(tick, r.get_varint());
      NET_TRY(ack, r.get_varint());
      NET_TRY(ack_parts, r.get_varint());
      NET_TRY(n, r.get_count());
      if (n > kMaxInputsPerMessage) return codec_err("too many inputs");
      std::vector<NetValue> inputs;
      inputs.reserve(n);
      for (size_t i = 0; i < n; ++i) {
        NET_TRY(v, decode_value(r, 0));
        inputs.push_back(std::move(v));
      }
      return WireMessage(wire::Input{tick, ack, ack_parts, std::move(inputs)});
    }
    case 10: {
      NET_TRY(tick, r.get_varint());
      NET_TRY(parts, r.get_varint());
      return WireMessage(wire::Ack{tick, parts});
    }
    case 11: {
      NET_TRY(tick, r.get_varint());
      NET_TRY(base, r.get_varint());
      NET_TRY(base_parts, r.get_varint());
      NET_TRY(time, r.get_f64());
      NET_TRY(lead, r.get_zigzag());
      NET_TRY(part, r.get_u32());
      if (part >= kMaxSnapshotParts) return codec_err("snapshot part");
      auto rest = r.rest();
      return WireMessage(
          wire::Snapshot{tick, base, base_parts, time, lead, part, std::vector<uint8_t>(rest.begin(), rest.end())});
    }
    case 12: {
      NET_TRY(sent, r.get_f64());
      return WireMessage(wire::Ping{sent});
    }
    case 13: {
      NET_TRY(sent, r.get_f64());
      return WireMessage(wire::Pong{sent});
    }
    case 14: {
      NET_TRY(tick, r.get_varint());
      NET_TRY(name, r.get_str());
      NET_TRY(payload, decode_value(r, 0));
      return WireMessage(wire::Event{tick, std::move(name), std::move(payload)});
    }
    default: return codec_err("wire tag");
  }
}

}  // namespace

void encode_peer_info(Writer& w, const PeerInfo& peer) {
  w.put_varint(peer.id), w.put_str(peer.user), w.put_str(peer.name), w.put_str(peer.room);
}

Decoded<PeerInfo> decode_peer_info(Reader& r) {
  NET_TRY(id, r.get_u32());
  NET_TRY(user, r.get_str());
  NET_TRY(name, r.get_str());
  NET_TRY(room, r.get_str());
  return PeerInfo{id, std::move(user), std::move(name), std::move(room)};
}

std::vector<uint8_t> encode_wire_message(const WireMessage& message) {
  Writer w;
  w.put_u8(static_cast<uint8_t>(message.index()));
  std::visit(Encode{w}, message);
  return w.take_bytes();
}

Decoded<WireMessage> decode_wire_message(std::span<const uint8_t> bytes) {
  Reader r(bytes);
  NET_TRY(tag, r.get_u8());
  NET_TRY(message, decode_body(tag, r));
  if (!r.at_end()) return codec_err("trailing bytes");
  return message;
}

}  // namespace quarlo::net
