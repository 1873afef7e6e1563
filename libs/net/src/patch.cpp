#include "quarlo/net/patch.h"

namespace quarlo::net {

std::optional<ItemKey> ItemKey::from_value(const NetValue& value) {
  if (const std::string* s = value.as_str()) return ItemKey::of(*s);
  if (auto i = value.as_integer()) return ItemKey::of(*i);
  return std::nullopt;
}

void encode_item_key(const ItemKey& key, Writer& w) {
  if (const int64_t* i = std::get_if<int64_t>(&key.v)) {
    w.put_u8(1), w.put_zigzag(*i);
  } else if (const std::string* s = std::get_if<std::string>(&key.v)) {
    w.put_u8(2), w.put_str(*s);
  } else {
    w.put_u8(0);
  }
}

Decoded<ItemKey> decode_item_key(Reader& r) {
  NET_TRY(tag, r.get_u8());
  switch (tag) {
    case 0: return ItemKey::one();
    case 1: {
      NET_TRY(i, r.get_zigzag());
      return ItemKey::of(i);
    }
    case 2: {
      NET_TRY(s, r.get_str());
      return ItemKey::of(std::move(s));
    }
    default: return codec_err("item key tag");
  }
}

void encode_patch_op(const PatchOp& op, Writer& w) {
  w.put_u8(static_cast<uint8_t>(op.kind));
  if (op.kind == PatchOp::Kind::Reset) return;
  encode_item_key(op.key, w);
  if (op.kind != PatchOp::Kind::Upsert) return;
  w.put_varint(op.fields.size());
  for (const NetEntry& f : op.fields) {
    w.put_str(f.key);
    encode_value(f.value, w);
  }
}

Decoded<PatchOp> decode_patch_op(Reader& r) {
  NET_TRY(tag, r.get_u8());
  if (tag == 0) return PatchOp::reset();
  if (tag > 2) return codec_err("op tag");
  NET_TRY(key, decode_item_key(r));
  if (tag == 2) return PatchOp::remove(std::move(key));
  NET_TRY(n, r.get_count());
  FieldPairs fields;
  fields.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    NET_TRY(name, r.get_str());
    NET_TRY(value, decode_value(r, 0));
    fields.push_back({std::move(name), std::move(value)});
  }
  return PatchOp::upsert(std::move(key), std::move(fields));
}

void encode_patch_ops(const std::vector<PatchOp>& ops, Writer& w) {
  w.put_varint(ops.size());
  for (const PatchOp& op : ops) encode_patch_op(op, w);
}

Decoded<std::vector<PatchOp>> decode_patch_ops(Reader& r) {
  NET_TRY(n, r.get_count());
  std::vector<PatchOp> ops;
  ops.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    NET_TRY(op, decode_patch_op(r));
    ops.push_back(std::move(op));
  }
  return ops;
}

size_t heap_bytes(const Patch& patch) {
  size_t bytes = heap_bytes(patch.table) + patch.ops.capacity() * sizeof(PatchOp);
  for (const PatchOp& op : patch.ops) {
    if (const std::string* text = std::get_if<std::string>(&op.key.v)) bytes += heap_bytes(*text);
    bytes += op.fields.capacity() * sizeof(NetEntry);
    for (const NetEntry& f : op.fields) bytes += heap_bytes(f.key) + heap_bytes(f.value);
  }
  return bytes;
}

void encode_patch(const Patch& patch, Writer& w) {
  w.put_str(patch.table);
  w.put_varint(patch.seq);
  encode_patch_ops(patch.ops, w);
}

Decoded<Patch> decode_patch(Reader& r) {
  NET_TRY(table, r.get_str());
  NET_TRY(seq, r.get_varint());
  NET_TRY(ops, decode_patch_ops(r));
  return Patch{std::move(table), seq, std::move(ops)};
}

}  // namespace quarlo::net
