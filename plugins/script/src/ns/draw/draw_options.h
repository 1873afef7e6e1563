// draw_options.h: the readers of the 2D calls' option tables, item tables and Color | integer values,
// with every default and message a game sees; the sprite record they fill and the grid's uvs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "binding.h"
#include "quarlo/math/vector_math.h"
#include "quarlo/render/color.h"

struct lua_State;

namespace quarlo::script {

// A detail message without the argument prefix; the caller wraps it.
template <class T>
using Detail = Result<T, std::string>;

struct SpriteGrid {
  uint32_t cells = 1;  // cells x cells equal cells, 1..65535
  uint32_t cell = 0;   // 0-based, row-major from the top-left
};

// One validated sprite.
struct SpriteDraw {
  double x = 0, y = 0, w = 16, h = 16;
  double rotation = 0;  // radians, clockwise on screen, about the centre
  render::Rgba tint{1, 1, 1, 1};
  std::optional<render::Rgba8> tint_bytes;  // a packed tint's bytes as given (the same as packing tint)
  std::optional<SpriteGrid> grid;
  bool centre = false;    // (x, y) is the centre, not the top-left corner
  bool additive = false;  // blend "add"
};

// Raises "field {} expected {}, got {}" as argument n (opts).
ScriptError option_field_error(const CallArgs& args, int n, std::string_view field, std::string_view expected,
                               std::string_view found);

// Pushes table[key] read raw (key a string); returns its Lua type.
int raw_field(lua_State* L, int table, const char* key);
// A number field read raw: nil gives the fallback; another type "field {} expected number, got {}".
ArgResult<double> raw_opt_number(const CallArgs& args, int n, int table, const char* field, double fallback);

// A number that is not a number answers none; a whole number 0..4294967295 unpacks red first; any other
// number is the detail "field {field} expected a Color or an integer 0x00000000..0xffffffff, got {}".
std::optional<Detail<render::Rgba>> read_packed_color(lua_State* L, int index, std::string_view field);
// The same check, giving the packed integer itself.
std::optional<Detail<uint32_t>> read_packed_value(lua_State* L, int index, std::string_view field);
// The packed-range detail for a value that is neither a table nor a number: its type name.
std::string packed_color_detail(std::string_view field, std::string_view found);

// Options-table readers; their errors are argument n's (opts).
ArgResult<std::optional<uint32_t>> read_cells_field(const CallArgs& args, int n, int opts);
ArgResult<std::optional<SpriteGrid>> read_sprite_cell(const CallArgs& args, int n, int opts);
Detail<uint32_t> check_cell_index(uint32_t cells, double value);
ArgResult<bool> read_placeholder(const CallArgs& args, int n, int opts);
ArgResult<bool> read_blend_2d(const CallArgs& args, int n, int opts);
// The value at `index` (the raw anchor field): true for "center".
Detail<bool> read_anchor(lua_State* L, int index);
// A Color table field read raw: nil none, a table by read_color_table, else "field {} expected Color".
ArgResult<std::optional<render::Rgba>> field_opt_color(const CallArgs& args, int n, std::string_view name, int table,
                                                       const char* field);
// The tint of a sprite's options: a packed integer, else a Color table; white when absent.
ArgResult<render::Rgba> read_options_tint(const CallArgs& args, int n, int opts);

// The eight field names of a sprite item and the four channel names of a tint table, pushed once per
// batch call at stack indices first..first+11. The fields an item read takes one by one come first,
// cell (read only with a grid) after them, then tint, which the batch fetches with the item.
inline constexpr int kSpriteItemKeys = 8;
inline constexpr int kTintKeys = 4;
// Items a batch fetches ahead of reading them, each with its tint (two stack slots an item).
inline constexpr int kItemRun = 16;
struct SpriteItemKeys {
  int first = 0;
  int x() const { return first; }
  int y() const { return first + 1; }
  int w() const { return first + 2; }
  int h() const { return first + 3; }
  int rotation() const { return first + 4; }
  int anchor() const { return first + 5; }
  int cell() const { return first + 6; }
  int tint() const { return first + 7; }
  int channel(int i) const { return first + kSpriteItemKeys + i; }  // r, g, b, a
  // The last tint table read and its colour: items of one batch often share one table, and nothing can
  // change a table while a batch is read (raw reads run no script code), so it is read once.
  const void* last_tint = nullptr;
  render::Rgba last_tint_color{};
  render::Rgba8 last_tint_bytes{};  // last_tint_color packed
};
// Also makes room on the stack for a run of items and for reading each of them.
SpriteItemKeys sprite_item_keys(lua_State* L);
// Pushes item[key] raw, the key being the string at stack index `key`; returns its type.
int item_field(lua_State* L, int item, int key);
// nil gives the default (required fields have none); a number its value; else "field {} expected number".
Detail<double> item_number_field(lua_State* L, int item, int key, std::optional<double> fallback);
// A SpriteItem's tint as the batch fetched it with its item: the value's stack index and type, and for
// a table its identity. Every field is set for each item fetched (no initialisers: a batch call keeps a
// run of these, and a near-empty frame's one-sprite batch would pay for clearing them).
struct ItemTint {
  int index;
  int type;           // LUA_TNIL when absent
  const void* table;  // lua_topointer of a table tint, else null
};
// One SpriteItem, the table at stack index `item`, read into `d`: every field of `d` is set, from the
// item or from its default, so one record serves a whole batch without being made anew per item. The
// grid's cells and the additive flag come from the batch. None on success, else the detail. `base` is
// the stack's top; the item's values go above it and are dropped before returning.
std::optional<std::string> read_sprite_item(lua_State* L, SpriteItemKeys& keys, int item, const ItemTint& tint,
                                            int base, std::optional<uint32_t> cells, double default_w,
                                            double default_h, bool additive, SpriteDraw& d);

// The texture rectangle of a grid cell: its min corner and size.
struct CellUv {
  math::Vec2 origin;
  math::Vec2 size;
};
CellUv cell_uv(uint32_t cells, uint32_t cell);

}  // namespace quarlo::script
