// The icon registry, the path atlas and drawing registry icons. The registry and the atlas are per
// thread, so tests that need them fresh run on a thread of their own.
#include <gtest/gtest.h>

#include <thread>

#include "quarlo/ui_components/icons/path_atlas.h"
#include "quarlo/ui_components/icons/raster.h"
#include "quarlo/ui_components/icons/registry.h"
#include "quarlo/ui_core/ui_context.h"

namespace quarlo::ui {
namespace {

template <typename Body>
void on_fresh_thread(Body&& body) {
  std::thread t(std::forward<Body>(body));
  t.join();
}

TEST(IconRegistry, NumbersNamesAliasesAndBuiltIcons) {
  const IconRegistry r = build_registry();
  EXPECT_EQ(r.slots.size(), 192u);
  EXPECT_EQ(r.names.size(), 207u);
  struct Case {
    std::string_view name;
    IconId id;
  };
  const Case cases[] = {{"chevron-up", 1}, {"house", 86}, {"home", 86}, {"help", 76}, {"help-circle", 76},
                        {"circle-question-mark", 76}, {"edit", 56}, {"tag", 109}, {"apple", 192}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(registry_icon_id(c.name), c.id);
  }
  EXPECT_FALSE(registry_icon_id("no-such-icon"));
  EXPECT_EQ(r.slots[85].def.category, "objects");

  const auto chevron = registry_icon(1);
  ASSERT_TRUE(chevron);
  ASSERT_EQ(chevron->strokes.size(), 1u);
  EXPECT_EQ(chevron->strokes[0].width, 2);
  ASSERT_EQ(chevron->strokes[0].polylines.size(), 1u);
  EXPECT_EQ(chevron->strokes[0].polylines[0].points, (std::vector<Vec2>{{18, 15}, {12, 9}, {6, 15}}));
  EXPECT_EQ(chevron->view_box, (ViewBox{0, 0, 24, 24}));
  EXPECT_EQ(registry_icon(1), chevron);  // shared
  EXPECT_FALSE(registry_icon(0));
  EXPECT_FALSE(registry_icon(193));
  const auto tag = registry_icon(109);
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->strokes.size(), 2u);
  EXPECT_EQ(tag->fills.size(), 1u);
}

TEST(IconRegistry, EveryLayerOfEveryIconParsesAndDrawsSomething) {
  const IconRegistry r = build_registry();
  for (IconId id = 1; id <= kRegistryIconCount; ++id) {
    const RegistrySlot& slot = r.slots[id - 1];
    SCOPED_TRACE(slot.def.name);
    for (const IconLayer& layer : slot.def.layers) {
      const auto cmds = parse_path(layer.path_data);
      EXPECT_TRUE(cmds.ok()) << layer.path_data;
      EXPECT_EQ(layer.width, layer.kind == LayerKind::Stroke ? 2.0f : 0.0f);
    }
    const auto icon = registry_icon(id);
    ASSERT_TRUE(icon);
    const auto px = rasterize_path_icon(*icon, 24);
    size_t covered = 0;
    for (uint8_t a : px) covered += a > 127;
    EXPECT_GT(covered, 8u);
  }
}

TEST(IconRegistry, ALayerThatFailsFailsTheIconAndNegativeWidthsClampToZero) {
  const IconLayer layers[] = {{LayerKind::Stroke, 2, "M0 0H4"}, {LayerKind::Fill, 0, "M0 0H4V4Z"},
                              {LayerKind::Stroke, 2, "M0 0 X"}};
  const auto bad = build_path_icon(IconDef{"bad", "game", layers, {}});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), (PathError{"unknown path command", 5}));
  PathIcon icon;
  EXPECT_FALSE(add_icon_layer(icon, "M0 0H4", LayerKind::Stroke, -1));
  EXPECT_EQ(icon.strokes.at(0).width, 0);
}

TEST(PathAtlas, ShelvesPlaceTilesAndTheImageGrowsWithoutMovingThem) {
  on_fresh_thread([] {
    EXPECT_FALSE(path_atlas_lookup(0, 16));
    EXPECT_FALSE(path_atlas_lookup(1, 0));
    EXPECT_EQ(thread_path_atlas(), nullptr);

    const auto first = path_atlas_lookup(1, 16);
    const auto second = path_atlas_lookup(2, 24);
    const auto third = path_atlas_lookup(3, 16);
    EXPECT_EQ(first, (PathAtlasEntry{1, 1, 1, 16}));
    EXPECT_EQ(second, (PathAtlasEntry{1, 19, 2, 24}));
    EXPECT_EQ(third, (PathAtlasEntry{19, 1, 3, 16}));
    EXPECT_EQ(path_atlas_lookup(1, 16), first);
    const PathAtlas& a = *thread_path_atlas();
    EXPECT_EQ(a.version, 3u);
    EXPECT_FALSE(path_atlas_lookup(4, 511));
    EXPECT_FALSE(path_atlas_lookup(193, 16));
    EXPECT_EQ(a.height, 256u);

    // The chevron's coverage sits in the tile's alpha; its padding ring and red stay untouched.
    const auto coverage = rasterize_path_icon(*registry_icon(1), 16);
    auto alpha = [&](uint32_t x, uint32_t y) { return a.pixels[(size_t(y) * a.width + x) * 4 + 3]; };
    for (uint32_t r = 0; r < 16; ++r)
      for (uint32_t c = 0; c < 16; ++c) ASSERT_EQ(alpha(1 + c, 1 + r), coverage[r * 16 + c]);
    for (uint32_t i = 0; i < 18; ++i) {
      EXPECT_EQ(alpha(i, 0), 0);
      EXPECT_EQ(alpha(0, i), 0);
      EXPECT_EQ(alpha(i, 17), 0);
    }
    EXPECT_EQ(a.pixels[(9 * a.width + 9) * 4], 255);

    const auto big = path_atlas_lookup(5, 510);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->x, 1u);
    EXPECT_EQ(big->y, 18u + 26 + 1);  // below the shelves of 18 and 26 rows
    EXPECT_EQ(a.height, 1024u);
    EXPECT_EQ(a.pixels.size(), size_t(512) * 1024 * 4);
    EXPECT_EQ(path_atlas_lookup(1, 16), first);
    EXPECT_EQ(alpha(200, 1000), 0);
    EXPECT_EQ(a.pixels[(size_t(1000) * a.width + 200) * 4], 255);
  });
}

TEST(PathAtlas, RegistryIconsDrawOnlyOnceTheBoundTextureHoldsThem) {
  on_fresh_thread([] {
    set_icon_bindings(true, 7, 1);
    IconSpec spec;
    spec.kind = IconKind::Registry;
    spec.id = 1;
    auto draw = [&] {
      UiContext ui;
      ui.begin_frame(0.016f, {800, 600});
      draw_icon(ui, spec, 0xFFFFFFFF, 20, 20, 16);
      return ui.end_frame().commands;
    };
    EXPECT_TRUE(draw().empty());  // no path atlas bound
    set_path_atlas_binding(PathAtlasBinding{9, 512, 256, 0});
    EXPECT_TRUE(draw().empty());  // drawn into the atlas as version 1, newer than the texture
    set_path_atlas_binding(PathAtlasBinding{9, 512, 256, 1});
    const auto cmds = draw();
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0].image.texture, 9u);
    EXPECT_EQ(cmds[0].image.uv_min, (Vec2{1.0f / 512, 1.0f / 256}));
    EXPECT_EQ(cmds[0].image.uv_max, (Vec2{17.0f / 512, 17.0f / 256}));
    EXPECT_EQ(cmds[0].image.rect, (Rect{{12, 12}, {28, 28}}));
    set_icon_bindings(true, 7, 1);  // every frame start empties the path atlas binding
    EXPECT_TRUE(draw().empty());
  });
}

}  // namespace
}  // namespace quarlo::ui
