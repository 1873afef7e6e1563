// error_scene.cpp: the error scene. Its main.lua is written into the data folder and its project is read
// from memory, then it runs on the same engine as any game. After a host run the engine's slots are
// spent, so the scene runs in a child process: this program again, with --error-scene, started with an
// argument vector (no shell) and waited for.
#include "quarlo/player/error_scene.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <fmt/format.h>
#include <utf8proc.h>

#include "engine_slots.h"
#include "quarlo/host/main_loop.h"
#include "quarlo/log/log.h"
#include "quarlo/player/log_file.h"
#include "quarlo/player/player.h"
#include "quarlo/player/plugin_list.h"

extern char** environ;

namespace quarlo::player {

namespace fs = std::filesystem;

namespace {

constexpr const char* target = "player";
constexpr size_t wrap_width = 96;  // characters
constexpr double kSceneStartGrace = 10;  // seconds a time-limited scene may take to start, past the limit

void no_window(std::string_view why) { QLOG(Error, target, "[player] no error window: {}", why); }

// A TOML basic string.
std::string toml_quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') out += {'\\', c};
    else if (u < 0x20 || u == 0x7F) out += fmt::format("\\u{:04X}", u);
    else out += c;
  }
  return out + "\"";
}

// The message's lines: split at line feeds, a carriage return before one dropped, no empty last line.
std::vector<std::string_view> message_lines(std::string_view message) {
  std::vector<std::string_view> lines;
  while (!message.empty()) {
    size_t lf = message.find('\n');
    std::string_view line = message.substr(0, lf);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    message = lf == std::string_view::npos ? std::string_view{} : message.substr(lf + 1);
  }
  return lines;
}

// Waits for the child; past `limit` (the run's own time limit and a grace for the scene's start) it is
// asked to end, and two seconds after that it is killed.
void wait_for_scene(pid_t child, std::optional<double> limit) {
  using Clock = std::chrono::steady_clock;
  int status = 0;
  if (!limit) {
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return;
  }
  auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*limit));
  bool asked = false;
  while (true) {
    pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child || (done < 0 && errno != EINTR)) return;
    if (Clock::now() >= deadline) {
      if (asked) {
        (void)kill(child, SIGKILL);
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return;
      }
      QLOG(Warn, target, "[player] the error scene outlived the run's time limit; ending it");
      (void)kill(child, SIGTERM);
      asked = true;
      deadline = Clock::now() + std::chrono::seconds(2);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

std::vector<std::string> error_scene_child_args(const PlayerConfig& config) {
  std::vector<std::string> args{"--error-scene"};
  if (config.headless) args.emplace_back("--headless");
  if (config.mute) args.emplace_back("--mute");
  if (config.max_frames) args.push_back(fmt::format("--max-frames={}", *config.max_frames));
  if (config.max_seconds) args.push_back(fmt::format("--max-seconds={}", *config.max_seconds));
  return args;
}

std::vector<std::string> wrap_line(std::string_view line) {
  std::vector<std::string> pieces;
  if (line.empty()) return {std::string()};
  auto bytes = reinterpret_cast<const utf8proc_uint8_t*>(line.data());
  size_t start = 0, at = 0, count = 0;
  while (at < line.size()) {
    utf8proc_int32_t c;
    utf8proc_ssize_t n = utf8proc_iterate(bytes + at, static_cast<utf8proc_ssize_t>(line.size() - at), &c);
    at += n > 0 ? static_cast<size_t>(n) : 1;
    if (++count == wrap_width) {
      pieces.emplace_back(line.substr(start, at - start));
      start = at;
      count = 0;
    }
  }
  if (start < line.size()) pieces.emplace_back(line.substr(start));
  return pieces;
}

std::string lua_quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (c == '\n') out += "\\n";
    else if (c == '"') out += "\\\"";
    else if (c == '\\') out += "\\\\";
    else if (u < 32 || u == 127) out += fmt::format("\\{:03}", u);
    else out += c;
  }
  return out + "\"";
}

std::vector<std::string> error_scene_lines(std::string_view name, std::string_view message,
                                           const std::optional<fs::path>& log_file) {
  std::vector<std::string> lines{fmt::format("{} could not start", name), ""};
  auto add_wrapped = [&](std::string_view line) {
    for (std::string& piece : wrap_line(line)) lines.push_back(std::move(piece));
  };
  for (std::string_view line : message_lines(message)) add_wrapped(line);
  lines.emplace_back();
  if (log_file) {
    lines.emplace_back("The log, to send with a description of what happened:");
    add_wrapped(display_path(*log_file));
  } else {
    lines.emplace_back("No log file could be written.");
  }
  lines.emplace_back();
  lines.emplace_back("Press Escape to quit.");
  return lines;
}

std::string error_scene_main_lua(std::string_view name, std::string_view message,
                                 const std::optional<fs::path>& log_file) {
  std::string quoted;
  for (const std::string& line : error_scene_lines(name, message, log_file)) {
    if (!quoted.empty()) quoted += ",\n  ";
    quoted += lua_quote(line);
  }
  return fmt::format(
      "local quarlo = require(\"quarlo\")\n"
      "local LINES = {{\n"
      "  {}\n"
      "}}\n"
      "local Game = {{}}\n"
      "function Game.update(dt)\n"
      "  if quarlo.input.pressed(\"back\") then quarlo.app.quit() end\n"
      "end\n"
      "function Game.draw()\n"
      "  quarlo.draw.clear(quarlo.color.rgb(0.08, 0.06, 0.1))\n"
      "  local y = 32\n"
      "  for i, line in ipairs(LINES) do\n"
      "    local first = i == 1\n"
      "    quarlo.draw.text(line, 32, y, {{ size = first and 24 or 16, bold = first }})\n"
      "    y = y + (first and 36 or 22)\n"
      "  end\n"
      "end\n"
      "return Game\n",
      quoted);
}

Result<void> write_error_scene(const fs::path& folder, std::string_view name, std::string_view message,
                               const std::optional<fs::path>& log_file) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return err(fmt::format("{}: {}", display_path(folder), ec.message()));
  fs::path file = folder / "main.lua";
  std::string text = error_scene_main_lua(name, message, log_file);
  std::FILE* out = std::fopen(file.c_str(), "we");
  if (out == nullptr) return err(fmt::format("{}: {}", display_path(file), std::strerror(errno)));
  bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  int write_errno = errno;
  if (std::fclose(out) != 0 && written) {
    written = false;
    write_errno = errno;
  }
  if (!written) return err(fmt::format("{}: {}", display_path(file), std::strerror(write_errno)));
  return {};
}

std::string error_scene_project_text(std::string_view name) {
  return fmt::format("name = {}\nentry = \"main.lua\"\n[window]\nwidth = 960\nheight = 540\n",
                     toml_quote(fmt::format("{}: could not start", name)));
}

Result<Project> load_error_scene(const fs::path& folder, std::string_view name) {
  auto project = parse_project(folder, error_scene_project_text(name));
  if (!project) return project;
  auto entry = check_entry_file(*project);
  if (!entry) return err(std::move(entry.error()));
  return project;
}

int run_error_scene_in_process(const RunContext& ctx, const PlayerConfig& config) {
  auto project = load_error_scene(ctx.data_folder / "error-scene", ctx.game_folder_name);
  if (!project) {
    no_window(project.error());
    return 1;
  }
  configure_script(*project, 1);
  keep_hot_reload_off();
  PlayerConfig scene_config = config;
  scene_config.mute = true;
  AppDesc app = player_plugin_list(*project);
  std::vector<std::string> args = host_arguments(scene_config, project->window);
  (void)host::run_main_loop(app, args);  // the scene ends the same way however the host ends
  return 1;
}

int show_error_scene(std::string_view message, const RunContext& ctx, const PlayerConfig& config, bool after_run) {
  QLOG(Error, target, "[player] {}", message);
  print_log_location(ctx.log_file);
  if (config.headless) return 1;
  auto written = write_error_scene(ctx.data_folder / "error-scene", ctx.game_folder_name, message, ctx.log_file);
  if (!written) {
    no_window(written.error());
    return 1;
  }
  if (!after_run) return run_error_scene_in_process(ctx, config);
  if (!ctx.program_path) return 1;
  std::string program = ctx.program_path->string();
  std::vector<std::string> args = error_scene_child_args(config);
  std::vector<char*> argv{program.data()};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  int rc = posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    no_window(std::strerror(rc));
    return 1;
  }
  std::optional<double> limit;
  if (config.max_seconds) limit = *config.max_seconds + kSceneStartGrace;
  wait_for_scene(child, limit);
  return 1;
}

}  // namespace quarlo::player
