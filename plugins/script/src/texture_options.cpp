// texture_options.cpp: reading TextureOpts. The fields are read in the order filter, linear, mipmaps and
// the first failing one is reported before any rule combines them.
#include "texture_options.h"

#include <lua.hpp>

#include <fmt/format.h>

#include <optional>

#include "quarlo/core/quoted_name.h"

namespace quarlo::script {
namespace {

constexpr const char* kName = "opts";

ArgResult<std::optional<bool>> bool_field(const CallArgs& args, int n, int table, const char* field) {
  lua_State* L = args.lua();
  lua_getfield(L, table, field);
  int t = lua_type(L, -1);
  std::optional<bool> v;
  if (t == LUA_TBOOLEAN) v = lua_toboolean(L, -1) != 0;
  std::string got(lua_type_name(L, -1));
  lua_pop(L, 1);
  if (t != LUA_TNIL && t != LUA_TBOOLEAN) {
    return err(arg_error(args, n, kName, fmt::format("field {} expected boolean, got {}", field, got)));
  }
  return v;
}

}  // namespace

std::string_view texture_filter_name(TextureFilter filter) {
  switch (filter) {
    case TextureFilter::Nearest: return "nearest";
    case TextureFilter::Linear: return "linear";
    case TextureFilter::Trilinear: return "trilinear";
  }
  return "linear";
}

ArgResult<TextureFilter> read_texture_opts(const CallArgs& args, int n) {
  auto table = arg_opt_table(args, n, kName);
  if (!table) return err(table.error());
  if (!*table) return TextureFilter::Nearest;
  lua_State* L = args.lua();
  int t = **table;

  std::optional<TextureFilter> filter;
  lua_getfield(L, t, "filter");
  if (lua_type(L, -1) != LUA_TNIL) {
    std::string got;
    if (lua_type(L, -1) == LUA_TSTRING) {
      size_t len = 0;
      const char* text = lua_tolstring(L, -1, &len);
      std::string_view s(text, len);
      for (auto f : {TextureFilter::Nearest, TextureFilter::Linear, TextureFilter::Trilinear}) {
        if (s == texture_filter_name(f)) filter = f;
      }
      got = quoted_name(s);
    } else {
      got = lua_type_name(L, -1);
    }
    if (!filter) {
      lua_pop(L, 1);
      return err(arg_error(args, n, kName,
                           fmt::format("field filter expected {}, got {}", "\"nearest\", \"linear\" or \"trilinear\"", got)));
    }
  }
  lua_pop(L, 1);
  auto linear = bool_field(args, n, t, "linear");
  if (!linear) return err(linear.error());
  auto mipmaps = bool_field(args, n, t, "mipmaps");
  if (!mipmaps) return err(mipmaps.error());

  if (filter && *linear) return err(arg_error(args, n, kName, "fields filter and linear both given (filter replaces linear)"));
  if (!filter && *linear) filter = **linear ? TextureFilter::Linear : TextureFilter::Nearest;
  if (*mipmaps && **mipmaps) {
    if (filter && *filter != TextureFilter::Trilinear) {
      return err(arg_error(args, n, kName,
                           fmt::format("field mipmaps = true needs trilinear filtering, got {}", texture_filter_name(*filter))));
    }
    filter = TextureFilter::Trilinear;
  }
  if (*mipmaps && !**mipmaps && filter == TextureFilter::Trilinear) {
    return err(arg_error(args, n, kName, "field filter \"trilinear\" samples a mip chain, but mipmaps = false"));
  }
  return filter.value_or(TextureFilter::Nearest);
}

}  // namespace quarlo::script
