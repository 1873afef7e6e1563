#include "quarlo/game/game_source.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include "quarlo/game/image_trailer.h"
#include "quarlo/game/image_writer.h"
#include "test_files.h"

namespace quarlo {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;
using testing::packed_game;
using testing::TempDir;
using testing::write_file;

const std::vector<std::uint8_t> program_code = bytes_of("\x7F" "ELF pretend program code");

std::vector<std::uint8_t> program_with(const std::vector<std::uint8_t>& image) {
  std::vector<std::uint8_t> program = program_code;
  append_game_image(program, image);
  return program;
}

// Rewrites the trailer at the end of a program file.
std::vector<std::uint8_t> with_trailer(std::vector<std::uint8_t> program, std::function<void(ImageTrailer&)> change,
                                       std::uint32_t version = 1) {
  std::span<std::uint8_t, 32> tail(program.data() + program.size() - 32, 32);
  ImageTrailer t = *parse_image_trailer(tail);
  change(t);
  auto bytes = encode_image_trailer(t);
  bytes[28] = static_cast<std::uint8_t>(version);
  std::copy(bytes.begin(), bytes.end(), tail.begin());
  return program;
}

TEST(ImageFileCandidates, FollowTheProgramsName) {
  struct Case {
    const char* program;
    std::vector<fs::path> want;
  } cases[] = {
      {"/opt/game/play", {"/opt/game/play.qimg"}},
      {"/opt/game/play.bin", {"/opt/game/play.qimg"}},
      {"/games/x/MacOS/play", {"/games/x/MacOS/play.qimg", "/games/x/Resources/play.qimg"}},
      {"/games/x/macos/play", {"/games/x/macos/play.qimg"}},
      {"play", {"play.qimg"}},
      {"/", {"/.qimg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    EXPECT_EQ(image_file_candidates(c.program), c.want);
  }
}

TEST(ImageTrailer, RecognisedOnlyWithMagicAndVersion) {
  auto good = encode_image_trailer(ImageTrailer{5, 6, 7});
  EXPECT_TRUE(parse_image_trailer(good));
  auto version_2 = good;
  version_2[28] = 2;
  EXPECT_FALSE(parse_image_trailer(version_2));
  auto no_zero = good;
  no_zero[7] = 'X';
  EXPECT_FALSE(parse_image_trailer(no_zero));
}

// One layout of files beside a program; `want` is the description of the found game or "error: " and
// the message, with "{dir}" standing for the scratch folder.
struct Scene {
  const char* name;
  std::function<void(const TempDir&)> build;
  std::string program = "play";
  std::string want;
};

std::string outcome(const Result<GameSource>& r) {
  return r ? describe_game_source(*r) : "error: " + r.error();
}

std::string fill_dir(std::string text, const fs::path& dir) {
  for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir.string());
  return text;
}

TEST(LocateGame, LooksInItsOrderAndStopsAtDamage) {
  const std::vector<std::uint8_t> game = packed_game();
  const std::string image_desc = " (image: 4 files, 2 modules as Lua 5.4 bytecode)";
  auto program = [](std::vector<std::uint8_t> bytes, std::string name = "play") {
    return [bytes, name](const TempDir& d) { write_file(d / name, bytes); };
  };
  auto plus = [](auto a, auto b) { return [a, b](const TempDir& d) { a(d); b(d); }; };
  auto game_dir = [](const TempDir& d) { write_file(d / "game" / "quarlo.toml", "name = \"g\""); };
  auto image_file = [&](std::string path, std::vector<std::uint8_t> bytes) {
    return [path, bytes](const TempDir& d) { write_file(d / path, bytes); };
  };
  const std::string damaged = "error: the game image appended to {dir}/play is damaged (";
  const std::string again = "); download or export the game again";
  std::vector<std::uint8_t> short_by_one = with_trailer(program_with(game), [](ImageTrailer& t) { t.length -= 1; });
  std::vector<std::uint8_t> overlapping = with_trailer(program_with(game), [](ImageTrailer& t) { t.length += 1; });
  // The sum wraps around to exactly where the trailer starts.
  std::vector<std::uint8_t> overflowing = with_trailer(program_with(game), [](ImageTrailer& t) {
    t.length = t.offset + t.length + 1;
    t.offset = ~std::uint64_t{0};
  });
  std::vector<std::uint8_t> changed_byte = program_with(game);
  changed_byte[program_code.size() + 20] ^= 1;
  std::vector<std::uint8_t> trailer_v2 = with_trailer(program_with(game), [](ImageTrailer&) {}, 2);
  auto empty_trailer = encode_image_trailer(ImageTrailer{0, 0, 0});
  std::vector<std::uint8_t> version_2_image = game;
  version_2_image[8] = 2;

  std::vector<Scene> scenes{
      {"appended_image", program(program_with(game)), "play", "{dir}/play" + image_desc},
      {"appended_wins_over_file_and_dir", plus(program(program_with(game)), plus(game_dir, image_file("play.qimg", {}))),
       "play", "{dir}/play" + image_desc},
      {"empty_appended_image", program({empty_trailer.begin(), empty_trailer.end()}), "play",
       "error: the game image appended to {dir}/play: not a quarlo game image"},
      {"appended_image_refused", program(program_with(version_2_image)), "play",
       "error: the game image appended to {dir}/play: game image format 2, but this player reads format 1; use the "
       "player of the quarlo that exported it"},
      {"trailer_one_byte_short", plus(program(short_by_one), game_dir), "play",
       damaged + "its trailer does not match the file's size" + again},
      {"trailer_overlaps_itself", program(overlapping), "play", damaged + "its trailer does not match the file's size" + again},
      {"trailer_sum_overflows", program(overflowing), "play", damaged + "its trailer does not match the file's size" + again},
      {"changed_image_byte", plus(program(changed_byte), game_dir), "play", damaged + "its checksum does not match" + again},
      {"trailer_version_2_is_ignored", plus(program(trailer_v2), game_dir), "play", "{dir}/game"},
      {"image_file_beside", plus(program(program_code), image_file("play.qimg", game)), "play",
       "{dir}/play.qimg" + image_desc},
      {"image_file_named_by_stem", plus(program(program_code, "play.x86_64"), image_file("play.qimg", game)),
       "play.x86_64", "{dir}/play.qimg" + image_desc},
      {"image_file_in_resources", plus(program(program_code, "MacOS/play"), image_file("Resources/play.qimg", game)),
       "MacOS/play", "{dir}/Resources/play.qimg" + image_desc},
      {"image_file_refused_stops_the_search",
       plus(program(program_code), plus(game_dir, image_file("play.qimg", bytes_of("junk")))), "play",
       "error: {dir}/play.qimg: not a quarlo game image"},
      {"image_candidate_directory_is_passed_over",
       plus(program(program_code), plus(game_dir, [](const TempDir& d) { fs::create_directories(d / "play.qimg"); })),
       "play", "{dir}/game"},
      {"image_candidate_symlink_is_taken",
       plus(program(program_code), plus(image_file("elsewhere/real.qimg", game),
                                         [](const TempDir& d) { fs::create_symlink(d / "elsewhere/real.qimg", d / "play.qimg"); })),
       "play", "{dir}/play.qimg" + image_desc},
      {"game_directory", plus(program(program_code), game_dir), "play", "{dir}/game"},
      {"tiny_program_without_trailer", plus(program(bytes_of("#!")), game_dir), "play", "{dir}/game"},
      {"nothing", program(program_code), "play",
       "error: no game: {dir}/play carries no game image, and there is none beside it (looked for {dir}/play.qimg, "
       "{dir}/game); keep the program and its game files together"},
      {"nothing_in_a_bundle", program(program_code, "MacOS/play"), "MacOS/play",
       "error: no game: {dir}/MacOS/play carries no game image, and there is none beside it (looked for "
       "{dir}/MacOS/play.qimg, {dir}/Resources/play.qimg, {dir}/MacOS/game); keep the program and its game files "
       "together"},
      {"program_missing", [](const TempDir&) {}, "play", "error: {dir}/play: cannot read: No such file or directory"},
  };
  for (const Scene& s : scenes) {
    SCOPED_TRACE(s.name);
    TempDir dir;
    s.build(dir);
    EXPECT_EQ(outcome(locate_game(dir / s.program)), fill_dir(s.want, dir.path()));
  }
}

TEST(LocateGame, WithoutAProgramPath) {
  EXPECT_EQ(outcome(locate_game(std::nullopt)), "error: cannot tell where this program is, so not where its game is");
}

TEST(LocateGame, RelativeProgramPathLooksInTheWorkingDirectory) {
  TempDir dir;
  write_file(dir / "play", program_code);
  fs::path before = fs::current_path();
  fs::current_path(dir.path());
  auto r = locate_game(fs::path("play"));
  fs::current_path(before);
  EXPECT_EQ(outcome(r),
            "error: no game: play carries no game image, and there is none beside it (looked for play.qimg, game); "
            "keep the program and its game files together");
}

TEST(LocateGame, PathsAreShownAsText) {
  TempDir dir;
  auto r = locate_game(dir / "pl\xFF" "ay");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), dir.path().string() + "/pl\xEF\xBF\xBD" "ay: cannot read: No such file or directory");
}

// The probe prints what the locator finds for its own program file; copies of it carry test games.
std::string run_probe(const fs::path& program) {
  std::string out;
  std::FILE* p = popen(("'" + program.string() + "' 2>&1").c_str(), "r");
  if (p == nullptr) return "popen failed";
  char buf[512];
  while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
  pclose(p);
  return out;
}

TEST(LocateGame, RunningProgramFindsItsAppendedImage) {
  TempDir dir;
  fs::path copy = dir / "pong";
  fs::copy_file(GAME_LOCATE_PROBE, copy);
  std::string shown = fs::canonical(copy).string();
  EXPECT_EQ(run_probe(copy), "error: no game: " + shown + " carries no game image, and there is none beside it "
                             "(looked for " + shown + ".qimg, " + fs::canonical(dir.path()).string() +
                             "/game); keep the program and its game files together\n");

  auto program = testing::bytes_of("");
  {
    std::ifstream in(copy, std::ios::binary);
    program.assign(std::istreambuf_iterator<char>(in), {});
  }
  append_game_image(program, packed_game());
  write_file(copy, program);
  EXPECT_EQ(run_probe(copy), "game: " + shown + " (image: 4 files, 2 modules as Lua 5.4 bytecode)\n");
}

}  // namespace
}  // namespace quarlo
