// content_object.h: the Lua objects of the content namespaces (Mesh, Model, Animator): their
// metatables, their collection and the object of a method call.
#pragma once

#include <new>
#include <span>
#include <string_view>
#include <vector>

#include "binding.h"

struct lua_State;

namespace quarlo::script {

// Pushes the type's metatable; made on first use with `methods` under __index, `tostring` and `collect`.
void push_object_metatable(lua_State* L, const UserdataType& type, std::span<const ApiFunction> methods,
                           int (*tostring)(lua_State*), int (*collect)(lua_State*));

// The __gc of a userdata block holding a T built in place: runs T::drop when it has one, then leaves an
// empty T behind, so a second run (or a use from another object's __gc) meets harmless data.
template <class T>
int collect_object(lua_State* L, const UserdataType& type);

// The object of a method call (stack position 1) when it is a userdata of `type`; else the call's
// error "bad self (expected {}, got {})".
ArgResult<void*> method_self(const CallArgs& args, const UserdataType& type);

// Pushes a new sequence table of the texts.
void push_text_list(lua_State* L, std::span<const std::string_view> texts);

void* object_block(lua_State* L, const UserdataType& type);  // index 1's block of that type, or null

template <class T>
int collect_object(lua_State* L, const UserdataType& type) {
  if (auto* object = static_cast<T*>(object_block(L, type))) {
    if constexpr (requires { object->drop(); }) object->drop();
    object->~T();
    new (object) T{};
  }
  return 0;
}

}  // namespace quarlo::script
