#include "quarlo/render/draw_order.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>

#include "quarlo/core/check.h"
#include "quarlo/render/render_frame.h"

// The order is a stable sort of every command by (layer signed, seq, kind). A command's key packs the
// three into one u64 (layer biased to unsigned in bits 34..49, seq in bits 2..33, kind in bits 0..1),
// so comparing packed keys orders exactly as comparing field by field; the index rides along.
//
// Fast path: the frame's own operations hand out rising sequence numbers, so each of the three lists
// is already in seq order. A three-way merge by (seq, kind), taking shadows before rectangles before
// sprites on a tie, then puts all keys in (seq, kind) order, and a stable counting sort by layer (two
// 8-bit passes, each skipped when every key shares that byte) finishes the order in linear time. Lists
// that are not in seq order (filled by hand) fall back to a stable comparison sort of the same keys,
// which gives the same result.

namespace quarlo::render {
namespace {

struct DrawKey {
  uint64_t key;
  uint32_t index;
  DrawKind kind;
};

uint64_t pack(int16_t layer, uint32_t seq, DrawKind kind) {
  uint64_t biased_layer = static_cast<uint16_t>(static_cast<int32_t>(layer) + 32768);
  return (biased_layer << 34) | (static_cast<uint64_t>(seq) << 2) | static_cast<uint8_t>(kind);
}

// Keys of one list in list order; false when its sequence numbers are not rising.
template <class Cmd>
bool list_keys(const std::vector<Cmd>& list, DrawKind kind, std::vector<DrawKey>& out) {
  bool rising = true;
  uint32_t last = 0;
  out.reserve(list.size());
  for (uint32_t i = 0; i < list.size(); ++i) {
    const Cmd& c = list[i];
    if (i > 0 && c.seq < last) rising = false;
    last = c.seq;
    out.push_back({pack(c.layer, c.seq, kind), i, kind});
  }
  return rising;
}

constexpr uint64_t seq_and_kind_mask = (uint64_t(1) << 34) - 1;

// Stable counting sort by one byte of the biased layer; nothing when every key shares it.
void layer_byte_pass(std::vector<DrawKey>& keys, std::vector<DrawKey>& scratch, int shift) {
  std::array<uint32_t, 256> counts{};
  for (const DrawKey& k : keys) ++counts[(k.key >> shift) & 0xff];
  if (counts[(keys[0].key >> shift) & 0xff] == keys.size()) return;
  uint32_t sum = 0;
  for (uint32_t& c : counts) {
    uint32_t n = c;
    c = sum;
    sum += n;
  }
  scratch.resize(keys.size());
  for (const DrawKey& k : keys) scratch[counts[(k.key >> shift) & 0xff]++] = k;
  keys.swap(scratch);
}

// Keys in (seq, kind) order become (layer, seq, kind) order.
void sort_by_layer(std::vector<DrawKey>& keys) {
  if (keys.empty()) return;
  std::vector<DrawKey> scratch;
  layer_byte_pass(keys, scratch, 34);
  layer_byte_pass(keys, scratch, 42);
}

}  // namespace

std::vector<DrawRef> order_draws(const RenderFrame& frame) {
  std::vector<DrawKey> shadows, quads, sprites;
  bool rising = list_keys(frame.ui_shadows, DrawKind::UiShadow, shadows);
  rising = list_keys(frame.ui_quads, DrawKind::UiQuad, quads) && rising;
  rising = list_keys(frame.sprites, DrawKind::Sprite, sprites) && rising;

  std::vector<DrawKey> keys;
  int non_empty = !shadows.empty() + !quads.empty() + !sprites.empty();
  if (rising && non_empty <= 1) {
    keys = std::move(shadows.empty() ? (quads.empty() ? sprites : quads) : shadows);
    sort_by_layer(keys);
  } else if (rising) {
    keys.reserve(shadows.size() + quads.size() + sprites.size());
    // Merge by (seq, kind); on a full tie the earlier list wins, as the stable sort's append order does.
    size_t a = 0, b = 0, c = 0;
    auto sk = [](const DrawKey& k) { return k.key & seq_and_kind_mask; };
    while (a < shadows.size() || b < quads.size() || c < sprites.size()) {
      const DrawKey* best = nullptr;
      size_t* from = nullptr;
      if (a < shadows.size()) best = &shadows[a], from = &a;
      if (b < quads.size() && (!best || sk(quads[b]) < sk(*best))) best = &quads[b], from = &b;
      if (c < sprites.size() && (!best || sk(sprites[c]) < sk(*best))) best = &sprites[c], from = &c;
      keys.push_back(*best);
      ++*from;
    }
    sort_by_layer(keys);
  } else {
    keys.reserve(shadows.size() + quads.size() + sprites.size());
    keys.insert(keys.end(), shadows.begin(), shadows.end());
    keys.insert(keys.end(), quads.begin(), quads.end());
    keys.insert(keys.end(), sprites.begin(), sprites.end());
    std::stable_sort(keys.begin(), keys.end(), [](const DrawKey& x, const DrawKey& y) { return x.key < y.key; });
  }

  std::vector<DrawRef> out;
  out.reserve(keys.size());
  for (const DrawKey& k : keys) out.push_back({k.index, k.kind});
  return out;
}

namespace {

// Appends entry `index` of list `kind`, extending the last span when it is the entry after it.
void add_to_spans(std::vector<DrawSpan>& spans, DrawKind kind, uint32_t index) {
  if (!spans.empty() && spans.back().kind == kind && spans.back().end == index) {
    ++spans.back().end;
  } else {
    spans.push_back({index, index + 1, kind});
  }
}

// The fast path of order_spans: the three lists merged by (seq, kind), as order_draws merges them, as
// long as each list's numbers rise and the merged walk never goes down a layer; then the layer sort
// would move nothing and the merge is the order. False (spans left partial) otherwise.
bool spans_in_push_order(const RenderFrame& frame, std::vector<DrawSpan>& spans) {
  const std::vector<SpriteCmd>& sprites = frame.sprites;
  if (frame.ui_quads.empty() && frame.ui_shadows.empty()) {
    // One list: one span when its numbers rise and its layers never fall.
    for (size_t i = 1; i < sprites.size(); ++i) {
      if (sprites[i].seq < sprites[i - 1].seq || sprites[i].layer < sprites[i - 1].layer) return false;
    }
    if (!sprites.empty()) spans.push_back({0, static_cast<uint32_t>(sprites.size()), DrawKind::Sprite});
    return true;
  }
  const std::vector<UiShadowCmd>& shadows = frame.ui_shadows;
  const std::vector<UiQuadCmd>& quads = frame.ui_quads;
  size_t a = 0, b = 0, c = 0;
  int32_t layer = INT32_MIN;
  uint32_t last[3] = {0, 0, 0};
  auto sk = [](uint32_t seq, DrawKind kind) { return (static_cast<uint64_t>(seq) << 2) | static_cast<uint8_t>(kind); };
  while (a < shadows.size() || b < quads.size() || c < sprites.size()) {
    DrawKind kind = DrawKind::UiShadow;
    uint64_t best = UINT64_MAX;
    if (a < shadows.size()) best = sk(shadows[a].seq, DrawKind::UiShadow);
    if (b < quads.size() && sk(quads[b].seq, DrawKind::UiQuad) < best)
      best = sk(quads[b].seq, DrawKind::UiQuad), kind = DrawKind::UiQuad;
    if (c < sprites.size() && sk(sprites[c].seq, DrawKind::Sprite) < best) kind = DrawKind::Sprite;
    size_t& at = kind == DrawKind::UiShadow ? a : kind == DrawKind::UiQuad ? b : c;
    uint32_t seq = 0;
    int16_t l = 0;
    switch (kind) {
      case DrawKind::UiShadow: seq = shadows[at].seq, l = shadows[at].layer; break;
      case DrawKind::UiQuad: seq = quads[at].seq, l = quads[at].layer; break;
      case DrawKind::Sprite: seq = sprites[at].seq, l = sprites[at].layer; break;
    }
    uint32_t& prev = last[static_cast<uint8_t>(kind)];
    if (at > 0 && seq < prev) return false;
    if (l < layer) return false;
    prev = seq;
    layer = l;
    add_to_spans(spans, kind, static_cast<uint32_t>(at));
    ++at;
  }
  return true;
}

}  // namespace

std::vector<DrawSpan> order_spans(const RenderFrame& frame) {
  std::vector<DrawSpan> spans;
  if (spans_in_push_order(frame, spans)) return spans;
  spans.clear();
  for (const DrawRef& r : order_draws(frame)) add_to_spans(spans, r.kind, r.index);
  return spans;
}

BatchState batch_state(const RenderFrame& frame, uint32_t index, DrawKind kind) {
  switch (kind) {
    case DrawKind::UiShadow:
      QUARLO_CHECK(index < frame.ui_shadows.size(), "ui shadow index out of range");
      return {{}, frame.ui_shadows[index].clip, kind, 0};
    case DrawKind::UiQuad:
      QUARLO_CHECK(index < frame.ui_quads.size(), "ui quad index out of range");
      return {{}, frame.ui_quads[index].clip, kind, 0};
    case DrawKind::Sprite: {
      QUARLO_CHECK(index < frame.sprites.size(), "sprite index out of range");
      const SpriteCmd& s = frame.sprites[index];
      return {s.texture, s.clip, kind, s.additive};
    }
  }
  QUARLO_CHECK(false, "unknown draw kind");
  return {};
}

std::vector<DrawRun> batch_draws(const RenderFrame& frame, std::span<const DrawRef> ordered) {
  std::vector<DrawRun> runs;
  for (uint32_t i = 0; i < ordered.size(); ++i) {
    BatchState s = batch_state(frame, ordered[i].index, ordered[i].kind);
    if (!runs.empty() && runs.back().state == s) {
      runs.back().end = i + 1;
    } else {
      runs.push_back({i, i + 1, s});
    }
  }
  return runs;
}

}  // namespace quarlo::render
