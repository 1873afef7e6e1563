// mesh_draw_opts.h: the placement and options shared by quarlo.draw3d.mesh and quarlo.draw3d.model:
// x, y, z, then the optional MeshDrawOpts table. Both calls are C closures over the option names as
// Lua strings and the userdata metatables they test, so a call makes no string lookups.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

#include "binding.h"
#include "ns/material/material.h"
#include "quarlo/render/view3d.h"

namespace quarlo::script {

// The materials of one call; the first few are held in place, so a short list allocates nothing.
class DrawMaterials {
 public:
  DrawMaterials() {}  // the held items are made as they are pushed
  void push_back(const Material& m) {
    if (spill_.empty() && count_ < kHeld) {
      std::construct_at(&held_.items[count_++], m);
      return;
    }
    spill(m);
  }
  void clear() {
    count_ = 0;
    spill_.clear();
  }
  size_t size() const { return spill_.empty() ? count_ : spill_.size(); }
  std::span<const Material> items() const {
    return spill_.empty() ? std::span<const Material>(held_.items, count_) : std::span<const Material>(spill_);
  }
  const Material& operator[](size_t i) const { return items()[i]; }

 private:
  static constexpr size_t kHeld = 4;
  void spill(const Material& m);  // moves the held items to spill_ first
  static_assert(std::is_trivially_copyable_v<Material> && std::is_trivially_destructible_v<Material>);
  union Held {
    Held() {}
    Material items[kHeld];  // trivially destructible: nothing to end
  } held_;
  size_t count_ = 0;             // items made in held_ while spill_ is empty
  std::vector<Material> spill_;  // every item once there are more than kHeld
};

struct MeshDrawOpts {
  render::Place place;               // x, y, z from the arguments; turns and scale from the table
  float light = 1;                   // the sector light it stands in, 0..1
  DrawMaterials materials;           // slot i + 1 is item i; empty: every slot its default
  bool view = false;                 // a view model, placed in the camera's space
};

// ORDER: the upvalues of the mesh and model closures.
enum MeshDrawUpvalue : int {
  kUpScale = 1, kUpYaw, kUpPitch, kUpRoll, kUpLight, kUpMaterials, kUpView,  // option names
  kUpMeshType, kUpMaterialType, kUpHandleType,  // metatables, nil until found in the registry
  kMeshDrawUpvalues = kUpHandleType,
};

// Pushes `fn` as a closure over the upvalues above. Every function that reads options with
// read_mesh_draw_opts or tests userdata with cached_userdata must be pushed this way.
void push_mesh_draw_closure(lua_State* L, int (*fn)(lua_State*));

// Argument n's block when it is a userdata of `type` (luaL_testudata's answer), its metatable compared
// with the one upvalue `slot` caches; null for anything else.
void* cached_userdata(const CallArgs& args, int n, int slot, const UserdataType& type);

// Arguments n, n + 1, n + 2 are x, y, z; argument n + 3 ("opts") the optional table, whose every
// failure is an error of that argument. The placement and materials through metamethods, the light
// raw (or in a protected read when the table has a metatable), view through metamethods, so nothing of
// the ScriptState may be borrowed across this call. `out` must be default-made.
ArgResult<void> read_mesh_draw_opts(const CallArgs& args, int n, MeshDrawOpts& out);

}  // namespace quarlo::script
