// The recording driver: its arguments, the frame limit it makes, the requests frame by frame, the
// renderer's answer, and the main loop around it with renderers that answer, refuse or stay silent.
#include "quarlo/host/record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host_test_support.h"
#include "quarlo/testing/files.h"
#include "quarlo/testing/temp_dir.h"

namespace quarlo::host {
namespace {

using namespace testing;

TEST(RecordArgs, Table) {
  struct Want {
    std::string path;
    uint64_t first = 1;
    std::optional<uint64_t> last;
    uint32_t fps = 30;
    RecordAudioMode audio = RecordAudioMode::Record;
  };
  auto want = [](std::string path, uint64_t first = 1, std::optional<uint64_t> last = std::nullopt, uint32_t fps = 30,
                 RecordAudioMode audio = RecordAudioMode::Record) {
    return std::optional<Want>(Want{std::move(path), first, last, fps, audio});
  };
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::optional<Want> want;
  } cases[] = {
      {"no path, no session", {"-record-fps=60"}, std::nullopt},
      {"an empty path, no session", {"-record=", "-record-fps=60"}, std::nullopt},
      {"defaults", {"-record=a.mp4"}, want("a.mp4")},
      {"fps 0 gives 30", {"-record=a.mp4", "-record-fps=0"}, want("a.mp4")},
      {"fps 241 gives 30", {"-record=a.mp4", "-record-fps=241"}, want("a.mp4")},
      {"fps abc gives 30", {"-record=a.mp4", "-record-fps=abc"}, want("a.mp4")},
      {"fps 240", {"-record=a.mp4", "-record-fps=240"}, want("a.mp4", 1, std::nullopt, 240)},
      {"from 0 gives 1", {"-record=a.mp4", "-record-from=0"}, want("a.mp4")},
      {"from 10 to 20", {"-record-to=20", "-record=a.mp4", "-record-from=10"}, want("a.mp4", 10, 20)},
      {"to 0 and to x give none", {"-record=a.mp4", "-record-to=5", "-record-to=0"}, want("a.mp4")},
      {"audio off", {"-record=a/", "-record-audio=off"}, want("a/", 1, std::nullopt, 30, RecordAudioMode::Off)},
      {"audio keep_wav", {"-record=a/", "-record-audio=keep_wav"}, want("a/", 1, std::nullopt, 30, RecordAudioMode::KeepWav)},
      {"any other audio text records", {"-record=a/", "-record-audio=OFF"}, want("a/")},
      {"a later path replaces an earlier one", {"-record=a.gif", "-record=b.gif"}, want("b.gif")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<RecordSession> s = parse_record_args(c.args);
    ASSERT_EQ(s.has_value(), c.want.has_value());
    if (!s) continue;
    EXPECT_EQ(s->path, c.want->path);
    EXPECT_EQ(s->first_frame, c.want->first);
    EXPECT_EQ(s->last_frame, c.want->last);
    EXPECT_EQ(s->fps, c.want->fps);
    EXPECT_EQ(s->audio, c.want->audio);
    EXPECT_FALSE(s->started);
    EXPECT_FALSE(s->answer);
  }
}

TEST(RecordFrameLimit, Table) {
  struct Case {
    const char* name;
    uint32_t fps;
    std::optional<uint64_t> last;
    uint64_t frame_limit;
    double time_limit;
    uint64_t want;
  } cases[] = {
      {"nothing set: no limit", 30, std::nullopt, 0, 0, 0},
      {"the frame limit alone", 30, std::nullopt, 90, 0, 90},
      {"1.01 s at 30 fps", 30, std::nullopt, 0, 1.01, 31},
      {"2 s at 30 fps", 30, std::nullopt, 0, 2, 60},
      {"a negative time limit is none", 30, std::nullopt, 0, -1, 0},
      {"the last frame", 30, 20, 0, 0, 20},
      {"the smallest wins", 60, 200, 150, 2, 120},
      {"beyond u64 gives the largest", 240, std::nullopt, 0, 1e300, std::numeric_limits<uint64_t>::max()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordSession s;
    s.fps = c.fps;
    s.last_frame = c.last;
    EXPECT_EQ(record_frame_limit(s, c.frame_limit, c.time_limit), c.want);
  }
}

// What a session publishes over `frames` iterations: the kinds in order and the frames asked for.
struct Published {
  std::vector<std::string> kinds;
  std::vector<RecordFrame> frames;
  std::string audio_path;
  std::string record_sound_path;  // the renderer's request's
};
Published drive(RecordSession s, uint64_t frames) {
  Bus bus;
  Published p;
  for (uint64_t n = 1; n <= frames; ++n) {
    s.on_frame(n, bus);
    for (const BusEvent& e : bus.pending()) {
      p.kinds.emplace_back(e.name());
      if (auto f = decode_record_frame(e.payload()); e.is(RecordFrame::kKind) && f) p.frames.push_back(*f);
      if (e.is(AudioRecordRequest::kKind)) {
        auto a = decode_audio_record_request(e.payload());
        if (a) p.audio_path = std::string(a->path);
      }
      if (e.is(RecordRequest::kKind)) {
        auto r = decode_record_request(e.payload());
        if (r) p.record_sound_path = std::string(r->sound_path);
      }
    }
    bus.dispatch();
  }
  return p;
}

TEST(RecordSession, StartRequestsThenTheWantedFrames) {
  quarlo::testing::TempDir dir{"record-start"};
  std::string target = (dir / "out" / "clip.mp4").string();
  RecordSession s = *parse_record_args(std::vector<std::string>{"-record=" + target, "-record-from=10", "-record-to=20"});
  ASSERT_TRUE(s.claim_sound_file());
  log::ScopedCapture capture;
  Published p = drive(s, 25);
  ASSERT_GE(p.kinds.size(), 2u);
  EXPECT_EQ(p.kinds[0], "renderer.record");
  EXPECT_EQ(p.kinds[1], "audio.record");
  EXPECT_EQ(p.audio_path, s.sound_path);
  EXPECT_EQ(p.record_sound_path, s.sound_path) << "the renderer adds that file to the MP4";
  ASSERT_EQ(p.frames.size(), 11u);
  for (size_t i = 0; i < p.frames.size(); ++i) {
    EXPECT_EQ(p.frames[i].frame, 10 + i);
    EXPECT_DOUBLE_EQ(p.frames[i].time, (10.0 + i) / 30);
  }
  EXPECT_TRUE(capture.contains("[host] record: " + target +
                               " at 30 fps from frame 10 to 20 (fixed dt 0.033333335 s), sound to " + s.sound_path));

  RecordSession off = *parse_record_args(std::vector<std::string>{"-record=shots/", "-record-audio=off", "-record-fps=60"});
  log::ScopedCapture quiet;
  Published q = drive(off, 3);
  EXPECT_EQ(q.kinds, (std::vector<std::string>{"renderer.record", "renderer.record_frame", "renderer.record_frame",
                                               "renderer.record_frame"}));
  EXPECT_TRUE(quiet.contains("[host] record: shots/ at 60 fps from frame 1 (fixed dt 0.016666668 s), no sound"));
}

TEST(RecordSession, TheFirstTwentyByteAnswerIsKeptAndGivesTheAccount) {
  struct Case {
    const char* name;
    std::vector<std::vector<uint8_t>> answers;
    bool refused, written;
    const char* line;
  };
  auto ok = [](uint32_t dropped) {
    auto a = encode_record_done({true, 90, dropped, 1280, 720});
    return std::vector<uint8_t>(a.begin(), a.end());
  };
  Case cases[] = {
      {"written", {ok(0)}, false, true, "[host] record: 90 frames (1280x720) written to a.gif"},
      {"frames dropped: not written whole", {std::vector<uint8_t>(19, 1), ok(4), std::vector<uint8_t>(20, 0)}, false,
       false, "[host] record: 90 frames (1280x720) written to a.gif, but 4 of the 94 frames asked for were lost"},
      {"refused", {std::vector<uint8_t>(20, 0), ok(0)}, true, false, "[host] record: a.gif was not written"},
      {"no answer", {std::vector<uint8_t>(21, 1)}, false, false,
       "[host] record: the renderer gave no account of a.gif (is it built with -DQUARLO_WINDOWED=ON?)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordSession s;
    s.path = "a.gif";
    Bus bus;
    for (const auto& a : c.answers) bus.publish(RecordDone::kKind, a);
    s.poll(bus);
    bus.dispatch();
    if (s.answer) {
      bus.publish(RecordDone::kKind, ok(7));
      s.poll(bus);  // an answer, once kept, never changes
    }
    EXPECT_EQ(s.refused(), c.refused);
    log::ScopedCapture capture;
    EXPECT_EQ(s.finish(), c.written);
    EXPECT_TRUE(capture.contains(c.line));
  }
}

TEST(RecordSession, AFrameAskedForAgainWhileMinimisedCountsOnce) {
  for (uint32_t written : {3u, 2u}) {
    SCOPED_TRACE(written);
    RecordSession s = *parse_record_args(std::vector<std::string>{"-record=a.gif", "-record-audio=off"});
    Bus bus;
    for (uint64_t n : {1, 2, 2, 2, 3}) s.on_frame(n, bus);
    bus.publish(RecordDone::kKind, encode_record_done({true, written, 0, 4, 3}));
    s.poll(bus);
    log::ScopedCapture capture;
    EXPECT_EQ(s.finish(), written == 3);
  }
}

TEST(RecordSession, TheSoundFileNeverTakesTheNameOfAFileThatIsThere) {
  struct Case {
    const char* name;
    std::string target;  // inside the scratch folder
    RecordAudioMode audio;
    bool user_wav;                   // the user has the .wav beside the target (audio.wav inside a folder)
    std::optional<std::string> refused;  // the message's end after the .wav's path
    std::string sound_prefix;        // what the sound file's path starts with ("" none)
    bool claimed;
  } cases[] = {
      {"an MP4's sound goes to a fresh file", "out/clip.mp4", RecordAudioMode::Record, true, std::nullopt,
       "out/clip.sound-", true},
      {"keep_wav with the .wav there", "out/clip.mp4", RecordAudioMode::KeepWav, true,
       " already exists and the recording's sound would take its name; move it away, or record with "
       "-record-audio=off",
       "", false},
      {"keep_wav with the name free", "out/clip.mp4", RecordAudioMode::KeepWav, false, std::nullopt, "out/clip.sound-",
       true},
      {"a GIF's .wav there", "anim.gif", RecordAudioMode::Record, true,
       " already exists and the recording's sound would take its name; move it away, or record with "
       "-record-audio=off",
       "", false},
      {"a GIF's .wav free", "anim.gif", RecordAudioMode::Record, false, std::nullopt, "anim.wav", true},
      {"a folder's audio.wav there", "shots/", RecordAudioMode::Record, true,
       " already exists and the recording would write over it; move it away, or record to another folder", "",
       false},
      {"a folder's audio.wav free", "shots/", RecordAudioMode::Record, false, std::nullopt, "shots/audio.wav", false},
      {"no sound", "out/clip.mp4", RecordAudioMode::Off, true, std::nullopt, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quarlo::testing::TempDir dir{"record-claim"};
    std::string target = (dir / c.target).string();
    std::string wav = recording_wav_path(target);
    if (c.user_wav) quarlo::testing::write_file(wav, "the user's");
    RecordSession s;
    s.path = target;
    s.audio = c.audio;
    Result<void> claimed = s.claim_sound_file();
    ASSERT_EQ(claimed.ok(), !c.refused);
    if (c.refused) {
      EXPECT_EQ(claimed.error(), wav + *c.refused);
    }
    EXPECT_EQ(s.sound_claimed, c.claimed);
    if (c.sound_prefix.empty()) {
      EXPECT_EQ(s.sound_path, "");
    } else {
      EXPECT_TRUE(s.sound_path.starts_with((dir / c.sound_prefix).string()) && s.sound_path.ends_with(".wav"))
          << s.sound_path;
    }
    if (c.claimed) {
      EXPECT_TRUE(std::filesystem::exists(s.sound_path)) << "made, so nothing else can take it";
    }
    if (c.user_wav) {
      EXPECT_EQ(quarlo::testing::read_file(wav), "the user's");
    }
  }
}

TEST(RecordSession, AFrameFolderHoldingANameTheRecordingWritesIsRefused) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // already in shots/
    RecordAudioMode audio;
    std::string taken;  // the file the refusal names; "" accepted
  } cases[] = {
      {"an empty folder", {}, RecordAudioMode::Record, ""},
      {"other files only", {"notes.txt", "frame-1.jpg", "frames.csv.old"}, RecordAudioMode::Record, ""},
      {"frames.csv", {"frames.csv"}, RecordAudioMode::Off, "frames.csv"},
      {"a frame", {"frame-000002.png", "frame-000001.png"}, RecordAudioMode::Off, "frame-000001.png"},
      {"any frame-*.png", {"frame-final.png"}, RecordAudioMode::Off, "frame-final.png"},
      {"audio.wav without sound", {"audio.wav"}, RecordAudioMode::Off, ""},
      {"audio.wav with sound", {"audio.wav", "frame-000001.png"}, RecordAudioMode::KeepWav, "audio.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quarlo::testing::TempDir dir{"record-folder"};
    std::filesystem::create_directories(dir / "shots");
    for (const std::string& f : c.files) quarlo::testing::write_file(dir / "shots" / f, "the user's " + f);
    RecordSession s;
    s.path = (dir / "shots").string();  // an existing folder, named without a slash
    s.audio = c.audio;
    Result<void> claimed = s.claim_sound_file();
    ASSERT_EQ(claimed.ok(), c.taken.empty()) << (claimed ? "" : claimed.error());
    if (!c.taken.empty()) {
      EXPECT_EQ(claimed.error(), (dir / "shots" / c.taken).string() +
                                     " already exists and the recording would write over it; move it away, or record "
                                     "to another folder");
    }
    for (const std::string& f : c.files)
      EXPECT_EQ(quarlo::testing::read_file(dir / "shots" / f), "the user's " + f);
  }
}

TEST(RecordSession, AClaimedSoundFileGoesWhenItsRecordingWasNotWritten) {
  for (bool written : {true, false}) {
    SCOPED_TRACE(written);
    quarlo::testing::TempDir dir{"record-release"};
    RecordSession s;
    s.path = (dir / "clip.mp4").string();
    ASSERT_TRUE(s.claim_sound_file());
    s.answer = RecordDone{written, written ? 3u : 0u, 0, 4, 3};
    s.release_sound_file();
    EXPECT_EQ(std::filesystem::exists(s.sound_path), written) << "the renderer's to use up once the video is written";
  }
}

// A renderer that counts the frames it is asked for and the dt of its updates, and answers at
// shutdown with a written 4 x 3 recording of those frames, or refuses at the first request. A
// screenshot asked for is written in its next update, as the real renderer writes it after drawing.
struct RendererLog {
  std::vector<uint64_t> frames;
  std::vector<float> dts;
  bool refuse = false;
  bool silent = false;
  uint32_t lose = 0;  // frames asked for that the answer leaves out without counting them as dropped
  bool shot_asked = false;
};
RendererLog* g_renderer = nullptr;

void recording_renderer(PluginApi& api) {
  api.name = "renderer";
  api.on_load = [](PluginContext& c) {
    c.subscribe(RecordRequest::kKind, [](void* data, const BusEvent&) {
      if (g_renderer->refuse) PluginContext::from(data).bus().publish(RecordDone::kKind, encode_record_done({}));
    });
    c.subscribe(RecordFrame::kKind, [](void*, const BusEvent& e) {
      if (auto f = decode_record_frame(e.payload())) g_renderer->frames.push_back(f->frame);
    });
    c.subscribe(kRendererScreenshot, [](void*, const BusEvent&) { g_renderer->shot_asked = true; });
  };
  api.update = [](PluginContext& c, float dt) {
    g_renderer->dts.push_back(dt);
    if (std::exchange(g_renderer->shot_asked, false))
      c.bus().publish(ScreenshotDone::kKind, encode_screenshot_done({true, 4, 3}));
  };
  api.shutdown = [](PluginContext& c) {
    if (g_renderer->refuse || g_renderer->silent) return;
    c.bus().publish(RecordDone::kKind,
                    encode_record_done({true, static_cast<uint32_t>(g_renderer->frames.size()) - g_renderer->lose, 0, 4, 3}));
  };
}

TEST(RecordRun, TheLoopRecordsAtAFixedDtAndGivesTheAccount) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool refuse, silent, with_surface;
    uint32_t lose;
    bool result;
    size_t iterations;             // updates run
    std::vector<uint64_t> frames;  // asked for
    std::vector<std::string> lines;
  } cases[] = {
      {"from 10 to 20", {"-record=a.gif", "-record-from=10", "-record-to=20", "-max-frames=100", "-record-audio=off"}, false, false, true, 0,
       true, 20, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20},
       {"[host] frame limit reached (20), exiting", "[host] record: 11 frames (4x3) written to a.gif",
        "[host] clean exit"}},
      {"two seconds at 30 fps", {"-record=a.gif", "-max-seconds=2", "-record-audio=off"}, false, false, true, 0, true, 60, {},
       {"[host] frame limit reached (60), exiting", "[host] record: 60 frames (4x3) written to a.gif"}},
      {"frames lost uncounted", {"-record=a.gif", "-max-frames=10", "-record-audio=off"}, false, false, true, 3, false, 10, {},
       {"[host] record: 7 frames (4x3) written to a.gif, but 3 of the 10 frames asked for were lost",
        "[host] clean exit"}},
      {"refused", {"-record=a.mov", "-max-frames=50", "-record-audio=off"}, true, false, true, 0, false, 1, {1},
       {"[host] record: the renderer cannot record, exiting", "[host] record: a.mov was not written",
        "[host] clean exit"}},
      {"no answer", {"-record=a.gif", "-max-frames=3", "-record-audio=off"}, false, true, true, 0, false, 3, {1, 2, 3},
       {"[host] record: the renderer gave no account of a.gif (is it built with -DQUARLO_WINDOWED=ON?)"}},
      {"no window", {"-record=a.gif"}, false, false, false, 0, false, 0, {},
       {"[host] record: there is no window to record (a -headless run, a build without -DQUARLO_WINDOWED=ON, or no "
        "GPU surface); run a windowed build without -headless"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RendererLog r;
    r.refuse = c.refuse;
    r.silent = c.silent;
    r.lose = c.lose;
    g_renderer = &r;
    FakeRun fake;
    fake.with_surface = c.with_surface;
    AppDesc app;
    app.static_plugins = {recording_renderer};
    log::ScopedCapture capture;
    EXPECT_EQ(run_main_loop(app, c.args, fake.env()), c.result);
    g_renderer = nullptr;
    EXPECT_EQ(r.dts.size(), c.iterations);
    for (float dt : r.dts) EXPECT_EQ(dt, 1.0f / 30);
    if (!c.frames.empty()) {
      EXPECT_EQ(r.frames, c.frames);
    } else {
      EXPECT_EQ(r.frames.size(), c.iterations);
    }
    for (bool vsync : fake.presents) EXPECT_FALSE(vsync) << "recording never presents with vsync";
    EXPECT_TRUE(std::none_of(fake.clock.sleeps.begin(), fake.clock.sleeps.end(), [](double s) { return s > 0; }))
        << "recording never sleeps";
    std::vector<std::string> lines = messages_of(capture, false);
    auto at = lines.begin();
    for (const std::string& want : c.lines) {
      at = std::find(at, lines.end(), want);
      EXPECT_NE(at, lines.end()) << "missing or out of order: " << want;
    }
  }
}

// A screenshot and a recording with a last frame end the run only once both are done, whichever comes
// first; a frame limit still ends it, and a screenshot it cut short fails the run.
TEST(RecordRun, AScreenshotBesideARecordingEndsTheRunOnceBothAreDone) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool result;
    size_t updates;
    std::vector<std::string> lines;
  } cases[] = {
      {"the screenshot first", {"-screenshot=a.png", "-screenshot-frame=3", "-record-to=8"}, true, 8,
       {"[host] screenshot: 4x3 written to a.png", "[host] screenshot done; the run goes on to the end of the recording",
        "[host] screenshot and recording done, exiting", "[host] record: 8 frames (4x3) written to a.gif"}},
      {"the recording first", {"-screenshot=a.png", "-screenshot-frame=12", "-record-to=8"}, true, 14,
       {"[host] record: frame 8 was the last to record; the run goes on for the screenshot",
        "[host] screenshot: frame 12 ran, capturing the next", "[host] screenshot: 4x3 written to a.png",
        "[host] screenshot and recording done, exiting", "[host] record: 8 frames (4x3) written to a.gif"}},
      {"a frame limit before the screenshot",
       {"-screenshot=a.png", "-screenshot-frame=12", "-record-to=8", "-max-frames=10"}, false, 10,
       {"[host] frame limit reached (10), exiting",
        "[host] screenshot: the run ended before frame 13 (raise -max-frames / -max-seconds)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RendererLog r;
    g_renderer = &r;
    FakeRun fake;
    fake.with_surface = true;
    AppDesc app;
    app.static_plugins = {recording_renderer};
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-record=a.gif", "-record-audio=off"});
    log::ScopedCapture capture;
    EXPECT_EQ(run_main_loop(app, args, fake.env()), c.result);
    g_renderer = nullptr;
    EXPECT_EQ(r.dts.size(), c.updates);
    EXPECT_EQ(r.frames, (std::vector<uint64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    std::vector<std::string> lines = messages_of(capture, false);
    auto at = lines.begin();
    for (const std::string& want : c.lines) {
      at = std::find(at, lines.end(), want);
      EXPECT_NE(at, lines.end()) << "missing or out of order: " << want;
    }
  }
}

// A stand-in for a plugin in a network session: every update asks for the wall clock, notes when its
// frame began and takes the next of `work` seconds of the fake clock.
struct SessionFrames {
  FakeClock* clock = nullptr;
  std::vector<double> work;
  std::vector<Instant> starts;
};
SessionFrames* g_session = nullptr;

void session_entry(PluginApi& api) {
  api.name = "net";
  api.update = [](PluginContext& c, float) {
    c.frame_requests()->wall_clock = true;
    g_session->starts.push_back(g_session->clock->now());
    if (g_session->starts.size() <= g_session->work.size()) g_session->clock->advance(g_session->work[g_session->starts.size() - 1]);
  };
}

// While the game is in a network session, recorded frames start one interval apart on the wall clock,
// each still one interval of game: the first waits a whole interval after its work, a frame that ends
// early waits for its interval, and one that runs past the next frame's start has that frame start at
// once, the schedule going on from there (slow frames neither wait more nor hurry the ones after).
TEST(RecordRun, FramesInANetworkSessionStartOnTheWallClock) {
  RendererLog r;
  g_renderer = &r;
  FakeRun fake;
  fake.with_surface = true;
  SessionFrames session{&fake.clock, {0.010, 0.010, 0.050, 0.010, 0.090, 0.010, 0.010}, {}};
  g_session = &session;
  AppDesc app;
  app.static_plugins = {recording_renderer, session_entry};
  log::ScopedCapture capture;
  std::vector<std::string> args{"-record=a.gif", "-record-to=8", "-record-fps=30", "-record-audio=off"};
  EXPECT_TRUE(run_main_loop(app, args, fake.env()));
  g_renderer = nullptr;
  g_session = nullptr;
  for (float dt : r.dts) EXPECT_EQ(dt, 1.0f / 30);
  ASSERT_EQ(session.starts.size(), 8u);
  std::vector<double> gaps_ms;
  for (size_t i = 1; i < session.starts.size(); ++i)
    gaps_ms.push_back(std::round(seconds_between(session.starts[i - 1], session.starts[i]) * 1e6) / 1e3);
  const double interval_ms = std::round(1e6 / 30) / 1e3;
  EXPECT_EQ(gaps_ms, (std::vector<double>{10 + interval_ms, interval_ms, 50, interval_ms, 90, interval_ms, interval_ms}));
  EXPECT_TRUE(capture.contains("[host] record: the game is in a network session; frames keep to the wall clock"));
}

}  // namespace
}  // namespace quarlo::host
