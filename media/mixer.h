// The sound commands' one seam to the mixer library. Two implementations, one
// chosen by the build: media/mixer/sdl_mixer.cpp (SDL_mixer 1.2 on SDL's audio
// device) and media/mixer/silent.cpp (for builds without SDL_mixer: there is
// no audio device, so opening it fails and nothing loads or plays).
#pragma once

#include <cstdint>

struct Mix_Chunk;
struct _Mix_Music;
typedef struct _Mix_Music Mix_Music;

namespace mixer {

constexpr int kMaxVolume = 128;

// < 0 when the device cannot be opened.
int open_audio(int rate, uint16_t format, int channels, int buffer_samples);
void close_audio();
// Volume of a channel, or of all channels for -1.
void set_channel_volume(int channel, int volume);

// The sound in `file`, or null when it cannot be read.
Mix_Chunk* load_sound_file(const char* file);
void free_sound(Mix_Chunk* chunk);
void set_sound_volume(Mix_Chunk* chunk, int volume);
// Plays on `channel` (-1: the first free one); the channel, or -1.
int play_sound_timed(int channel, Mix_Chunk* chunk, int loops, int ticks);
int channel_is_playing(int channel);
void halt_channel(int channel);

Mix_Music* load_music(const char* file);
void free_music(Mix_Music* music);
void play_music(Mix_Music* music, int loops);
void set_music_volume(int volume);

// The text of the last failure.
const char* last_error();

}  // namespace mixer
