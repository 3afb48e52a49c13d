// Mixer seam over SDL_mixer 1.2 and SDL's audio device. SDL_mixer's calls
// take SDL's audio lock themselves; every call here is made on the main thread.
#include "media/mixer.h"

#include <SDL/SDL.h>
#include <SDL/SDL_mixer.h>

static_assert(mixer::kMaxVolume == MIX_MAX_VOLUME, "the seam's volume scale is SDL_mixer's");

namespace mixer {

int open_audio(int rate, uint16_t format, int channels, int buffer_samples) {
  return Mix_OpenAudio(rate, format, channels, buffer_samples);
}
void close_audio() { Mix_CloseAudio(); }
void set_channel_volume(int channel, int volume) { Mix_Volume(channel, volume); }

Mix_Chunk* load_sound_file(const char* file) {
  SDL_RWops* stream = SDL_RWFromFile(file, "rb");
  return stream != nullptr ? Mix_LoadWAV_RW(stream, 1) : nullptr;
}
void free_sound(Mix_Chunk* chunk) { Mix_FreeChunk(chunk); }
void set_sound_volume(Mix_Chunk* chunk, int volume) { Mix_VolumeChunk(chunk, volume); }
int play_sound_timed(int channel, Mix_Chunk* chunk, int loops, int ticks) {
  return Mix_PlayChannelTimed(channel, chunk, loops, ticks);
}
int channel_is_playing(int channel) { return Mix_Playing(channel); }
void halt_channel(int channel) { Mix_HaltChannel(channel); }

Mix_Music* load_music(const char* file) { return Mix_LoadMUS(file); }
void free_music(Mix_Music* music) { Mix_FreeMusic(music); }
void play_music(Mix_Music* music, int loops) { Mix_PlayMusic(music, loops); }
void set_music_volume(int volume) { Mix_VolumeMusic(volume); }

const char* last_error() { return SDL_GetError(); }

}  // namespace mixer
