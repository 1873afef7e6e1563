// The app, ui, renderer-quality and rumble requests: their exact bytes, round trips, and the reason a
// payload of the wrong length is refused.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "quarlo/payloads/app_messages.h"
#include "quarlo/payloads/platform_events.h"
#include "quarlo/payloads/renderer_messages.h"
#include "quarlo/payloads/ui_messages.h"

namespace quarlo {
namespace {

using Bytes = std::vector<uint8_t>;

template <class A>
Bytes bytes_of(const A& a) {
  return Bytes(a.begin(), a.end());
}

TEST(RequestMessages, ExactLayouts) {
  struct Case {
    const char* name;
    Bytes got;
    Bytes want;
  } cases[] = {
      {"max fps", bytes_of(encode_max_fps_request({0x0102})), {2, 1, 0, 0}},
      {"switch on", bytes_of(encode_switch_request({true})), {1, 0, 0, 0}},
      {"switch off", bytes_of(encode_switch_request({false})), {0, 0, 0, 0}},
      {"rumble", bytes_of(encode_rumble_request({7, 1.0f, 0.5f})), {7, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0x3F}},
      {"gamepad disconnected", bytes_of(encode_gamepad_disconnected(0x01020304)), {4, 3, 2, 1}},
      {"quality", bytes_of(encode_quality_report({2})), {2}},
      {"screenshot done", bytes_of(encode_screenshot_done({true, 0x0280, 0x01E0})), {1, 0, 0, 0, 0x80, 2, 0, 0, 0xE0, 1, 0, 0}},
      {"record frame 90 at 3 s", bytes_of(encode_record_frame({90, 3.0})),
       {90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0x40}},
      {"record done", bytes_of(encode_record_done({true, 90, 2, 0x0500, 0x02D0})),
       {1, 0, 0, 0, 90, 0, 0, 0, 2, 0, 0, 0, 0, 5, 0, 0, 0xD0, 2, 0, 0}},
      {"a failed record done is all zero", bytes_of(encode_record_done({false, 90, 2, 5, 5})), Bytes(20, 0)},
      {"engine settings", bytes_of(encode_engine_settings({{1, 8, 9, 3}})), {1, 8, 9, 3}},
      {"text input without area", encode_text_input_request({.wanted = true}), {1}},
      {"text input with area",
       encode_text_input_request({.wanted = true, .has_area = true, .x = 1, .y = -1, .width = 2, .height = 3}),
       {1, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(RequestMessages, RoundTrips) {
  EXPECT_EQ(decode_max_fps_request(encode_max_fps_request({144}))->fps, 144u);
  EXPECT_TRUE(decode_switch_request(encode_switch_request({true}))->on);
  EXPECT_FALSE(decode_switch_request(encode_switch_request({false}))->on);
  auto q = decode_rumble_request(encode_rumble_request({3, 0.25f, 2.0f}));
  ASSERT_TRUE(q);
  EXPECT_EQ(q->gamepad_id, 3u);
  EXPECT_EQ(q->strength, 0.25f);
  EXPECT_EQ(q->seconds, 2.0f);
  EXPECT_EQ(decode_quality_report(encode_quality_report({3}))->tier, 3);
  auto shot = decode_screenshot_done(Bytes{7, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0});
  ASSERT_TRUE(shot);
  EXPECT_TRUE(shot->written);  // any non-zero flag byte
  EXPECT_EQ(shot->width, 3u);
  EXPECT_EQ(shot->height, 2u);
  auto frame = decode_record_frame(encode_record_frame({11, 11.0 / 30}));
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->frame, 11u);
  EXPECT_EQ(frame->time, 11.0 / 30);
  auto done = decode_record_done(encode_record_done({true, 3, 1, 64, 48}));
  ASSERT_TRUE(done);
  EXPECT_TRUE(done->written);
  EXPECT_EQ(done->frames, 3u);
  EXPECT_EQ(done->dropped, 1u);
  EXPECT_EQ(done->width, 64u);
  EXPECT_EQ(done->height, 48u);
  EXPECT_EQ(decode_engine_settings(encode_engine_settings({{1, 0, 0, 4}}))->pacing_mode(), 4);
  auto t = decode_text_input_request(
      encode_text_input_request({.wanted = true, .has_area = true, .x = -5, .y = 6, .width = 7, .height = 8}));
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->has_area);
  EXPECT_EQ(t->x, -5);
  EXPECT_EQ(t->height, 8);
}

TEST(RequestMessages, WrongLengthsAreRefusedWithTheReason) {
  struct Case {
    const char* name;
    bool decoded;
    std::string_view reason;
    std::string_view want;
  };
  Bytes three(3), five(5), thirteen(13), fifteen(15), seventeen(17), twenty_one(21);
  auto reason = [](const auto& r) { return r ? std::string_view{} : r.error().reason; };
  Case cases[] = {
      {"short max fps", bool(decode_max_fps_request(three)), reason(decode_max_fps_request(three)), "short payload"},
      {"long switch", bool(decode_switch_request(five)), reason(decode_switch_request(five)), "trailing bytes"},
      {"long rumble", bool(decode_rumble_request(thirteen)), reason(decode_rumble_request(thirteen)), "trailing bytes"},
      {"empty quality", bool(decode_quality_report({})), reason(decode_quality_report({})), "short payload"},
      {"long screenshot done", bool(decode_screenshot_done(thirteen)), reason(decode_screenshot_done(thirteen)),
       "trailing bytes"},
      {"15-byte record frame", bool(decode_record_frame(fifteen)), reason(decode_record_frame(fifteen)), "short payload"},
      {"17-byte record frame", bool(decode_record_frame(seventeen)), reason(decode_record_frame(seventeen)),
       "trailing bytes"},
      {"21-byte record done", bool(decode_record_done(twenty_one)), reason(decode_record_done(twenty_one)),
       "trailing bytes"},
      {"five-byte text input", bool(decode_text_input_request(five)), reason(decode_text_input_request(five)),
       "short payload"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.decoded);
    EXPECT_EQ(c.reason, c.want);
  }
}

}  // namespace
}  // namespace quarlo
