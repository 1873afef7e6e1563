// codec_flac.cpp: FLAC from memory through libFLAC, one frame per process call. The stream info gives
// the layout, the bit depth and a sample count that is only announced (0 when unknown). A frame the
// decoder cannot read comes out as silence; the stream's end, or damage past the last readable frame,
// ends the clip. libFLAC is C: every callback catches what our code could throw and aborts the decode
// with the reason, which the calling side then reports.
#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "codec.h"

namespace quarlo::audio {
namespace {

class FlacDecode final : public SoundDecode {
 public:
  explicit FlacDecode(std::span<const uint8_t> file) : file_(file) {}
  ~FlacDecode() override {
    if (d_) FLAC__stream_decoder_delete(d_);
  }

 private:
  Result<void> read_header() override {
    d_ = FLAC__stream_decoder_new();
    if (!d_) return err("the FLAC decoder could not be made");
    if (FLAC__stream_decoder_init_stream(d_, &on_read, nullptr, nullptr, nullptr, nullptr, &on_write, &on_metadata,
                                         &on_error, this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
      return err("the FLAC decoder did not start");
    const bool read = FLAC__stream_decoder_process_until_end_of_metadata(d_);
    if (failure_) return err(*failure_);
    if (!has_info_) return err(read ? "no FLAC stream info" : "damaged FLAC header");
    return {};
  }

  Result<bool> decode_some(size_t budget) override {
    const uint64_t target = samples() + budget;
    while (samples() < target) {
      if (FLAC__stream_decoder_get_state(d_) == FLAC__STREAM_DECODER_END_OF_STREAM) return true;
      const bool ok = FLAC__stream_decoder_process_single(d_);
      if (failure_) return err(*failure_);
      if (!ok) return true;  // damage the decoder cannot pass: the clip is what came before it
    }
    return FLAC__stream_decoder_get_state(d_) == FLAC__STREAM_DECODER_END_OF_STREAM;
  }

  static FLAC__StreamDecoderReadStatus on_read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* self) {
    auto& d = *static_cast<FlacDecode*>(self);
    const size_t n = std::min(*bytes, d.file_.size() - d.at_);
    *bytes = n;
    if (n == 0) return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    std::memcpy(buffer, d.file_.data() + d.at_, n);
    d.at_ += n;
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
  }

  static FLAC__StreamDecoderWriteStatus on_write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                 const FLAC__int32* const channels[], void* self) {
    auto& d = *static_cast<FlacDecode*>(self);
    if (d.failure_ || !d.has_info_) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    try {
      const double scale = 1.0 / static_cast<double>(uint64_t{1} << (d.bits_ - 1));
      const uint32_t ch = d.sound_.channels;
      const uint32_t n = frame->header.blocksize;
      Result<float*> out = d.append(size_t{n} * ch);
      if (!out) {
        d.failure_ = out.error();
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
      }
      float* at = *out;
      for (uint32_t i = 0; i < n; ++i)
        for (uint32_t c = 0; c < ch; ++c)
          *at++ = c < frame->header.channels ? static_cast<float>(channels[c][i] * scale) : 0.0f;
      return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    } catch (...) {  // nothing may unwind through libFLAC
      d.failure_ = "out of memory";
      return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
  }

  // Takes the first stream info only; a failure here stops the decode at the first frame.
  static void on_metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* self) {
    auto& d = *static_cast<FlacDecode*>(self);
    if (m->type != FLAC__METADATA_TYPE_STREAMINFO || d.has_info_ || d.failure_) return;
    try {
      const FLAC__StreamMetadata_StreamInfo& info = m->data.stream_info;
      if (info.bits_per_sample < 4 || info.bits_per_sample > 32) {
        d.failure_ = fmt::format("{} bits per sample is outside 4..32", info.bits_per_sample);
        return;
      }
      if (Result<void> r = d.set_layout(info.channels, info.sample_rate); !r) {
        d.failure_ = r.error();
        return;
      }
      if (Result<void> r = d.expect(info.total_samples * info.channels); !r) {
        d.failure_ = r.error();
        return;
      }
      d.bits_ = info.bits_per_sample;
      d.has_info_ = true;
    } catch (...) {  // nothing may unwind through libFLAC
      d.failure_ = "out of memory";
    }
  }

  static void on_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

  std::span<const uint8_t> file_;
  size_t at_ = 0;  // bytes of the file handed to the decoder
  FLAC__StreamDecoder* d_ = nullptr;
  bool has_info_ = false;
  uint32_t bits_ = 0;
  std::optional<std::string> failure_;  // why a callback ended the decode
};

}  // namespace

std::unique_ptr<SoundDecode> make_flac_decode(std::span<const uint8_t> file) { return std::make_unique<FlacDecode>(file); }

}  // namespace quarlo::audio
