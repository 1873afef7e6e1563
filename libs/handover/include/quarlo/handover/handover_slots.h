// handover_slots.h: every per-thread slot through which one part of the program hands a value to
// another before or outside the bus, with who installs it and who takes it.
//
// A slot is `thread_local` in the one .cpp named at its entry and lives on the main thread: the player
// installs before the host runs, the plugin takes in its init. Installing replaces an earlier value;
// taking empties the slot unless its line says it keeps the value. New slots follow install_*/take_*;
// the older pairs keep the names the plugins' callers already use.
//
// Slots kept inside one target, listed here so the whole set is in one place:
// - display settings (plugins/script ns/window/window_display.cpp): set_display_settings by the game
//   load from the config, take_display_settings by quarlo.window's registration.
// - Teal check and compile caches (libs/teal check_cache.cpp), the compiler cell (teal_compiler.cpp),
//   the module resolver, game directory scope, dependency recording and driver call count
//   (teal_resolve.cpp): the compiler's own per-thread state, reached through its functions.
// - the script's compiler installation flag (plugins/script teal.cpp): set on the first compile.
// - the test runner (plugins/script testmode.cpp, declared in quarlo/script/test_runner.h): installed
//   by a test driver (apps/quarlo-test) before the host runs; taken by the script plugin's init.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "quarlo/game/game_image.h"

namespace quarlo::script {
struct ScriptConfig;
}
namespace quarlo::assets {
struct PackedFiles;
}

namespace quarlo::script {

// plugins/script config.cpp. Installed by the player (engine_slots); taken by the script plugin's init.
// take_configuration keeps the slot's value and, when it is empty, answers script_config_from_env().
void configure(ScriptConfig config);
std::optional<ScriptConfig> take_configuration();

// plugins/script packed.cpp. Installed by the player for a packed game; taken by the plugin's init
// (a second take gives null).
void install_game_image(SharedEntries entries);
SharedEntries take_game_image();

// plugins/script reload.cpp. Set by the player (it keeps hot reload off); read by the reload watcher.
void set_hot_reload_allowed(bool allowed);

// plugins/script error_overlay.cpp. Set by quarlo-host-run before the host runs (the player and the
// test driver keep it off); read every frame: the first runtime error of the running version is drawn
// over the game.
void set_error_overlay(bool on);
// plugins/script error_overlay.cpp. The runtime errors the latest script plugin of this thread reported
// (its init starts the count at 0); read by quarlo-host-run after the host run.
uint64_t runtime_errors_reported();

// plugins/script play_driver.cpp. Set by an embedding program (quarlo-test --play) before the host runs;
// read, not taken, by the game's start: the play file that drives the run's input. Never filled from a
// game, its project file or the network.
void set_play_file_path(std::optional<std::filesystem::path> path);

}  // namespace quarlo::script

namespace quarlo::assets {

// plugins/assets game_files.cpp. Installed by the player for a packed game (set_packed_game is
// the player's spelling of the same step); taken by the assets plugin's init.
void install_packed_files(std::filesystem::path root, SharedEntries image);
inline void set_packed_game(std::filesystem::path image_path, SharedEntries image) {
  install_packed_files(std::move(image_path), std::move(image));
}
std::optional<PackedFiles> take_packed_files();

// plugins/assets game_files.cpp. Installed by the player for a game directory; taken by the
// assets plugin's init, which falls back to QUARLO_SCRIPT_DIR as the script plugin reads it.
void install_game_dir(std::filesystem::path dir);
std::optional<std::filesystem::path> take_game_dir();

}  // namespace quarlo::assets
