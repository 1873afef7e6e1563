// quarlo.material through a Lua game: the option texts in reading order, the textures a material asks
// for (filters, the data byte, the derived bytes), equality, and the readers other namespaces use.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <fmt/format.h>

#include "driven_game.h"
#include "ns/material/material.h"
#include "quarlo/core/texture_codec.h"

namespace quarlo::script {
namespace {

using testing::DrivenGame;

// Runs quarlo.material.new from Lua and checks the error texts, the Material that results and the
// texture requests it causes. A test evaluates Lua in a DrivenGame, which hands back a string
// starting with ok: or error:. global_material then reads a Lua global into C++, and requests
// collects what went out on the bus. The Lua chunks below lean on the globals quarlo, img and
// white set by this script. A test that counts requests dispatches once before it starts to watch,
// so that start-up traffic stays out of the count.
const char* kMaterialGame =
    "quarlo = require('quarlo')\n"
    "img = quarlo.image.new(4, 4, {r = 0.5, g = 0.5, b = 0.5})\n"
    "white = {r = 1, g = 1, b = 1}\n"
    "return {}\n";

// Gives an empty optional when the global holds something other than a Material. The value is
// popped again, so the Lua stack is left as it was found.
std::optional<Material> global_material(DrivenGame& g, const char* name) {
  lua_getglobal(g.lua(), name);
  std::optional<Material> m = try_read_material(g.lua(), -1);
  lua_pop(g.lua(), 1);
  return m;
}

// The frame comes first so that queued requests are on the bus when dispatch delivers them to
// g.seen. Events that do not decode as a texture request are skipped; the rest keep their order,
// which the tests index by.
std::vector<CreateTexture> requests(DrivenGame& g) {
  g.frame();
  g.dispatch();
  std::vector<CreateTexture> out;
  for (const BusEvent& e : g.seen) {
    if (auto r = decode_create_texture(e)) out.push_back(*r);
  }
  return out;
}

TEST(Material, OptionTextsInReadingOrder) {
  DrivenGame g(kMaterialGame);
  // The row with strength = -1 and height = 5 has two bad fields and expects strength to be named,
  // which pins the order of the checks. A colour without b is reported as field b, with no mention
  // of emissive.
  const struct {
    const char* opts;
    const char* want;
  } cases[] = {
      {"{}", "field albedo expected Texture or Image, got nil"},
      {"{albedo = quarlo.assets.sound('a.wav')}", "field albedo expected Texture or Image, got Sound"},
      {"{albedo = quarlo.material.new({albedo = img})}", "field albedo expected Texture or Image, got Material"},
      {"{albedo = img, strength = -1, height = 5}", "field strength expected a number >= 0, got -1"},
      {"{albedo = img, strength = 1/0}", "field strength expected a number >= 0, got inf"},
      {"{albedo = img, strength = 'x'}", "field strength expected number, got string"},
      {"{albedo = img, height = quarlo.assets.white}", "field height expected Image, got Texture"},
      {"{albedo = img, normal = {}}", "field normal expected Image, got table"},
      {"{albedo = img, height = img, normal = img}",
       "fields height and normal both given (a normal map is derived from the height)"},
      {"{albedo = img, roughness = 2}", "field roughness expected 0..1, got 2"},
      {"{albedo = img, roughness = 0/0}", "field roughness expected 0..1, got NaN"},
      {"{albedo = img, roughness = 'rough'}", "field roughness expected number or Image, got string"},
      {"{albedo = img, metal = -0.5}", "field metal expected 0..1, got -0.5"},
      {"{albedo = img, metal = img}", "field metal expected number, got userdata"},
      {"{albedo = img, glow = -2}", "field glow expected a number >= 0, got -2"},
      {"{albedo = img, emissive = 0xff0000ff}", "field emissive expected Image or Color, got number"},
      {"{albedo = img, emissive = {r = 1, g = 1}}", "field b expected number, got nil"},
      {"{albedo = img, filter = 'linear'}", "field filter expected \"pixel\" or \"smooth\", got \"linear\""},
      {"{albedo = img, filter = 2}", "field filter expected \"pixel\" or \"smooth\", got number"},
  };
  for (const auto& c : cases) {
    // opts is an argument of the format and not part of it, so its own braces reach Lua unchanged.
    EXPECT_EQ(g.eval(fmt::format("quarlo.material.new({})", c.opts)),
              fmt::format("error: main.tl:1: quarlo.material.new: argument 1 (opts) {}", c.want))
        << c.opts;
  }
  EXPECT_EQ(g.eval("quarlo.material.new(img)"), "error: main.tl:1: quarlo.material.new: argument 1 (opts) expected table, got userdata");
  // Both ends of 0..1 are accepted for roughness, and an unknown key such as ignored raises no
  // error.
  for (const char* fine : {"{albedo = img, roughness = 1, metal = 0, filter = 'pixel'}",
                           "{albedo = img, roughness = 0, filter = 'smooth', ignored = true}"}) {
    EXPECT_EQ(g.eval(fmt::format("return tostring(quarlo.material.new({}))", fine)).substr(0, 13), "ok: Material(") << fine;
  }
}

TEST(Material, AnAlbedoTextureAloneIsMatteWithoutANormalMap) {
  DrivenGame g(kMaterialGame);
  g.dispatch();  // the glyph atlas request of on_load goes out unwatched
  g.watch("renderer.create_texture");
  EXPECT_EQ(g.eval("m = quarlo.material.new({albedo = quarlo.assets.white}) return tostring(m)"), "ok: Material(0)");
  std::optional<Material> m = global_material(g, "m");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->albedo, 0u);
  EXPECT_FALSE(m->normal);
  EXPECT_EQ(m->filter, 0);
  EXPECT_EQ(m->emissive, (std::array<float, 4>{0, 0, 0, 0}));
  std::vector<CreateTexture> sent = requests(g);
  ASSERT_EQ(sent.size(), 1u);  // the rme map only
  EXPECT_EQ(sent[0].width, 1u);
  EXPECT_EQ(sent[0].filter, TextureFilter::Trilinear);
  EXPECT_TRUE(sent[0].linear);
  // Read in the order the next test uses: roughness 179 in the first byte, no emissive mask in the
  // third, and 255 in the fourth for no cavity.
  EXPECT_EQ(std::vector<uint8_t>(sent[0].pixels.begin(), sent[0].pixels.end()), (std::vector<uint8_t>{179, 0, 0, 255}));
}

TEST(Material, MapsFromImagesAreTakenAtTheCall) {
  DrivenGame g(kMaterialGame);
  g.dispatch();  // the glyph atlas request of on_load goes out unwatched
  g.watch("renderer.create_texture");
  // m also gives a = 0 in its colour, yet it equals same, while rawequal shows that they are two
  // separate values. later repeats the options after img is painted white, which is enough to make
  // it differ.
  ASSERT_EQ(g.eval("h = quarlo.image.new(8, 4) h:rect(0, 0, 4, 4, white)"
                   " m = quarlo.material.new({albedo = img, height = h, strength = 0, roughness = h,"
                   "   emissive = {r = 1, g = 0.5, b = 0, a = 0}, glow = 0})"
                   " same = quarlo.material.new({albedo = img, height = h, strength = 0, roughness = h,"
                   "   emissive = {r = 1, g = 0.5, b = 0}, glow = 0})"
                   " img:fill(white) later = quarlo.material.new({albedo = img, height = h, strength = 0, roughness = h,"
                   "   emissive = {r = 1, g = 0.5, b = 0}, glow = 0})"
                   " return m == same, m == later, m == quarlo.assets.white, rawequal(m, same)"),
            "ok: true, false, false, false");
  std::optional<Material> m = global_material(g, "m"), later = global_material(g, "later");
  ASSERT_TRUE(m && later);
  EXPECT_EQ(m->emissive, (std::array<float, 4>{0, 0, 0, 1}));  // glow 0: no light, the tint's own colour
  EXPECT_NE(m->albedo, later->albedo);
  EXPECT_EQ(m->normal, later->normal);
  std::vector<CreateTexture> sent = requests(g);
  // m sends three requests, same sends none because its pixels match, and later sends just its
  // albedo, as its height and strength did not change: 3 + 0 + 1.
  ASSERT_EQ(sent.size(), 4u);  // albedo, normal, rme; then the repainted albedo
  EXPECT_EQ(sent[0].filter, TextureFilter::Trilinear);
  EXPECT_FALSE(sent[0].linear);
  EXPECT_EQ(sent[0].pixels[0], 128);  // the grey it was made with, not the later white
  EXPECT_EQ(sent[3].pixels[0], 255);
  EXPECT_TRUE(sent[1].linear);
  // Four bytes a pixel: the straight normal (0, 0, 1) is stored as 128, 128, 255.
  for (size_t i = 0; i < sent[1].pixels.size(); i += 4) {  // strength 0: flat
    ASSERT_EQ((std::array<uint8_t, 4>{sent[1].pixels[i], sent[1].pixels[i + 1], sent[1].pixels[i + 2], sent[1].pixels[i + 3]}),
              (std::array<uint8_t, 4>{128, 128, 255, 255}));
  }
  // the rme map: roughness from the height's luminance, the emissive colour's constant mask, cavity in
  // the dark half next to the bright one
  ASSERT_EQ(sent[2].width, 8u);
  EXPECT_EQ(sent[2].pixels[0], 255);
  // Byte 4 * 4 starts the fifth pixel of the top row, the first column to the right of the white
  // rectangle. Adding 3 gives the cavity byte of that same pixel.
  EXPECT_EQ(sent[2].pixels[4 * 4], 0);
  EXPECT_EQ(sent[2].pixels[2], 255);
  EXPECT_EQ(sent[2].pixels[4 * 4 + 3], 128);
  EXPECT_EQ(sent[2].pixels[3], 255);
}

TEST(Material, ReadersForOtherNamespaces) {
  DrivenGame g(kMaterialGame);
  ASSERT_EQ(g.eval("m = quarlo.material.new({albedo = img, emissive = img, filter = 'smooth'})"
                   " snd = quarlo.assets.sound('a.wav') tex = quarlo.assets.texture('a.png')"),
            "ok:");
  lua_State* L = g.lua();
  // The two readers name an Image differently: material_type_name says Image, the other says
  // userdata. The global nothing is never set, so it reads as nil.
  const struct {
    const char* global;
    const char* type_name;       // material_type_name
    const char* not_a_material;  // read_material_or_texture's type name, "" when it reads
  } cases[] = {
      {"m", "Material", ""},    {"tex", "Texture", ""},        {"snd", "Sound", "Sound"},
      {"img", "Image", "userdata"}, {"nothing", "nil", "nil"}, {"white", "table", "table"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.global);
    lua_getglobal(L, c.global);
    EXPECT_EQ(material_type_name(L, -1), c.type_name);
    auto r = read_material_or_texture(L, -1);
    EXPECT_EQ(r ? std::string_view() : r.error(), c.not_a_material);
    // tex passes read_material_or_texture but is no Material itself, so this stricter reader has
    // to refuse it.
    EXPECT_EQ(try_read_material(L, -1).has_value(), std::string_view(c.global) == "m");
    lua_pop(L, 1);
  }
  lua_getglobal(L, "tex");
  Material from_texture = *read_material_or_texture(L, -1);
  lua_pop(L, 1);
  EXPECT_EQ(from_texture, material_from_texture(4));  // after the albedo and the rme map
  EXPECT_EQ(material_albedo(from_texture), 4u);
  std::optional<Material> m = global_material(g, "m");
  EXPECT_EQ(m->filter, 1);
  // No glow is given, so the 2 is its default. The last component is 0 for an emissive image and 1
  // for a plain colour, as in the test of maps from images.
  EXPECT_EQ(m->emissive, (std::array<float, 4>{2, 2, 2, 0}));
}

TEST(Material, MapSurfacesTakeMaterialsOrTextures) {
  DrivenGame g(kMaterialGame);
  // room is local to its chunk, so its text has to be put in front of each chunk that calls it.
  const char* room =
      "local function room(m) return quarlo.map.build({sectors = {{points = {{0, 0}, {4, 0}, {4, 4}, {0, 4}},"
      " floor = 0, ceiling = 3, wall = {material = m}}}}) end ";
  // The doubled braces written here collapse into one pair, while those inside room come in as an
  // argument and stay nested Lua tables.
  EXPECT_EQ(g.eval(fmt::format("{} return type(room(quarlo.material.new({{albedo = img}}))), type(room(quarlo.assets.white))",
                               room)),
            "ok: userdata, userdata");
  std::string r = g.eval(fmt::format("{} return room(img)", room));
  EXPECT_TRUE(r.ends_with("sectors[1].wall.material expected Material or Texture, got userdata")) << r;
}

}  // namespace
}  // namespace quarlo::script
