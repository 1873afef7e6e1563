// codec_mp3.cpp: MP3 through libmpg123 in feed mode (it keeps its own copy of the file), one frame at a
// time as 16-bit samples. The first decoded frame fixes the clip's layout; later frames are appended as
// they come and counted with that first frame's channel count. A damaged frame is skipped; a long run of
// damage with no frame between ends the clip. Nothing announces the length ahead, so the limits are
// checked frame by frame.
#include <mpg123.h>

#include <cstring>

#include "codec.h"

namespace quarlo::audio {
namespace {

constexpr int kMaxFailuresInARow = 64;  // past this the data is not MP3

class Mp3Decode final : public SoundDecode {
 public:
  explicit Mp3Decode(std::span<const uint8_t> file) : file_(file) {}
  ~Mp3Decode() override {
    if (h_) mpg123_delete(h_);
  }

 private:
  Result<void> read_header() override {
    static const bool initialised = mpg123_init() == MPG123_OK;
    if (!initialised) return err("the MP3 decoder could not start");
    h_ = mpg123_new(nullptr, nullptr);
    if (!h_) return err("the MP3 decoder could not be made");
    mpg123_param(h_, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_format_none(h_);
    const long* rates = nullptr;
    size_t rate_count = 0;
    mpg123_rates(&rates, &rate_count);
    for (size_t i = 0; i < rate_count; ++i) mpg123_format(h_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open_feed(h_) != MPG123_OK || mpg123_feed(h_, file_.data(), file_.size()) != MPG123_OK)
      return err("the MP3 decoder did not take the file");
    return {};
  }

  Result<bool> decode_some(size_t budget) override {
    const uint64_t target = samples() + budget;
    while (samples() < target) {
      off_t num = 0;
      unsigned char* audio = nullptr;
      size_t bytes = 0;
      const int rc = mpg123_decode_frame(h_, &num, &audio, &bytes);
      if (rc == MPG123_NEW_FORMAT) {
        if (sound_.channels == 0) {
          long rate = 0;
          int channels = 0, encoding = 0;
          mpg123_getformat(h_, &rate, &channels, &encoding);
          if (Result<void> r = set_layout(static_cast<uint32_t>(channels), static_cast<uint32_t>(rate)); !r) return err(r.error());
        }
        continue;
      }
      if (rc == MPG123_NEED_MORE || rc == MPG123_DONE) return whole();
      if (rc != MPG123_OK) {
        if (++failures_ > kMaxFailuresInARow) return whole();
        continue;
      }
      failures_ = 0;
      if (sound_.channels == 0 || bytes == 0) continue;
      const size_t count = bytes / 2;
      Result<float*> out = append(count);
      if (!out) return err(out.error());
      for (size_t i = 0; i < count; ++i) {
        int16_t v;  // the decoder's native byte order
        std::memcpy(&v, audio + 2 * i, 2);
        (*out)[i] = static_cast<float>(v) / 32768.0f;
      }
      frames_ += count / sound_.channels;
    }
    return false;
  }

  Result<bool> whole() const {
    if (sound_.channels == 0 || frames_ == 0) return err("no MP3 frame decoded");
    return true;
  }

  uint64_t frame_count() const override { return frames_; }

  std::span<const uint8_t> file_;
  mpg123_handle* h_ = nullptr;
  uint64_t frames_ = 0;  // each frame's samples over the first frame's channel count
  int failures_ = 0;     // damaged frames since the last good one
};

}  // namespace

std::unique_ptr<SoundDecode> make_mp3_decode(std::span<const uint8_t> file) { return std::make_unique<Mp3Decode>(file); }

}  // namespace quarlo::audio
