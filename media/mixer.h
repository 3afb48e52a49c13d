// The sound commands' one seam to the mixer library. Two implementations, one
// chosen by the build: media/mixer/sdl_mixer.cpp (SDL_mixer 1.2 on SDL's audio
// device) and media/mixer/silent.cpp (for builds without SDL_mixer: there is
// no audio device, so opening it fails and nothing loads or plays).
#pragma once

#include <cstdint>
#include <cstdio>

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

// The sound in the open `file`, which the call takes over and closes; null
// when it cannot be read, and for a null `file` (nothing could be opened).
Mix_Chunk* load_sound_stream(FILE* file);
void free_sound(Mix_Chunk* chunk);
void set_sound_volume(Mix_Chunk* chunk, int volume);
// Plays on `channel` (-1: the first free one); the channel, or -1.
int play_sound_timed(int channel, Mix_Chunk* chunk, int loops, int ticks);
int channel_is_playing(int channel);
void halt_channel(int channel);

// The music in the open `file`, which the call takes over: the music reads
// it while it plays and closes it when freed (at once when nothing loads).
// `name`, the name it was opened by, gives the kind of music by its
// extension and is named in the error text. A null `file` is a file that
// could not be opened: null, with the text the library gives for that.
Mix_Music* load_music_stream(FILE* file, const char* name);
void free_music(Mix_Music* music);
void play_music(Mix_Music* music, int loops);
void set_music_volume(int volume);

// The text of the last failure.
const char* last_error();

}  // namespace mixer
