// play_driver.cpp: the play-file setting, loading the file into the game's Lua state, and the play step.
//
// The path comes only from the embedding program (quarlo-test's command line or an embedder), never
// from a game, its project file or the network: the play file is code that runs inside the game.
#include "play_driver.h"

#include <lua.hpp>

#include <utility>

#include <fmt/format.h>

#include "game_file_reads.h"
#include "ns/ui/ui_state.h"
#include "quarlo/core/events.h"
#include "quarlo/core/utf8.h"
#include "quarlo/handover/handover_slots.h"
#include "quarlo/log/log.h"
#include "quarlo/teal/teal_compiler.h"
#include "runtime.h"
#include "teal.h"

namespace quarlo::script {
namespace {

namespace fs = std::filesystem;

// Set by the embedding program before the host runs; read by the game's start.
thread_local std::optional<fs::path> t_play_file;

using Lines = std::vector<std::string>;

struct LoadedPlay {
  int play_ref = 0;
  int t_ref = 0;
};

std::string path_text_of(const fs::path& path) {
  const std::string& raw = path.native();
  return utf8::decode_lossy(std::span(reinterpret_cast<const uint8_t*>(raw.data()), raw.size()));
}

// The Lua source of the file: ".lua" as read, anything else Teal checked and compiled.
Result<std::string, Lines> play_source(const fs::path& path, const std::string& path_text, const fs::path& game_dir) {
  auto text = read_text_file(path);
  if (!text) return err(Lines{fmt::format("{}: {}", path_text, text.error())});
  if (path_text.ends_with(".lua")) return std::move(*text);
  auto lines_of = [](const teal::TealDiagnostics& ds) {
    Lines lines;
    for (const teal::TealDiagnostic& d : ds) lines.push_back(teal::to_string(d));
    return lines;
  };
  ensure_teal_resolver();
  if (auto checked = teal::with_teal_check(game_dir, *text, path_text, api_declaration_text()); !checked) {
    return err(lines_of(checked.error()));
  }
  auto lua = teal::with_teal_compile(game_dir, *text, path_text);
  if (!lua) return err(lines_of(lua.error()));
  return std::move(*lua);
}

struct TableBuild {
  const std::string* path_text;
  std::shared_ptr<PlayInput> input;
};

int build_table_entry(lua_State* L) {  // (TableBuild) -> t
  auto* b = static_cast<TableBuild*>(lua_touserdata(L, 1));
  push_play_table(L, *b->path_text, b->input);
  return 1;
}

std::string lua_failure_line(lua_State* L, int status, const std::string& path_text) {
  std::string line = to_string(with_default_file(script_error_from_lua(L, status, -1), path_text));
  lua_pop(L, 1);
  return line;
}

// Steps 2 to 7 of a load: the file read, compiled, run, its function kept and `t` built.
Result<LoadedPlay, Lines> load_into(const fs::path& path, const std::string& path_text, const fs::path& game_dir,
                                    lua_State* L, const std::shared_ptr<PlayInput>& input) {
  auto source = play_source(path, path_text, game_dir);
  if (!source) return err(std::move(source).error());
  std::string chunk_name = "@" + path_text;
  int status = luaL_loadbufferx(L, source->data(), source->size(), chunk_name.c_str(), "t");
  if (status == LUA_OK) status = lua_pcall(L, 0, 1, 0);
  if (status != LUA_OK) return err(Lines{lua_failure_line(L, status, path_text)});
  if (lua_type(L, -1) != LUA_TFUNCTION) {
    std::string line = fmt::format("{}: a play file must return a function (t, frame, game), got {}", path_text,
                                   lua_type_name(L, -1));
    lua_pop(L, 1);
    return err(Lines{std::move(line)});
  }
  LoadedPlay loaded;
  loaded.play_ref = luaL_ref(L, LUA_REGISTRYINDEX);
  TableBuild build{&path_text, input};
  lua_pushcfunction(L, build_table_entry);
  lua_pushlightuserdata(L, &build);
  status = lua_pcall(L, 1, 1, 0);
  if (status != LUA_OK) {
    luaL_unref(L, LUA_REGISTRYINDEX, loaded.play_ref);
    return err(Lines{lua_failure_line(L, status, path_text)});
  }
  loaded.t_ref = luaL_ref(L, LUA_REGISTRYINDEX);
  // The UI records its element tree from now on: what t.click searches.
  if (StateHandle state = script_state_handle(L)) borrow_ui_state(state->ui.handle)->recording = true;
  return loaded;
}

Result<void, ScriptError> stop(PlayDriver& d, ScriptError e) {
  d.stopped = true;
  QLOG(Error, "script", "[script] play: {} stopped at frame {}", d.path_text, d.frame);
  return err(std::move(e));
}

std::string joined(const Lines& lines) {
  std::string out;
  for (const std::string& l : lines) out += (out.empty() ? "" : "\n") + l;
  return out;
}

}  // namespace

void set_play_file_path(std::optional<fs::path> path) { t_play_file = std::move(path); }

std::optional<fs::path> play_file_path() { return t_play_file; }

Result<std::optional<PlayDriver>, ScriptError> load_play_file(const fs::path& game_dir, ScriptRuntime& rt,
                                                              const StateHandle& state) {
  std::optional<fs::path> path = play_file_path();
  if (!path) return std::optional<PlayDriver>();
  PlayDriver d;
  d.path = *path;
  d.path_text = path_text_of(*path);
  d.input = std::make_shared<PlayInput>();
  auto loaded = load_into(d.path, d.path_text, game_dir, rt.lua(), d.input);
  if (!loaded) {
    for (const std::string& line : loaded.error()) QLOG(Error, "script", "{}", line);
    QLOG(Error, "script", "[script] play: {} did not load; nothing drives the input", d.path_text);
    return err(ScriptError{"", 0, "", joined(loaded.error())});
  }
  d.play_ref = loaded->play_ref;
  d.t_ref = loaded->t_ref;
  d.state = state;
  QLOG(Info, "script", "[script] play: {} drives the input", d.path_text);
  return std::optional<PlayDriver>(std::move(d));
}

Result<void, ScriptError> play_file_frame(PlayDriver& d, const fs::path& game_dir, ScriptRuntime& rt,
                                          const StateHandle& state, float dt, Bus& bus) {
  if (d.stopped) return {};
  lua_State* L = rt.lua();
  if (d.state.lock() != state) {
    auto loaded = load_into(d.path, d.path_text, game_dir, L, d.input);
    if (!loaded) return stop(d, ScriptError{d.path_text, 0, "", joined(loaded.error())});
    d.play_ref = loaded->play_ref;
    d.t_ref = loaded->t_ref;
    d.state = state;
  }

  double step = static_cast<double>(dt);
  PlayInput& in = *d.input;
  std::erase_if(in.holds, [&](PlayHold& h) {
    if (!h.left) return false;
    *h.left -= step;
    if (*h.left > step / 2) return false;
    in.events.push_back({.kind = PlayEvent::Button, .code = h.code, .down = false});
    return true;
  });
  // A click's press, now that its pointer move of the last frame made the element hover.
  for (input::InputId code : std::exchange(in.clicks_due, {})) press_code(in, code, 0.0);

  d.frame += 1;
  lua_rawgeti(L, LUA_REGISTRYINDEX, d.play_ref);
  lua_rawgeti(L, LUA_REGISTRYINDEX, d.t_ref);
  lua_pushinteger(L, static_cast<lua_Integer>(d.frame));
  rt.push_game();
  int status = lua_pcall(L, 3, 0, 0);
  std::optional<ScriptError> failed;
  if (status != LUA_OK) {
    failed = with_default_file(script_error_from_lua(L, status, -1), d.path_text);
    lua_pop(L, 1);
  }
  for (const BusEvent& e : take_play_messages(in)) bus.publish(e.name(), e.payload());
  if (failed) return stop(d, std::move(*failed));
  return {};
}

}  // namespace quarlo::script
