// audio_plugin.h: the audio plugin's entry function, second of the player's plugin list.
#pragma once

namespace quarlo {
struct PluginApi;
}

namespace quarlo::audio {

// Fills the "audio" descriptor: init, update, shutdown, on_event, on_load, on_unload; option word 0x34,
// option bytes 1 and 1.
void audio_plugin_api(PluginApi& api);

}  // namespace quarlo::audio
