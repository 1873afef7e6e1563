// content_object.cpp: metatables and method objects of the content namespaces' userdata.
#include "ns/mesh/content_object.h"

#include <lua.hpp>

#include <fmt/format.h>

namespace quarlo::script {

void push_object_metatable(lua_State* L, const UserdataType& type, std::span<const ApiFunction> methods,
                           int (*tostring)(lua_State*), int (*collect)(lua_State*)) {
  if (!userdata_metatable(L, type)) return;
  lua_createtable(L, 0, static_cast<int>(methods.size()));
  for (const ApiFunction& f : methods) {
    lua_pushcfunction(L, f.fn);
    lua_setfield(L, -2, f.name);
  }
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, tostring);
  lua_setfield(L, -2, "__tostring");
  lua_pushcfunction(L, collect);
  lua_setfield(L, -2, "__gc");
}

void* object_block(lua_State* L, const UserdataType& type) {
  return lua_gettop(L) >= 1 ? luaL_testudata(L, 1, type.key) : nullptr;
}

ArgResult<void*> method_self(const CallArgs& args, const UserdataType& type) {
  lua_State* L = args.lua();
  void* block = object_block(L, type);
  if (!block)
    return err(call_error(args, fmt::format("bad self (expected {}, got {})", type.expected,
                                            lua_gettop(L) >= 1 ? lua_type_name(L, 1) : "nil")));
  return block;
}

void push_text_list(lua_State* L, std::span<const std::string_view> texts) {
  lua_createtable(L, static_cast<int>(texts.size()), 0);
  for (size_t i = 0; i < texts.size(); ++i) {
    lua_pushlstring(L, texts[i].data(), texts[i].size());
    lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
  }
}

}  // namespace quarlo::script
