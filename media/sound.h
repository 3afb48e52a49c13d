// Sound effects in numbered slots and one piece of music, through SDL_mixer
// on SDL's audio device. Every call is made from the main thread; SDL_mixer's
// audio thread mixes and takes SDL's audio lock by itself.
#pragma once

#include <cstdint>

#include "runtime/basic_string.h"
#include "runtime/number.h"

struct Mix_Chunk;
struct _Mix_Music;
typedef struct _Mix_Music Mix_Music;

// Audio device parameters: 44100 Hz, signed 16-bit little-endian, stereo,
// 256-sample buffer.
constexpr int kAudioRate = 44100;
constexpr uint16_t kAudioFormat = 0x8010;  // AUDIO_S16LSB
constexpr int kAudioChannels = 2;
constexpr int kAudioBufferSamples = 256;

constexpr int kSoundSlotCount = 256;
// The commands use slots 0 .. kLastCommandSlot.
constexpr int kLastCommandSlot = 127;

// Stands for the open audio device.
struct SoundSystem {
  int32_t word = 0;

  // Opens the device; -1 when that fails (nothing else is done then).
  int open();
  void close();
};

struct SoundSlot {
  Mix_Chunk* chunk;

  SoundSlot() : chunk(nullptr) {}
  ~SoundSlot();
  SoundSlot(const SoundSlot&) = delete;
  SoundSlot& operator=(const SoundSlot&) = delete;

  // Replaces the slot's sound by the file's (empty when it cannot be read,
  // without a message); returns 1. The file is taken by its exact name and
  // only when it is a regular file (a FIFO, device or folder, or a null name,
  // is a file that cannot be read). `system` and `buffers` are not used.
  int load(SoundSystem* system, const char* file, int buffers);
  // Plays the sound once on the first free channel at volume_percent;
  // returns the channel, or -1 when the slot is empty or no channel is free.
  int play(int pan, int volume_percent);
  // Whether `channel` (not -1) is playing, whatever slot it plays.
  static int is_playing(int channel);
  // Stops every channel; returns 1.
  int stop_all();
};

extern SoundSystem* theSoundSystem;
extern SoundSlot* theSoundSlots;  // kSoundSlotCount slots
extern Mix_Music* theMusic;

// ---- Commands ----
// `file` is replaced in place by the path actually read (the file itself or
// the file extracted from the packed archive); a name found neither way
// empties the slot.
void load_sound(BasicString& file, Number slot, Number buffers);
// The handle of the playing sound (channel + 256 * slot used), or -1.
Number play_sound(Number slot, Number pan, Number volume);
Number sound_is_playing(Number handle);
void stop_all_sounds();
// The music file is its exact name, without the archive lookup, and only a
// regular file: anything else fails as a missing file does ("PLAYMUSIC:" and
// the reason); the music reads the open file while it plays.
void play_music(BasicString& file);
void set_music_volume(Number volume);
void free_music();
void play_movie(BasicString& file);
void loop_movie(BasicString& file);
Number movie_is_playing();
