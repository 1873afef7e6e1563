// model.cpp: quarlo.model.load and the Model userdata.
//
// The file and every buffer it names are game data from anywhere (a downloaded character may name
// "../../x" or an absolute path), so both are read through the game-file reader, which confines each
// name to the game: canonicalised, links followed, refused when it leaves. A buffer's URI is
// percent-decoded first (exporters write "my%20mesh.bin"), so what is confined is the decoded name.
// What the file holds that the model leaves out (textures, animations of plain nodes) is said once per
// load, at info, so a model drawn white or standing still is explained. A load is synchronous and
// meant for Game.load. The imported model is never changed; animators share it and keep it alive
// after the Model is collected.
#include "ns/model/model.h"

#include <lua.hpp>

#include <fmt/format.h>

#include <vector>

#include "game_file_reads.h"
#include "ns/mesh/content_object.h"
#include "ns/model/animator.h"
#include "quarlo/anim/gltf_import.h"
#include "quarlo/anim/uri_path.h"
#include "quarlo/core/quoted_name.h"
#include "quarlo/log/log.h"

namespace quarlo::script {
namespace {

Model& self_model(void* block) { return *static_cast<Model*>(block); }

const anim::AnimModel& model_of(const Model& m) {
  static const anim::AnimModel kEmpty;
  return m.model ? *m.model : kEmpty;
}

ArgResult<int> triangles(lua_State* L) {
  CallArgs args = CallArgs::method(L, "quarlo.Model:triangles");
  auto self = method_self(args, kModelType);
  if (!self) return err(self.error());
  lua_pushinteger(L, static_cast<lua_Integer>(model_of(self_model(*self)).triangle_count()));
  return 1;
}

ArgResult<int> clips(lua_State* L) {
  CallArgs args = CallArgs::method(L, "quarlo.Model:clips");
  auto self = method_self(args, kModelType);
  if (!self) return err(self.error());
  std::vector<std::string_view> names;
  for (const anim::AnimClip& c : model_of(self_model(*self)).clips) names.push_back(c.name);
  push_text_list(L, names);
  return 1;
}

ArgResult<int> joints(lua_State* L) {
  CallArgs args = CallArgs::method(L, "quarlo.Model:joints");
  auto self = method_self(args, kModelType);
  if (!self) return err(self.error());
  std::vector<std::string_view> names;
  for (const anim::Joint& j : model_of(self_model(*self)).skeleton.joints) names.push_back(j.name);
  push_text_list(L, names);
  return 1;
}

ArgResult<int> duration(lua_State* L) {
  CallArgs args = CallArgs::method(L, "quarlo.Model:duration");
  auto self = method_self(args, kModelType);
  if (!self) return err(self.error());
  auto clip = arg_string(args, 1, "clip");
  if (!clip) return err(clip.error());
  const Model& m = self_model(*self);
  std::optional<size_t> index = model_of(m).clip_index(*clip);
  if (!index) return err(arg_error(args, 1, "clip", fmt::format("no clip {} in {}", quoted_name(*clip), m.path)));
  lua_pushnumber(L, static_cast<lua_Number>(model_of(m).clips[*index].duration));
  return 1;
}

ArgResult<int> animator(lua_State* L) {
  CallArgs args = CallArgs::method(L, "quarlo.Model:animator");
  auto self = method_self(args, kModelType);
  if (!self) return err(self.error());
  auto def = arg_opt_table(args, 1, "def");
  if (!def) return err(def.error());
  const Model& m = self_model(*self);
  if (!m.model) return err(call_error(args, "the model was collected"));
  auto machine = read_animator_def(args, *def, *m.model, m.path);
  if (!machine) return err(machine.error());
  push_animator(L, std::move(*machine), m.model);
  return 1;
}

ArgResult<int> tostring(lua_State* L) {
  CallArgs args = CallArgs::method(L, "quarlo.Model:__tostring");
  auto self = method_self(args, kModelType);
  if (!self) return err(self.error());
  std::string text = fmt::format("Model({})", self_model(*self).path);
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

int collect(lua_State* L) { return collect_object<Model>(L, kModelType); }

// ORDER: triangles, clips, joints, duration, animator, then the metamethods.
constexpr ApiFunction kMethods[] = {
    {"triangles", lua_entry<triangles>}, {"clips", lua_entry<clips>},       {"joints", lua_entry<joints>},
    {"duration", lua_entry<duration>},   {"animator", lua_entry<animator>},
};

// "models/hero.gltf" -> "models/"; "hero.gltf" -> "".
std::string_view directory_part(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

ArgResult<int> load(lua_State* L) {
  CallArgs args(L, "quarlo.model.load");
  auto path = arg_string(args, 1, "path");
  if (!path) return err(path.error());
  const ScriptState& state = script_state(L);
  auto bytes = read_game_bytes(state, *path);
  if (!bytes) return err(arg_error(args, 1, "path", fmt::format("cannot read {}: {}", *path, bytes.error())));
  const std::string directory(directory_part(*path));
  auto read_sibling_file = [&state, &directory](std::string_view uri) -> Result<std::vector<uint8_t>> {
    Result<std::string> name = anim::uri_file_path(uri);
    if (!name) return err(name.error());
    return read_game_bytes(state, directory + *name);
  };
  anim::ImportLeftOut left_out;
  auto imported = anim::import_gltf(*bytes, read_sibling_file, &left_out);
  if (!imported) return err(arg_error(args, 1, "path", fmt::format("{}: {}", *path, imported.error())));
  for (const std::string& line : anim::left_out_lines(left_out))
    QLOG(Info, "script", "[{}] model {}: {}", state.entry_name, *path, line);
  auto model = std::make_shared<const anim::AnimModel>(std::move(*imported));
  SharedReleases releases = script_state(L).model_uploads.release_queue;
  void* block = lua_newuserdatauv(L, sizeof(Model), 0);
  new (block) Model{std::move(*path), std::move(model), std::move(releases), 0};
  push_object_metatable(L, kModelType, kMethods, lua_entry<tostring>, collect);
  lua_setmetatable(L, -2);
  return 1;
}

constexpr ApiFunction kFunctions[] = {{"load", lua_entry<load>}};

}  // namespace

void register_model_api(lua_State* L, int quarlo_index, const char* field, const StateHandle&) {
  install_namespace(L, quarlo_index, field, kFunctions);
}

Model* to_model(lua_State* L, int index) { return static_cast<Model*>(luaL_testudata(L, index, kModelType.key)); }

ArgResult<Model*> arg_model(const CallArgs& args, int n, std::string_view name) {
  auto block = arg_userdata(args, n, name, kModelType);
  if (!block) return err(block.error());
  return static_cast<Model*>(*block);
}

}  // namespace quarlo::script
