// input_bindings.cpp: quarlo.input.bind, unbind and rebind. Every check runs before the first change, and a
// change always reaches the three places together: the InputState, the navigation filter's mirror
// and, under the test harness, its binding list.
#include <lua.hpp>

#include <algorithm>
#include <fmt/format.h>

#include "ns/input/input.h"
#include "ns/input/input_names.h"
#include "name_hints.h"
#include "test_state.h"

namespace quarlo::script {
namespace {

using input::ActionId;
using input::InputId;

constexpr ActionId kLastNavigationAction = 5;  // navigate_up .. confirm are 1..5

ArgResult<std::vector<InputId>> parse_key_args(const CallArgs& args, int last) {
  std::vector<InputId> inputs;
  for (int i = 2; i <= last; ++i) {
    auto name = arg_string(args, i, "key");
    if (!name) return err(name.error());
    std::vector<InputId> found = lookup_input_name(*name);
    if (found.empty()) {
      std::string hint = did_you_mean(nearest_names(*name, input_names()));
      return err(arg_error(args, i, "key", fmt::format("unknown key name \"{}\"{}", *name, hint)));
    }
    inputs.insert(inputs.end(), found.begin(), found.end());
  }
  return inputs;
}

void unbind_all(ScriptState& s, std::string_view action, ActionId id) {
  s.input.state.unbind_action(id);
  s.input.nav.remove_action(id);
  if (s.test) std::erase_if(s.test->bindings, [&](const auto& b) { return b.first == action; });
}

void unbind_inputs(ScriptState& s, std::string_view action, ActionId id, std::span<const InputId> inputs) {
  for (InputId in : inputs) {
    s.input.state.unbind(in, id);
    s.input.nav.remove_binding(in, id);
  }
  if (s.test) {
    std::erase_if(s.test->bindings, [&](const auto& b) {
      return b.first == action && std::find(inputs.begin(), inputs.end(), b.second) != inputs.end();
    });
  }
}

// bind and rebind: the action and at least one key, all checked, then the change.
template <bool Rebind>
ArgResult<int> bind(lua_State* L) {
  CallArgs args(L, Rebind ? "quarlo.input.rebind" : "quarlo.input.bind");
  auto action = arg_string(args, 1, "action");
  if (!action) return err(action.error());
  auto inputs = parse_key_args(args, std::max(args.count(), 2));
  if (!inputs) return err(inputs.error());
  ScriptState& s = script_state(L);
  ActionId id = s.input.names->id_for(*action);
  if (Rebind) unbind_all(s, *action, id);
  bind_inputs(s, *action, id, *inputs);
  return 0;
}

ArgResult<int> unbind(lua_State* L) {
  CallArgs args(L, "quarlo.input.unbind");
  auto action = arg_string(args, 1, "action");
  if (!action) return err(action.error());
  std::optional<ActionId> id = script_state(L).input.names->find(*action);
  if (!id) return 0;
  if (args.count() < 2) {
    unbind_all(script_state(L), *action, *id);
    return 0;
  }
  auto inputs = parse_key_args(args, args.count());
  if (!inputs) return err(inputs.error());
  unbind_inputs(script_state(L), *action, *id, *inputs);
  return 0;
}

constexpr ApiFunction kBindings[] = {
    {"bind", lua_entry<bind<false>>},
    {"unbind", lua_entry<unbind>},
    {"rebind", lua_entry<bind<true>>},
};

}  // namespace

std::span<const ApiFunction> input_binding_functions() { return kBindings; }

void bind_inputs(ScriptState& s, std::string_view action, ActionId id, std::span<const InputId> inputs) {
  for (InputId in : inputs) {
    s.input.state.bind(in, id);
    s.input.nav.add_binding(in, id, id >= 1 && id <= kLastNavigationAction);
    if (s.test) s.test->bindings.emplace_back(std::string(action), in);
  }
}

std::optional<std::vector<InputId>> action_key_label(const ScriptState& s, std::string_view action) {
  if (!s.input.names) return std::nullopt;
  std::optional<ActionId> id = s.input.names->find(action);
  if (!id) return std::nullopt;
  return s.input.state.bindings_of(*id);
}

}  // namespace quarlo::script
