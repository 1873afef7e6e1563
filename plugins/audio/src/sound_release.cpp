// sound_release.cpp: audio.destroy_sound, a generated sound the game dropped. Its slot is freed, so the
// id turns stale and a later play of it is refused as any stale id is; a voice already playing the clip,
// one-shot or loop, holds the clip itself and plays on to its end.
#include "audio_state.h"
#include "quarlo/core/events.h"
#include "quarlo/log/log.h"
#include "quarlo/payloads/audio_records.h"

namespace quarlo::audio {

void on_destroy_sound(AudioState& s, const BusEvent& e) {
  auto r = decode_destroy_sound(e.payload());
  if (!r) return;
  SoundId id{r->sound_index, r->sound_generation};
  if (!s.sounds.remove(id)) {
    QLOG(Warn, kPluginTarget, "[audio] destroy_sound for a stale id ({},{})", id.index, id.generation);
    return;
  }
  QLOG(Debug, kPluginTarget, "[audio] sound released: ({},{})", id.index, id.generation);
}

}  // namespace quarlo::audio
