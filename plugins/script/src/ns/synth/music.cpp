// music.cpp: quarlo.synth.note, scale and chord. Notes are handled as MIDI numbers (C4 = 60, a fraction
// is a fraction of a semitone) and turned into Hz last; the mode and chord tables are constant and
// their order is also the order their names are listed in messages.
#include "ns/synth/music.h"

#include <lua.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "binding.h"
#include "quarlo/core/quoted_name.h"

namespace quarlo::script {
namespace {

// Gives scripts note, scale and chord, which turn note names or MIDI numbers into frequencies.
// scale and chord read the root as a MIDI number, find a row of semitone offsets by name, and
// build their own list of offsets from it. push_notes adds the root to each offset and stores the
// resulting Hz values in a new Lua sequence. A bad argument returns an error before any result is
// pushed. register_synth_music installs the three functions in a table the caller supplies.
struct Steps {
  const char* name;
  std::vector<int32_t> steps;  // semitones above the root, ascending
};

const std::vector<Steps>& scale_modes() {
  // Rows stop short of the octave because scale appends the closing 12 itself; a 12 listed here
  // would appear twice.
  static const std::vector<Steps> modes = {
      {"major", {0, 2, 4, 5, 7, 9, 11}},          {"ionian", {0, 2, 4, 5, 7, 9, 11}},
      {"dorian", {0, 2, 3, 5, 7, 9, 10}},         {"phrygian", {0, 1, 3, 5, 7, 8, 10}},
      {"lydian", {0, 2, 4, 6, 7, 9, 11}},         {"mixolydian", {0, 2, 4, 5, 7, 9, 10}},
      {"minor", {0, 2, 3, 5, 7, 8, 10}},          {"aeolian", {0, 2, 3, 5, 7, 8, 10}},
      {"locrian", {0, 1, 3, 5, 6, 8, 10}},        {"harmonic_minor", {0, 2, 3, 5, 7, 8, 11}},
      {"melodic_minor", {0, 2, 3, 5, 7, 9, 11}},  {"major_pentatonic", {0, 2, 4, 7, 9}},
      {"minor_pentatonic", {0, 3, 5, 7, 10}},     {"blues", {0, 3, 5, 6, 7, 10}},
      {"whole_tone", {0, 2, 4, 6, 8, 10}},        {"chromatic", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
  };
  return modes;
}

const std::vector<Steps>& chord_kinds() {
  // Offsets may exceed 12, as the 14 in "add9" does. Keep each row ascending: chord's voicings
  // pick notes by position before it sorts them.
  static const std::vector<Steps> kinds = {
      {"major", {0, 4, 7}},       {"minor", {0, 3, 7}},        {"dim", {0, 3, 6}},
      {"aug", {0, 4, 8}},         {"sus2", {0, 2, 7}},         {"sus4", {0, 5, 7}},
      {"6", {0, 4, 7, 9}},        {"m6", {0, 3, 7, 9}},        {"7", {0, 4, 7, 10}},
      {"maj7", {0, 4, 7, 11}},    {"m7", {0, 3, 7, 10}},       {"m7b5", {0, 3, 6, 10}},
      {"dim7", {0, 3, 6, 9}},     {"add9", {0, 4, 7, 14}},     {"9", {0, 4, 7, 10, 14}},
      {"maj9", {0, 4, 7, 11, 14}}, {"m9", {0, 3, 7, 10, 14}},
  };
  return kinds;
}

// Argument n (named `name`) looked up by exact name in `table`; no match lists every name.
ArgResult<const Steps*> arg_table_name(const CallArgs& args, int n, const char* name, const std::vector<Steps>& table) {
  auto text = arg_string(args, n, name);
  if (!text) return err(text.error());
  // The match is case-sensitive, and the pointer returned leads into `table`, so the table must
  // outlive it. Both callers pass function-local statics, which do.
  for (const Steps& row : table)
    if (*text == row.name) return &row;
  std::string names;
  for (const Steps& row : table) names += fmt::format("{}\"{}\"", names.empty() ? "" : ", ", row.name);
  return err(arg_error(args, n, name, fmt::format("expected one of {}, got {}", names, quoted_name(*text))));
}

// A note name or a finite MIDI number.
ArgResult<double> arg_note(const CallArgs& args, int n, const char* name) {
  lua_State* L = args.lua();
  int at = args.index(n);
  int type = args.type(n);
  // Integers and finite floats are accepted here; NaN and infinities fall through to the last
  // error. A numeric string such as "60" is treated as a note name and refused, as it does not
  // start with a letter.
  if (type == LUA_TNUMBER && lua_isinteger(L, at)) return static_cast<double>(lua_tointeger(L, at));
  if (type == LUA_TNUMBER && std::isfinite(lua_tonumber(L, at))) return lua_tonumber(L, at);
  if (type == LUA_TSTRING) {
    size_t size = 0;
    const char* text = lua_tolstring(L, at, &size);
    std::string_view view(text, size);
    if (auto midi = parse_note_name(view)) return *midi;
    return err(arg_error(args, n, name,
                         fmt::format("expected a note name like \"A4\", \"C#3\" or \"Bb2\", got {}", quoted_name(view))));
  }
  return err(arg_error(args, n, name,
                       fmt::format("expected a note name or MIDI number, got {}", lua_type_name(L, at))));
}

// Pushes a new sequence of the frequencies of root + each step.
void push_notes(lua_State* L, double root, std::span<const int32_t> steps) {
  lua_createtable(L, static_cast<int>(steps.size()), 0);
  lua_Integer i = 1;
  for (int32_t s : steps) {
    // The step is added in MIDI numbers, before the conversion, so a fractional root shifts the
    // whole sequence evenly: root 69.5 with step 12 gives the frequency of 81.5.
    lua_pushnumber(L, midi_to_hz(root + s));
    lua_rawseti(L, -2, i++);
  }
}

ArgResult<int> note(lua_State* L) {
  CallArgs args(L, "quarlo.synth.note");
  auto midi = arg_note(args, 1, "note");
  if (!midi) return err(midi.error());
  lua_pushnumber(L, midi_to_hz(*midi));
  return 1;
}

ArgResult<int> scale(lua_State* L) {
  CallArgs args(L, "quarlo.synth.scale");
  auto root = arg_note(args, 1, "root");
  if (!root) return err(root.error());
  auto mode = arg_table_name(args, 2, "mode", scale_modes());
  if (!mode) return err(mode.error());
  int64_t octaves = 1;
  if (arg_present(args, 3)) {
    auto o = arg_integer(args, 3, "octaves");
    if (!o) return err(o.error());
    // Checked before the narrowing casts below, and keeps the largest step at 12 * 8 = 96.
    if (*o < 1 || *o > 8) return err(arg_error(args, 3, "octaves", fmt::format("expected 1..8, got {}", *o)));
    octaves = *o;
  }
  std::vector<int32_t> steps;
  // Repeats the mode once per octave, 12 semitones higher each time, then closes on the root
  // above. "minor_pentatonic" over 2 octaves gives 0 3 5 7 10 12 15 17 19 22 24, which is 5 * 2 +
  // 1 notes.
  for (int32_t o = 0; o < octaves; ++o)
    for (int32_t s : (*mode)->steps) steps.push_back(s + 12 * o);
  steps.push_back(static_cast<int32_t>(12 * octaves));
  push_notes(L, *root, steps);
  return 1;
}

ArgResult<int> chord(lua_State* L) {
  CallArgs args(L, "quarlo.synth.chord");
  auto root = arg_note(args, 1, "root");
  if (!root) return err(root.error());
  auto kind = arg_table_name(args, 2, "kind", chord_kinds());
  if (!kind) return err(kind.error());
  // A copy, because the voicings edit the steps in place and the table row is shared by later
  // calls.
  std::vector<int32_t> notes = (*kind)->steps;
  // Tests the actual type, so the string "1" is looked up as a voicing name and refused; an
  // inversion has to be given as a number.
  if (args.type(3) == LUA_TSTRING) {
    auto voicing = arg_string(args, 3, "voicing");
    if (!voicing) return err(voicing.error());
    if (*voicing == "open") {
      // Raises every second note, starting with the second, by an octave: major 0 4 7 becomes 0 16
      // 7, then 0 7 16 once sorted.
      for (size_t i = 1; i < notes.size(); i += 2) notes[i] += 12;
    } else if (*voicing == "drop2") {
      // Lowers the second-highest note by an octave, which can take it below the root: maj7 0 4 7
      // 11 becomes 0 4 -5 11, sorted to -5 0 4 11. The size check keeps the unsigned subtraction
      // from wrapping.
      if (notes.size() >= 2) notes[notes.size() - 2] -= 12;
    } else if (*voicing != "close") {
      return err(arg_error(args, 3, "voicing",
                           fmt::format("expected \"close\", \"open\", \"drop2\" or an inversion, got {}",
                                       quoted_name(*voicing))));
    }
  } else if (arg_present(args, 3)) {
    auto n = arg_integer(args, 3, "voicing");
    if (!n) return err(n.error());
    int64_t count = static_cast<int64_t>(notes.size());
    if (*n < 0 || *n >= count)
      return err(arg_error(args, 3, "voicing", fmt::format("expected an inversion 0..{}, got {}", count - 1, *n)));
    // Inversion n lifts the n lowest notes by an octave: major with n = 1 goes from 0 4 7 to 12 4
    // 7, sorted to 4 7 12. Inversion 0 changes nothing.
    for (int64_t i = 0; i < *n; ++i) notes[static_cast<size_t>(i)] += 12;
  }
  // Voicings leave the notes out of order, and the sequence handed to Lua is ascending.
  std::sort(notes.begin(), notes.end());
  push_notes(L, *root, notes);
  return 1;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

// Accepts a letter, any number of accidentals and a required octave, with blanks allowed at the
// ends but not inside. "Bb2" is 11 - 1 + (2 + 1) * 12 = 46.
std::optional<double> parse_note_name(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  char letter = text.front();
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  static constexpr int kSemitones[] = {9, 11, 0, 2, 4, 5, 7};  // A .. G
  if (letter < 'A' || letter > 'G') return std::nullopt;
  int semitones = kSemitones[letter - 'A'];
  text.remove_prefix(1);
  // Lowercase b alone means flat, so "bb2" reads as the letter B and one flat. Accidentals are not
  // wrapped within the octave: "Cb4" is 59 and "B#3" is 60.
  while (!text.empty() && (text.front() == '#' || text.front() == 'b')) {
    semitones += text.front() == '#' ? 1 : -1;
    text.remove_prefix(1);
  }
  // std::from_chars takes a minus sign but no plus, so a plus is skipped by hand; the extra test
  // refuses "+-1".
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  int32_t octave = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), octave);
  // The number must use up the rest of the text, which refuses "A4x"; a missing or overflowing
  // octave fails as well.
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  // Bounds the octave, not the result: "B9" gives 131 and "Cb-1" gives -1.
  if (octave < -1 || octave > 9) return std::nullopt;
  return static_cast<double>((octave + 1) * 12 + semitones);
}

// Equal temperament around A4: 69 gives 440 Hz, and each 12 semitones doubles or halves it, so 81
// gives 880.
double midi_to_hz(double midi) { return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0); }

void register_synth_music(lua_State* L, int table) {
  static constexpr luaL_Reg kFunctions[] = {
      {"note", lua_entry<note>}, {"scale", lua_entry<scale>}, {"chord", lua_entry<chord>}, {nullptr, nullptr}};
  // luaL_setfuncs fills the table on top of the stack, so a copy of the reference is pushed and
  // then popped, leaving the caller's stack unchanged.
  lua_pushvalue(L, table);
  luaL_setfuncs(L, kFunctions, 0);
  lua_pop(L, 1);
}

}  // namespace quarlo::script
