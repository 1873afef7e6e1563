// animator.cpp: reading an AnimatorDef, and the Animator methods. States are kept sorted by name
// (bytewise), so a def's error about `next` names the first state by name whatever the table's order;
// events are sorted by (seconds in total order, name). Every check runs before anything changes: a
// failed call leaves the Animator as it was.
#include "ns/model/animator.h"

#include <lua.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "ns/mesh/content_object.h"
#include "ns/mesh/shapes.h"
#include "quarlo/anim/capsules.h"
#include "quarlo/core/number_text.h"
#include "quarlo/core/quoted_name.h"

namespace quarlo::script {
namespace {

constexpr double kDefaultFade = 0.15;
constexpr double kDefaultMaxDistance = 1000;

bool nonnegative(double v) { return v >= 0 && std::isfinite(v); }

std::string_view string_at(lua_State* L, int index) {
  size_t len = 0;
  const char* s = lua_tolstring(L, index, &len);
  return {s, len};
}

bool event_before(const anim::AnimatorEvent& a, const anim::AnimatorEvent& b) {
  const int32_t ka = math::total_order_key(a.time), kb = math::total_order_key(b.time);
  if (ka != kb) return ka < kb;
  return a.name < b.name;
}

struct StateDef {
  anim::AnimatorState state;
  std::optional<std::string> next;
};

// One entry of `states`, the value at stack index `value`; its details are wrapped "states.{name} ...".
ArgResult<StateDef> read_state(const CallArgs& args, int value, std::string_view name, const anim::AnimModel& model,
                               std::string_view path) {
  lua_State* L = args.lua();
  StateDef out;
  out.state.name = std::string(name);
  auto fail = [&](const std::string& detail) {
    return err(arg_error(args, 1, "def", fmt::format("states.{} {}", name, detail)));
  };
  if (!lua_istable(L, value)) return fail(fmt::format("expected table, got {}", lua_type_name(L, value)));

  lua_getfield(L, value, "clip");
  if (lua_type(L, -1) != LUA_TSTRING) {
    std::string got(lua_type_name(L, -1));
    lua_pop(L, 1);
    return fail(fmt::format("field clip expected string, got {}", got));
  }
  std::string clip(string_at(L, -1));
  lua_pop(L, 1);
  std::optional<size_t> clip_index = model.clip_index(clip);
  if (!clip_index) return fail(fmt::format("names no clip of {}: {}", path, quoted_name(clip)));
  out.state.clip = *clip_index;

  lua_getfield(L, value, "loop");
  const int loop_type = lua_type(L, -1);
  const bool loop = lua_toboolean(L, -1);
  std::string loop_got(lua_type_name(L, -1));
  lua_pop(L, 1);
  if (loop_type == LUA_TBOOLEAN)
    out.state.loop = loop;
  else if (loop_type != LUA_TNIL)
    return fail(fmt::format("field loop expected boolean, got {}", loop_got));

  auto speed = field_opt_number(args, 1, "def", value, "speed", 1);
  if (!speed) return err(speed.error());  // the reader's own message, not wrapped
  if (!nonnegative(*speed)) return fail(fmt::format("field speed expected a number >= 0, got {}", number_text_nan(*speed)));
  out.state.speed = static_cast<float>(*speed);

  lua_getfield(L, value, "events");
  const int events = lua_gettop(L);
  if (lua_istable(L, events)) {
    lua_pushnil(L);
    while (lua_next(L, events) != 0) {
      std::optional<double> seconds = number_value(L, -1);
      if (lua_type(L, -2) != LUA_TSTRING || !seconds) {
        lua_settop(L, events - 1);
        return fail("field events expected {name = seconds}");
      }
      out.state.events.push_back({std::string(string_at(L, -2)), static_cast<float>(*seconds)});
      lua_pop(L, 1);
    }
    std::sort(out.state.events.begin(), out.state.events.end(), event_before);
  } else if (!lua_isnil(L, events)) {
    std::string got(lua_type_name(L, events));
    lua_settop(L, events - 1);
    return fail(fmt::format("field events expected table, got {}", got));
  }
  lua_settop(L, events - 1);

  lua_getfield(L, value, "next");
  if (lua_type(L, -1) == LUA_TSTRING) {
    out.next = std::string(string_at(L, -1));
  } else if (!lua_isnil(L, -1)) {
    std::string got(lua_type_name(L, -1));
    lua_pop(L, 1);
    return fail(fmt::format("field next expected string, got {}", got));
  }
  lua_pop(L, 1);
  return out;
}

Animator& self_animator(void* block) { return *static_cast<Animator*>(block); }

ArgResult<int> play(lua_State* L) {
  CallArgs args = CallArgs::method(L, "quarlo.Animator:play");
  auto self = method_self(args, kAnimatorType);
  if (!self) return err(self.error());
  auto name = arg_string(args, 1, "state");
  if (!name) return err(name.error());
  if (auto r = self_animator(*self).machine.play(*name); !r) return err(arg_error(args, 1, "state", r.error()));
  return 0;
}

ArgResult<int> update(lua_State* L) {
  CallArgs args = CallArgs::method(L, "quarlo.Animator:update");
  auto self = method_self(args, kAnimatorType);
  if (!self) return err(self.error());
  auto dt = arg_number(args, 1, "dt");
  if (!dt) return err(dt.error());
  if (!nonnegative(*dt)) return err(arg_error(args, 1, "dt", fmt::format("expected a number >= 0, got {}", number_text_nan(*dt))));
  Animator& a = self_animator(*self);
  if (!a.model) return err(call_error(args, "the animator was collected"));
  const std::vector<std::string> crossed = a.machine.update(*a.model, static_cast<float>(*dt));
  const std::vector<std::string_view> names(crossed.begin(), crossed.end());
  push_text_list(L, names);
  return 1;
}

ArgResult<int> bone(lua_State* L) {
  CallArgs args = CallArgs::method(L, "quarlo.Animator:bone");
  auto self = method_self(args, kAnimatorType);
  if (!self) return err(self.error());
  auto name = arg_string(args, 1, "name");
  if (!name) return err(name.error());
  Animator& a = self_animator(*self);
  if (!a.model) return err(call_error(args, "the animator was collected"));
  std::optional<uint32_t> joint = a.model->skeleton.joint_index(*name);
  if (!joint) return err(arg_error(args, 1, "name", fmt::format("no joint {}", quoted_name(*name))));
  std::optional<MeshPlacement> place;
  if (arg_present(args, 2)) {
    auto p = read_place(args, 2, "place");
    if (!p) return err(p.error());
    place = *p;
  }
  std::vector<anim::Affine> globals;
  pose_joints(a, globals);
  math::Vec3 point = globals[*joint].transform_point({0, 0, 0});
  if (place) point = math::xyz(math::transform_point(render::place_matrix(*place), point));
  lua_pushnumber(L, point.x);
  lua_pushnumber(L, point.y);
  lua_pushnumber(L, point.z);
  return 3;
}

ArgResult<int> hit(lua_State* L) {
  CallArgs args = CallArgs::method(L, "quarlo.Animator:hit");
  auto self = method_self(args, kAnimatorType);
  if (!self) return err(self.error());
  auto place = read_place(args, 1, "place");
  if (!place) return err(place.error());
  auto ray = arg_table(args, 2, "ray");
  if (!ray) return err(ray.error());
  double r[6];
  const char* fields[] = {"x", "y", "z", "dx", "dy", "dz"};
  for (int i = 0; i < 6; ++i) {
    lua_getfield(L, *ray, fields[i]);
    std::optional<double> v = number_value(L, -1);
    lua_pop(L, 1);
    if (!v) return err(arg_error(args, 2, "ray", fmt::format("field {} expected number", fields[i])));
    r[i] = *v;
  }
  auto max = field_opt_number(args, 2, "ray", *ray, "max", kDefaultMaxDistance);
  if (!max) return err(max.error());
  const double len = std::sqrt(r[3] * r[3] + r[4] * r[4] + r[5] * r[5]);
  if (!(len > 0)) return err(arg_error(args, 2, "ray", "the direction (dx, dy, dz) must not be zero"));
  Animator& a = self_animator(*self);
  if (!a.model) return err(call_error(args, "the animator was collected"));
  const math::Vec3 origin{static_cast<float>(r[0]), static_cast<float>(r[1]), static_cast<float>(r[2])};
  const math::Vec3 direction{static_cast<float>(r[3] / len), static_cast<float>(r[4] / len), static_cast<float>(r[5] / len)};

  std::vector<anim::Affine> globals;
  pose_joints(a, globals);
  const math::Mat4 m = render::place_matrix(*place);
  anim::Affine rows;
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 4; ++col) rows.at(row, col) = m.at(row, col);
  std::optional<anim::CapsuleHit> found = anim::hit_test(a.model->capsules, globals, rows, place->scale, origin,
                                                         direction, static_cast<float>(*max));
  if (!found) {
    lua_pushnil(L);
    return 1;
  }
  const std::string& joint = a.model->skeleton.joints[found->joint].name;
  lua_pushlstring(L, joint.data(), joint.size());
  lua_pushnumber(L, found->distance);
  return 2;
}

ArgResult<int> state(lua_State* L) {
  CallArgs args = CallArgs::method(L, "quarlo.Animator:state");
  auto self = method_self(args, kAnimatorType);
  if (!self) return err(self.error());
  std::optional<std::string_view> name = self_animator(*self).machine.state_name();
  if (name)
    lua_pushlstring(L, name->data(), name->size());
  else
    lua_pushnil(L);
  return 1;
}

ArgResult<int> time(lua_State* L) {
  CallArgs args = CallArgs::method(L, "quarlo.Animator:time");
  auto self = method_self(args, kAnimatorType);
  if (!self) return err(self.error());
  lua_pushnumber(L, self_animator(*self).machine.time());
  return 1;
}

ArgResult<int> tostring(lua_State* L) {
  CallArgs args = CallArgs::method(L, "quarlo.Animator:__tostring");
  auto self = method_self(args, kAnimatorType);
  if (!self) return err(self.error());
  std::string text = fmt::format("Animator({})", self_animator(*self).machine.state_name().value_or(""));
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

int collect(lua_State* L) { return collect_object<Animator>(L, kAnimatorType); }

// ORDER: play, update, bone, hit, state, time, then the metamethods.
constexpr ApiFunction kMethods[] = {
    {"play", lua_entry<play>}, {"update", lua_entry<update>}, {"bone", lua_entry<bone>},
    {"hit", lua_entry<hit>},   {"state", lua_entry<state>},   {"time", lua_entry<time>},
};

}  // namespace

ArgResult<anim::CharacterAnimator> read_animator_def(const CallArgs& args, std::optional<int> def,
                                                     const anim::AnimModel& model, std::string_view path) {
  lua_State* L = args.lua();
  double fade = kDefaultFade;
  if (def) {
    auto f = field_opt_number(args, 1, "def", *def, "fade", kDefaultFade);
    if (!f) return err(f.error());
    fade = *f;
  }
  if (!nonnegative(fade))
    return err(arg_error(args, 1, "def", fmt::format("field fade expected a number >= 0, got {}", number_text_nan(fade))));
  auto defaults = [&] {
    anim::CharacterAnimator a = anim::CharacterAnimator::with_clips(model);
    a.fade = static_cast<float>(fade);
    return a;
  };
  if (!def) return defaults();
  lua_getfield(L, *def, "states");
  const int states = lua_gettop(L);
  if (lua_isnil(L, states)) {
    lua_pop(L, 1);
    return defaults();
  }
  if (!lua_istable(L, states)) {
    std::string got(lua_type_name(L, states));
    lua_pop(L, 1);
    return err(arg_error(args, 1, "def", fmt::format("field states expected table, got {}", got)));
  }

  std::vector<StateDef> read;
  lua_pushnil(L);
  while (lua_next(L, states) != 0) {
    if (lua_type(L, -2) != LUA_TSTRING) {
      lua_settop(L, states - 1);
      return err(arg_error(args, 1, "def", "field states expected names as keys"));
    }
    const std::string name(string_at(L, -2));
    auto s = read_state(args, lua_gettop(L), name, model, path);
    if (!s) {
      lua_settop(L, states - 1);
      return err(s.error());
    }
    read.push_back(std::move(*s));
    lua_pop(L, 1);
  }
  lua_settop(L, states - 1);

  std::sort(read.begin(), read.end(), [](const StateDef& a, const StateDef& b) { return a.state.name < b.state.name; });
  std::vector<anim::AnimatorState> machine_states;
  machine_states.reserve(read.size());
  for (const StateDef& s : read) {
    anim::AnimatorState st = s.state;
    if (s.next) {
      auto found = std::lower_bound(read.begin(), read.end(), *s.next,
                                    [](const StateDef& d, const std::string& n) { return d.state.name < n; });
      if (found == read.end() || found->state.name != *s.next)
        return err(arg_error(args, 1, "def",
                             fmt::format("states.{} field next names no state: {}", s.state.name, quoted_name(*s.next))));
      st.next = static_cast<size_t>(found - read.begin());
    }
    machine_states.push_back(std::move(st));
  }
  return anim::CharacterAnimator::make(std::move(machine_states), static_cast<float>(fade));
}

void push_animator(lua_State* L, anim::CharacterAnimator machine, std::shared_ptr<const anim::AnimModel> model) {
  void* block = lua_newuserdatauv(L, sizeof(Animator), 0);
  new (block) Animator{std::nullopt, {}, std::move(machine), std::move(model)};
  push_object_metatable(L, kAnimatorType, kMethods, lua_entry<tostring>, collect);
  lua_setmetatable(L, -2);
}

Animator* to_animator(lua_State* L, int index) {
  return static_cast<Animator*>(luaL_testudata(L, index, kAnimatorType.key));
}

ArgResult<MeshPlacement> read_place(const CallArgs& args, int index, std::string_view name) {
  auto table = arg_table(args, index, name);
  if (!table) return err(table.error());
  return read_mesh_placement(args, index, name, *table, std::nullopt, std::nullopt);
}

void pose_joints(Animator& a, std::vector<anim::Affine>& globals) {
  anim::Pose local;
  a.machine.sample_pose(*a.model, local);
  a.model->skeleton.global_transforms(local, globals);
}

}  // namespace quarlo::script
