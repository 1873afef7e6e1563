// clip_ops.cpp: the Clip methods that describe a clip's content. Each reads and checks its arguments in
// a fixed order and records one op; a failing call records nothing. Only mix (the other clip) and pan and
// slice (this clip) render anything here.
#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include "ns/synth/clip.h"
#include "ns/synth/fields.h"
#include "ns/synth/tone_fields.h"
#include "quarlo/core/quoted_name.h"

namespace quarlo::script {
namespace {

// A method's call and its clip.
struct Method {
  // Numbered from the first argument after self, so 1 is `freq` in clip:tone(freq).
  CallArgs args;
  // Points into the userdata at stack position 1 and owns nothing; it is good for the length of
  // the call and must not be stored in an op.
  Clip* clip;
};

// Resolves self before any argument is read, so a wrong or collected clip is reported ahead of a
// bad argument.
ArgResult<Method> method(lua_State* L, const char* name) {
  CallArgs args = CallArgs::method(L, name);
  auto self = self_clip(args);
  if (!self) return err(self.error());
  return Method{args, *self};
}

ArgResult<double> arg_frequency(const CallArgs& args, int n, std::string_view name) {
  auto v = arg_number(args, n, name);
  if (!v) return err(v.error());
  // Zero is accepted. NaN passes the `< 0` test, so isfinite is what stops it.
  if (!std::isfinite(*v) || *v < 0) {
    return err(arg_error(args, n, name, fmt::format("expected a frequency >= 0 Hz, got {}", float_text(*v))));
  }
  return *v;
}

// A number argument passing `holds`, else "expected {what}, got {}".
ArgResult<double> arg_checked(const CallArgs& args, int n, std::string_view name, bool (*holds)(double),
                              std::string_view what) {
  // `holds` is a plain function pointer, so a lambda given for it can't capture anything. The
  // predicates are phrased as what must be true, which makes NaN fail them: `x >= -1 && x <= 1` is
  // false for it.
  auto v = arg_number(args, n, name);
  if (!v) return err(v.error());
  if (!holds(*v)) return err(arg_error(args, n, name, fmt::format("expected {}, got {}", what, float_text(*v))));
  return *v;
}

bool finite(double x) { return std::isfinite(x); }
bool finite_positive(double x) { return std::isfinite(x) && x > 0; }

// A stretch of the clip in seconds and the gain to use there.
struct Span {
  double from = 0, to = 0, gain = 1;
};

ArgResult<Span> read_span_opts(const CallArgs& args, int n, std::optional<int> opts, double length) {
  Span s{0, length, 1};
  if (!opts) return s;
  double Span::*fields[] = {&Span::from, &Span::to, &Span::gain};
  const char* names[] = {"from", "to", "gain"};
  for (int i = 0; i < 3; ++i) {
    auto v = field_opt_number(args, n, "opts", *opts, names[i], s.*fields[i]);
    if (!v) return err(v.error());
    s.*fields[i] = *v;
  }
  return s;
}

ArgResult<bool> read_bool_opt(const CallArgs& args, int n, std::optional<int> opts, const char* field) {
  if (!opts) return false;
  return field_opt_bool(OptsTable::make(args, n, *opts), field, false);
}

// Without a table, or with no `wave` in it, the result is a sine. waveform_from_name answers 255
// for a name it doesn't know, and that has to be caught before the cast to Waveform.
ArgResult<Waveform> read_wave_opt(const CallArgs& args, int n, std::optional<int> opts) {
  if (!opts) return Waveform::sine;
  OptsTable t = OptsTable::make(args, n, *opts);
  auto name = field_opt_string(t, "wave");
  if (!name) return err(name.error());
  if (!*name) return Waveform::sine;
  uint8_t code = waveform_from_name(**name);
  if (code == 255) return err(opts_field_error(t, "wave", fmt::format("expected {}, got {}", kWaveNames, quoted_name(**name))));
  return static_cast<Waveform>(code);
}

// Unlike the other option readers, this one fetches the table itself, because envelope only knows
// at which argument position to look. Codes above 1 are refused, so the cast sees 0 or 1.
ArgResult<EnvelopeCurve> read_curve_opt(const CallArgs& args, int n) {
  auto opts = arg_opt_table(args, n, "opts");
  if (!opts) return err(opts.error());
  if (!*opts) return EnvelopeCurve::linear;
  OptsTable t = OptsTable::make(args, n, **opts);
  auto name = field_opt_string(t, "curve");
  if (!name) return err(name.error());
  if (!*name) return EnvelopeCurve::linear;
  uint8_t code = curve_from_name(**name);
  if (code > 1) {
    return err(opts_field_error(t, "curve", fmt::format("expected \"linear\", \"lin\" or \"exp\", got {}", quoted_name(**name))));
  }
  return static_cast<EnvelopeCurve>(code);
}

uint32_t seed_u32(double v) {  // fraction dropped; negative and NaN give 0; saturating at the top
  if (!(v > 0)) return 0;
  // Converting a double that doesn't fit into uint32_t is undefined behaviour, so both ends are
  // handled before the cast: -2 gives 0, 3.9 gives 3 and 1e12 gives the maximum.
  if (v >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(v);
}

// The last step of each recording method, called once all arguments have been read. It pushes
// nothing and returns 0, so these methods give Lua no value to chain on.
ArgResult<int> record(Method& m, ClipOp op) {
  m.clip->push_op(std::move(op));
  return 0;
}

ArgResult<int> tone(lua_State* L) {
  auto m = method(L, "quarlo.Clip:tone");
  if (!m) return err(m.error());
  const CallArgs& args = m->args;
  auto freq = arg_frequency(args, 1, "freq");
  if (!freq) return err(freq.error());
  auto opts = arg_opt_table(args, 2, "opts");
  if (!opts) return err(opts.error());
  auto wave = read_wave_opt(args, 2, *opts);
  if (!wave) return err(wave.error());
  auto span = read_span_opts(args, 2, *opts, m->clip->seconds());
  if (!span) return err(span.error());
  auto loop = read_bool_opt(args, 2, *opts, "loop");
  if (!loop) return err(loop.error());
  double f = *freq;
  // Fitted to the length of the tone's own range, not of the whole clip, so the span has to be
  // read first.
  if (*loop) f = whole_cycles(f, m->clip->base().range_seconds(span->from, span->to));
  auto patch = read_voice_opts(args, 2, *opts, *wave);
  if (!patch) return err(patch.error());
  patch->loop = *loop;
  // VoiceOp takes a start and an end frequency; a steady tone passes the same one twice, where
  // sweep passes f0 and f1.
  return record(*m, VoiceOp{f, f, span->from, span->to, span->gain, std::make_shared<const VoicePatch>(std::move(*patch))});
}

// Takes range, gain and wave as positional arguments, with the options table last at position 7.
// The wave is settled first because read_voice_opts needs it to build the patch.
ArgResult<int> sweep(lua_State* L) {
  auto m = method(L, "quarlo.Clip:sweep");
  if (!m) return err(m.error());
  const CallArgs& args = m->args;
  auto f0 = arg_frequency(args, 1, "f0");
  if (!f0) return err(f0.error());
  auto f1 = arg_frequency(args, 2, "f1");
  if (!f1) return err(f1.error());
  auto from = arg_opt_number(args, 3, "from", 0);
  if (!from) return err(from.error());
  auto to = arg_opt_number(args, 4, "to", m->clip->seconds());
  if (!to) return err(to.error());
  auto gain = arg_opt_number(args, 5, "gain", 1);
  if (!gain) return err(gain.error());
  Waveform wave = Waveform::sine;
  if (arg_present(args, 6)) {
    auto name = arg_string(args, 6, "wave");
    if (!name) return err(name.error());
    uint8_t code = waveform_from_name(*name);
    // The same test as in read_wave_opt, but the error names argument 6 instead of a table field.
    if (code == 255) return err(arg_error(args, 6, "wave", fmt::format("expected {}, got {}", kWaveNames, quoted_name(*name))));
    wave = static_cast<Waveform>(code);
  }
  auto opts = arg_opt_table(args, 7, "opts");
  if (!opts) return err(opts.error());
  auto patch = read_voice_opts(args, 7, *opts, wave);
  if (!patch) return err(patch.error());
  return record(*m, VoiceOp{*f0, *f1, *from, *to, *gain, std::make_shared<const VoicePatch>(std::move(*patch))});
}

ArgResult<int> noise(lua_State* L) {
  auto m = method(L, "quarlo.Clip:noise");
  if (!m) return err(m.error());
  const CallArgs& args = m->args;
  auto opts = arg_opt_table(args, 1, "opts");
  if (!opts) return err(opts.error());
  auto span = read_span_opts(args, 1, *opts, m->clip->seconds());
  if (!span) return err(span.error());
  // The seed starts as 1 and there is no envelope, so calls that give no seed all record the same
  // one.
  NoiseOp op{span->from, span->to, span->gain, 1, std::nullopt};
  if (*opts) {
    auto seed = field_opt_number(args, 1, "opts", **opts, "seed", 1);
    if (!seed) return err(seed.error());
    auto env = read_opt_envelope(OptsTable::make(args, 1, **opts), "env");
    if (!env) return err(env.error());
    // Set after both reads have succeeded. seed_u32 accepts any number, so a seed of 2.7 is
    // recorded as 2 and a negative one as 0.
    op.seed = seed_u32(*seed);
    op.env = *env;
  }
  return record(*m, std::move(op));
}

ArgResult<int> envelope(lua_State* L) {
  auto m = method(L, "quarlo.Clip:envelope");
  if (!m) return err(m.error());
  const CallArgs& args = m->args;
  // Tells two call forms apart: (attack, decay, sustain, release, opts), which covers the whole
  // clip, and (attack, decay, sustain, release, from, to, opts). The type of argument 5 decides.
  bool opts_fifth = args.type(5) == LUA_TTABLE;
  double values[4];
  const char* names[] = {"attack", "decay", "sustain", "release"};
  for (int i = 0; i < 4; ++i) {
    auto v = arg_number(args, i + 1, names[i]);
    if (!v) return err(v.error());
    if (*v < 0) return err(arg_error(args, i + 1, names[i], fmt::format("expected a number >= 0, got {}", float_text(*v))));
    values[i] = *v;
  }
  double from = 0, to = m->clip->seconds();
  int opts_at = 5;
  if (!opts_fifth) {
    auto f = arg_opt_number(args, 5, "from", from);
    if (!f) return err(f.error());
    auto t = arg_opt_number(args, 6, "to", to);
    if (!t) return err(t.error());
    from = *f;
    to = *t;
    // With from and to in positions 5 and 6, the options move to 7; leaving out both numbers means
    // passing nil for them if options follow.
    opts_at = 7;
  }
  auto curve = read_curve_opt(args, opts_at);
  if (!curve) return err(curve.error());
  // Sustain is a level and is capped at 1, so 1.5 becomes 1. NaN gets past the `< 0` test above
  // and std::min would return it, so it is turned into 1 here.
  double sustain = std::isnan(values[2]) ? 1.0 : std::min(values[2], 1.0);
  return record(*m, EnvelopeOp{Envelope{values[0], values[1], sustain, values[3], *curve}, from, to});
}

// Shared body of the fades, whose ops are built from a single number. The length is recorded as
// given, with no range test here.
template <class Op>
ArgResult<int> seconds_op(lua_State* L, const char* name) {
  auto m = method(L, name);
  if (!m) return err(m.error());
  auto s = arg_number(m->args, 1, "seconds");
  if (!s) return err(s.error());
  return record(*m, Op{*s});
}
ArgResult<int> fade_in(lua_State* L) { return seconds_op<FadeInOp>(L, "quarlo.Clip:fade_in"); }
ArgResult<int> fade_out(lua_State* L) { return seconds_op<FadeOutOp>(L, "quarlo.Clip:fade_out"); }

ArgResult<int> mix(lua_State* L) {
  auto m = method(L, "quarlo.Clip:mix");
  if (!m) return err(m.error());
  const CallArgs& args = m->args;
  auto other = arg_clip(args, 1, "other");
  if (!other) return err(other.error());
  auto at = arg_opt_number(args, 2, "at", 0);
  if (!at) return err(at.error());
  if (!std::isfinite(*at)) return err(arg_error(args, 2, "at", fmt::format("expected a finite number, got {}", float_text(*at))));
  auto gain = arg_opt_number(args, 3, "gain", 1);
  if (!gain) return err(gain.error());
  auto opts = arg_opt_table(args, 4, "opts");
  if (!opts) return err(opts.error());
  auto wrap = read_bool_opt(args, 4, *opts, "wrap");
  if (!wrap) return err(wrap.error());
  std::optional<double> pan;
  if (*opts) {
    // NaN stands for "no pan given", which keeps an absent field distinct from pan = 0, the centre
    // of the accepted range. A NaN passed by the caller therefore also counts as absent.
    auto p = field_opt_number(args, 4, "opts", **opts, "pan", std::nan(""));
    if (!p) return err(p.error());
    if (!std::isnan(*p)) {
      if (*p < -1 || *p > 1) return err(arg_error(args, 4, "opts", fmt::format("field pan expected -1..1, got {}", float_text(*p))));
      pan = *p;
    }
  }
  Clip& self = *m->clip;
  Clip& src = **other;
  // Compared by address, so a different clip with the same content is accepted.
  if (&src == &self) return err(arg_error(args, 1, "other", "expected another Clip, got the clip itself"));
  if (src.sample_rate() != self.sample_rate()) {
    return err(arg_error(args, 1, "other",
                         fmt::format("expected a Clip at {} Hz, got {} Hz", self.sample_rate(), src.sample_rate())));
  }
  // A mono clip may go into a mono or a stereo one and stereo into stereo; only stereo into mono
  // is refused.
  if (self.channels() == 1 && src.channels() == 2) {
    return err(arg_error(args, 1, "other", "expected a mono Clip (this one is mono), got a stereo one"));
  }
  // Pan needs a mono source and a stereo target. Even pan = 0 is refused for other pairs, because
  // the test asks whether a pan was given and not what it is.
  if (pan && !(src.channels() == 1 && self.channels() == 2)) {
    return err(arg_error(args, 4, "opts", "field pan places a mono Clip in a stereo one, got a pan here"));
  }
  // Rendered after all checks, so a refused call costs no rendering. The op carries these samples
  // and the source's recipe hash instead of a pointer to the source, whose userdata may be
  // collected before this clip is rendered.
  SharedWave samples = src.render();
  return record(*m, MixOp{src.recipe_hash(), *at, *gain, *wrap, pan, std::move(samples)});
}

ArgResult<int> pan(lua_State* L) {
  auto m = method(L, "quarlo.Clip:pan");
  if (!m) return err(m.error());
  auto p = arg_checked(m->args, 1, "p", [](double x) { return x >= -1 && x <= 1; }, "-1..1");
  if (!p) return err(p.error());
  Clip& self = *m->clip;
  if (self.channels() != 1) return err(arg_error(m->args, 1, "p", "pans a mono Clip, this one is stereo"));
  // Going to two channels halves the frames that fit. Under a 256 MiB limit, 60000000 frames are
  // fine in mono (up to 67108864) but too many in stereo (up to 33554432), so a valid mono clip
  // can be refused here.
  if (auto refused = sound_size_refusal(static_cast<double>(self.base().frames()), self.sample_rate(), 2)) {
    return err(call_error(m->args, fmt::format("a stereo Clip is {}, this one is {} s", *refused,
                                               float_text(self.seconds()))));
  }
  // Pushes a new clip of the same length and records no op on this one.
  push_clip(L, Clip::derive(self, 2, self.base().frames(), *p, false, 0));
  return 1;
}

ArgResult<int> slice(lua_State* L) {
  auto m = method(L, "quarlo.Clip:slice");
  if (!m) return err(m.error());
  auto from = arg_number(m->args, 1, "from");
  if (!from) return err(from.error());
  auto to = arg_number(m->args, 2, "to");
  if (!to) return err(to.error());
  Clip& self = *m->clip;
  // Turns seconds into frames, and the emptiness test is made on those: a range that is positive
  // in seconds but covers no whole frame is refused like a reversed one.
  auto [start, end] = self.base().frame_range(*from, *to);
  if (end == start) {
    return err(arg_error(m->args, 2, "to",
                         fmt::format("expected a range inside the clip's {} s with to > from, got {}..{}",
                                     float_text(self.seconds()), float_text(*from), float_text(*to))));
  }
  // The source is placed at a negative time so that its frame `start` falls on frame 0 of the new
  // clip: at 44100 Hz a start of 22050 gives -0.5. Using `start` instead of `from` keeps the
  // offset on a whole frame.
  double at = -static_cast<double>(start) / self.sample_rate();
  push_clip(L, Clip::derive(self, self.channels(), end - start, std::nullopt, false, at));
  return 1;
}

// Negative and zero offsets are accepted; only NaN and the infinities are refused.
ArgResult<int> shift(lua_State* L) {
  auto m = method(L, "quarlo.Clip:shift");
  if (!m) return err(m.error());
  auto s = arg_checked(m->args, 1, "seconds", finite, "a finite number");
  if (!s) return err(s.error());
  return record(*m, ShiftOp{*s});
}

// Any number is recorded as given, zero and negative factors included.
ArgResult<int> gain(lua_State* L) {
  auto m = method(L, "quarlo.Clip:gain");
  if (!m) return err(m.error());
  auto g = arg_number(m->args, 1, "g");
  if (!g) return err(g.error());
  return record(*m, GainOp{*g});
}

ArgResult<int> clamp(lua_State* L) {
  auto m = method(L, "quarlo.Clip:clamp");
  if (!m) return err(m.error());
  return record(*m, ClampOp{});
}

ArgResult<int> lfo(lua_State* L) {
  auto m = method(L, "quarlo.Clip:lfo");
  if (!m) return err(m.error());
  const CallArgs& args = m->args;
  auto rate = arg_frequency(args, 1, "rate_hz");
  if (!rate) return err(rate.error());
  auto depth = arg_checked(args, 2, "depth", [](double x) { return x >= 0 && x <= 1; }, "0..1");
  if (!depth) return err(depth.error());
  auto opts = arg_opt_table(args, 3, "opts");
  if (!opts) return err(opts.error());
  auto loop = read_bool_opt(args, 3, *opts, "loop");
  if (!loop) return err(loop.error());
  // Fitted to the whole clip, since an LFO has no range of its own; tone fits to its span instead.
  double r = *loop ? whole_cycles(*rate, m->clip->seconds()) : *rate;
  return record(*m, LfoOp{r, *depth});
}

ArgResult<int> lowpass(lua_State* L) {
  auto m = method(L, "quarlo.Clip:lowpass");
  if (!m) return err(m.error());
  auto cutoff = arg_checked(m->args, 1, "cutoff_hz", finite_positive, "a frequency > 0 Hz");
  if (!cutoff) return err(cutoff.error());
  return record(*m, LowpassOp{*cutoff});
}

ArgResult<int> delay(lua_State* L) {
  auto m = method(L, "quarlo.Clip:delay");
  if (!m) return err(m.error());
  const CallArgs& args = m->args;
  auto s = arg_checked(args, 1, "seconds", finite_positive, "a number > 0");
  if (!s) return err(s.error());
  // 1 is excluded because a feedback loop at full strength repeats without dying away; 0 and 0.99
  // are both accepted.
  auto fb = arg_checked(args, 2, "feedback", [](double x) { return x >= 0 && x < 1; }, "0 <= feedback < 1");
  if (!fb) return err(fb.error());
  // Infinity satisfies `x >= 0`, so it needs the isfinite test. There is no upper limit, and
  // values above 1 pass.
  auto mixed = arg_checked(args, 3, "mix", [](double x) { return std::isfinite(x) && x >= 0; }, "a number >= 0");
  if (!mixed) return err(mixed.error());
  return record(*m, DelayOp{*s, *fb, *mixed});
}

ArgResult<int> filter(lua_State* L) {
  auto m = method(L, "quarlo.Clip:filter");
  if (!m) return err(m.error());
  // The table is required here, while reverb treats it as optional and has defaults for all three
  // fields.
  auto t = arg_table(m->args, 1, "opts");
  if (!t) return err(t.error());
  auto opts = read_filter_opts(m->args, 1, *t);
  if (!opts) return err(opts.error());
  return record(*m, FilterOp{*opts});
}

ArgResult<int> reverb(lua_State* L) {
  auto m = method(L, "quarlo.Clip:reverb");
  if (!m) return err(m.error());
  auto opts = arg_opt_table(m->args, 1, "opts");
  if (!opts) return err(opts.error());
  ReverbOp op{0.5, 0.5, 0.25};
  if (*opts) {
    OptsTable t = OptsTable::make(m->args, 1, **opts);
    double ReverbOp::*fields[] = {&ReverbOp::size, &ReverbOp::damp, &ReverbOp::mix};
    const char* names[] = {"size", "damp", "mix"};
    for (int i = 0; i < 3; ++i) {
      // The current value is passed as the default, so a missing field keeps it: { mix = 0.4 }
      // gives size 0.5, damp 0.5 and mix 0.4.
      auto v = field_checked_number(t, names[i], op.*fields[i], kUnitRange);
      if (!v) return err(v.error());
      op.*fields[i] = *v;
    }
  }
  return record(*m, op);
}

ArgResult<int> drive(lua_State* L) {
  auto m = method(L, "quarlo.Clip:drive");
  if (!m) return err(m.error());
  auto amount = arg_checked(m->args, 1, "amount", finite_positive, "a number > 0");
  if (!amount) return err(amount.error());
  return record(*m, DriveOp{*amount});
}

ArgResult<int> normalize(lua_State* L) {
  auto m = method(L, "quarlo.Clip:normalize");
  if (!m) return err(m.error());
  double peak = 1;
  // An absent peak means 1. A given one must be finite and above 0, but may exceed 1.
  if (arg_present(m->args, 1)) {
    auto p = arg_checked(m->args, 1, "peak", finite_positive, "a number > 0");
    if (!p) return err(p.error());
    peak = *p;
  }
  return record(*m, NormalizeOp{peak});
}

// A new recording method needs an entry here to be visible from Lua. push_clip copies the entries
// in this order, adds seconds, channels and to_sound after them, and sizes its table from the
// total.
constexpr luaL_Reg kRecording[] = {
    {"tone", lua_entry<tone>},         {"sweep", lua_entry<sweep>},     {"noise", lua_entry<noise>},
    {"envelope", lua_entry<envelope>}, {"fade_in", lua_entry<fade_in>}, {"fade_out", lua_entry<fade_out>},
    {"mix", lua_entry<mix>},           {"pan", lua_entry<pan>},         {"slice", lua_entry<slice>},
    {"shift", lua_entry<shift>},       {"gain", lua_entry<gain>},       {"clamp", lua_entry<clamp>},
    {"lfo", lua_entry<lfo>},           {"lowpass", lua_entry<lowpass>}, {"delay", lua_entry<delay>},
    {"filter", lua_entry<filter>},     {"reverb", lua_entry<reverb>},   {"drive", lua_entry<drive>},
    {"normalize", lua_entry<normalize>},
};

}  // namespace

// The array has static storage, so the span and the iterators push_clip takes from two separate
// calls refer to the same entries.
std::span<const luaL_Reg> clip_recording_methods() { return kRecording; }

}  // namespace quarlo::script
