#include "quarlo/render/draw_order.h"

#include <gtest/gtest.h>

#include <random>
#include <tuple>

#include "quarlo/render/render_frame.h"

namespace quarlo::render {
namespace {

constexpr DrawKind S = DrawKind::Sprite, Q = DrawKind::UiQuad, H = DrawKind::UiShadow;

void push(RenderFrame& f, DrawKind kind, int16_t layer, TextureHandle tex = {}, uint8_t additive = 0) {
  switch (kind) {
    case DrawKind::Sprite: {
      SpriteParams p;
      p.layer = layer;
      p.additive = additive;
      f.push_sprite(tex.index, tex.generation, 0, 0, 1, 1, p);
      break;
    }
    case DrawKind::UiQuad: {
      UiQuadCmd q;
      q.layer = layer;
      f.push_ui_quad({&q, 1});
      break;
    }
    case DrawKind::UiShadow: {
      UiShadowCmd s;
      s.layer = layer;
      f.push_ui_shadow({&s, 1});
      break;
    }
  }
}

TEST(DrawOrder, EmptyFrame) {
  RenderFrame f;
  std::vector<DrawRef> ordered = order_draws(f);
  EXPECT_TRUE(ordered.empty());
  EXPECT_TRUE(batch_draws(f, ordered).empty());
}

TEST(DrawOrder, LayerFirstThenPushOrderWhateverTheKind) {
  struct Push {
    DrawKind kind;
    int16_t layer;
  };
  struct Case {
    const char* name;
    std::vector<Push> pushes;
    std::vector<DrawRef> want;
  } cases[] = {
      {"lower layer pushed later draws first", {{Q, 0}, {S, -1}}, {{0, S}, {0, Q}}},
      {"same layer keeps push order", {{S, 2}, {H, 2}}, {{0, S}, {0, H}}},
      {"extreme layers", {{S, 32767}, {Q, 0}, {H, -32768}, {S, 0}}, {{0, H}, {0, Q}, {1, S}, {0, S}}},
      {"interleaved kinds", {{H, 1}, {S, 0}, {Q, 1}, {S, 1}, {H, 0}}, {{0, S}, {1, H}, {0, H}, {0, Q}, {1, S}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderFrame f;
    for (const Push& p : c.pushes) push(f, p.kind, p.layer);
    EXPECT_EQ(order_draws(f), c.want);
  }
}

TEST(DrawOrder, FullyEqualKeysKeepShadowsThenRectanglesThenSpritesInListOrder) {
  RenderFrame f;  // hand-filled lists, all with sequence 7 on layer 0
  f.sprites.resize(2);
  f.ui_quads.resize(2);
  f.ui_shadows.resize(2);
  for (auto& s : f.sprites) s.seq = 7;
  for (auto& q : f.ui_quads) q.seq = 7;
  for (auto& h : f.ui_shadows) h.seq = 7;
  f.sprites[0].seq = 6;
  std::vector<DrawRef> want = {{0, S}, {0, H}, {1, H}, {0, Q}, {1, Q}, {1, S}};
  EXPECT_EQ(order_draws(f), want);
}

std::vector<std::tuple<uint32_t, uint32_t>> spans(const std::vector<DrawRun>& runs) {
  std::vector<std::tuple<uint32_t, uint32_t>> out;
  for (const DrawRun& r : runs) out.emplace_back(r.start, r.end);
  return out;
}

TEST(DrawOrder, SpriteRunsSplitOnTextureClipAndBlendOnly) {
  RenderFrame f;
  for (int i = 0; i < 10; ++i) push(f, S, 0, {3, 1});
  EXPECT_EQ(spans(batch_draws(f, order_draws(f))), (std::vector<std::tuple<uint32_t, uint32_t>>{{0, 10}}));

  f.sprites[4].texture.generation = 2;
  std::vector<DrawRun> runs = batch_draws(f, order_draws(f));
  EXPECT_EQ(spans(runs), (std::vector<std::tuple<uint32_t, uint32_t>>{{0, 4}, {4, 5}, {5, 10}}));
  EXPECT_EQ(runs[1].state, (BatchState{{3, 2}, 0, S, 0}));

  // Tint, layer and rotation do not break a run of neighbours; additive and clip do.
  f.reset();
  push(f, S, 0, {3, 1});
  push(f, S, 1, {3, 1});
  f.sprites[1].tint = {1, 2, 3, 4};
  f.sprites[1].rotation = 2;
  push(f, S, 1, {3, 1}, 1);
  f.push_clip({0, 0, 5, 5});
  push(f, S, 1, {3, 1}, 1);
  EXPECT_EQ(spans(batch_draws(f, order_draws(f))),
            (std::vector<std::tuple<uint32_t, uint32_t>>{{0, 2}, {2, 3}, {3, 4}}));
}

TEST(DrawOrder, UiRectangleAndShadowNeverShareARun) {
  RenderFrame f;
  push(f, Q, 0);
  push(f, H, 0);
  push(f, H, 0);
  std::vector<DrawRun> runs = batch_draws(f, order_draws(f));
  EXPECT_EQ(spans(runs), (std::vector<std::tuple<uint32_t, uint32_t>>{{0, 1}, {1, 3}}));
  EXPECT_EQ(runs[0].state, (BatchState{{}, 0, Q, 0}));
  EXPECT_EQ(runs[1].state, (BatchState{{}, 0, H, 0}));
}

// Random frames: the order is a permutation in (layer, seq, kind, list position) order, and the runs cut
// it into maximal stretches of one state without moving anything. Some frames carry hand-set sequence
// numbers, out of order and repeated, as a producer filling the lists directly might leave them.
TEST(DrawOrder, RandomFramesOrderStablyAndBatchWithoutReordering) {
  std::mt19937 rng(11);
  for (int round = 0; round < 300; ++round) {
    RenderFrame f;
    int n = std::uniform_int_distribution<int>(0, 80)(rng);
    for (int i = 0; i < n; ++i) {
      DrawKind kind = static_cast<DrawKind>(rng() % 3);
      int16_t layer = static_cast<int16_t>(static_cast<int>(rng() % 3) - 1);
      if (rng() % 16 == 0) layer = static_cast<int16_t>(rng());
      if (rng() % 8 == 0) f.push_clip({0, 0, int32_t(i), 1});
      if (rng() % 8 == 0) f.clear_clip();
      push(f, kind, layer, {uint32_t(rng() % 2), 1}, uint8_t(rng() % 2));
    }
    if (round % 3 == 0) {
      for (auto& c : f.sprites) c.seq = rng() % 20;
      for (auto& c : f.ui_shadows) c.seq = rng() % 20;
    }
    std::vector<DrawRef> ordered = order_draws(f);
    ASSERT_EQ(ordered.size(), f.sprites.size() + f.ui_quads.size() + f.ui_shadows.size());
    auto key = [&](const DrawRef& r) {
      auto of = [&](const auto& c) { return std::tuple<int, uint32_t, int, uint32_t>(c.layer, c.seq, int(r.kind), r.index); };
      switch (r.kind) {
        case DrawKind::Sprite: return of(f.sprites[r.index]);
        case DrawKind::UiQuad: return of(f.ui_quads[r.index]);
        default: return of(f.ui_shadows[r.index]);
      }
    };
    for (size_t i = 1; i < ordered.size(); ++i) {
      ASSERT_LT(key(ordered[i - 1]), key(ordered[i])) << "round " << round << " position " << i;
    }

    std::vector<DrawRun> runs = batch_draws(f, ordered);
    uint32_t next = 0;
    for (size_t r = 0; r < runs.size(); ++r) {
      ASSERT_EQ(runs[r].start, next);
      ASSERT_LT(runs[r].start, runs[r].end);
      for (uint32_t i = runs[r].start; i < runs[r].end; ++i)
        ASSERT_EQ(batch_state(f, ordered[i].index, ordered[i].kind), runs[r].state);
      if (r > 0) {
        ASSERT_FALSE(runs[r - 1].state == runs[r].state);
      }
      next = runs[r].end;
    }
    ASSERT_EQ(next, ordered.size());
  }
}

}  // namespace
}  // namespace quarlo::render

namespace quarlo::render {
namespace {

std::vector<DrawRef> expand(const std::vector<DrawSpan>& spans) {
  std::vector<DrawRef> out;
  for (const DrawSpan& s : spans)
    for (uint32_t i = s.first; i < s.end; ++i) out.push_back({i, s.kind});
  return out;
}

// The spans are order_draws cut into maximal stretches, on both of their paths: frames whose push order
// never goes down a layer (read in one walk) and frames that need the sort (layers out of push order,
// hand-set sequence numbers).
TEST(DrawSpans, TheOrderOfOrderDrawsOnBothPaths) {
  std::mt19937 rng(5);
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    RenderFrame f;
    int n = std::uniform_int_distribution<int>(0, 60)(rng);
    int mode = round % 4;  // 0 one layer, 1 layers rising, 2 any layers, 3 hand-set numbers
    int16_t layer = 0;
    for (int i = 0; i < n; ++i) {
      DrawKind kind = static_cast<DrawKind>(rng() % 3);
      if (round % 8 == 0) kind = S;  // sprites only
      if (mode == 1 && rng() % 6 == 0) layer = static_cast<int16_t>(layer + 1 + rng() % 3);
      if (mode >= 2) layer = static_cast<int16_t>(static_cast<int>(rng() % 3) - 1);
      push(f, kind, layer);
    }
    if (mode == 3)
      for (auto& c : f.sprites) c.seq = rng() % 20;
    std::vector<DrawSpan> spans = order_spans(f);
    EXPECT_EQ(expand(spans), order_draws(f));
    for (size_t i = 1; i < spans.size(); ++i)
      EXPECT_FALSE(spans[i].kind == spans[i - 1].kind && spans[i].first == spans[i - 1].end) << "a span not joined";
  }
}

TEST(DrawSpans, FastAndSortedCases) {
  struct Case {
    const char* name;
    std::vector<std::pair<DrawKind, int16_t>> pushes;
    std::vector<DrawSpan> want;
  } cases[] = {
      {"one layer of sprites is one span", {{S, 3}, {S, 3}, {S, 3}}, {{0, 3, S}}},
      {"layers pushed bottom up keep push order", {{S, -1}, {Q, 0}, {Q, 0}, {S, 2}}, {{0, 1, S}, {0, 2, Q}, {1, 2, S}}},
      {"a lower layer pushed later is sorted", {{S, 1}, {S, 1}, {S, 0}}, {{2, 3, S}, {0, 2, S}}},
      {"UI above sprites pushed between them", {{S, 0}, {Q, 2}, {S, 0}}, {{0, 2, S}, {0, 1, Q}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderFrame f;
    for (auto [kind, layer] : c.pushes) push(f, kind, layer);
    EXPECT_EQ(order_spans(f), c.want);
  }
}

}  // namespace
}  // namespace quarlo::render
