// Sound effects and music over SDL_mixer 1.2.
#include "media/sound.h"

#include <SDL/SDL.h>
#include <SDL/SDL_mixer.h>

#include <cstdio>

#include "media/media_path.h"

SoundSystem* theSoundSystem = nullptr;
SoundSlot* theSoundSlots = nullptr;
Mix_Music* theMusic = nullptr;

int SoundSystem::open() {
  word = 0;
  if (Mix_OpenAudio(kAudioRate, kAudioFormat, kAudioChannels, kAudioBufferSamples) < 0) return -1;
  Mix_Volume(-1, MIX_MAX_VOLUME);
  Mix_VolumeMusic(64);
  return 0;
}

void SoundSystem::close() { Mix_CloseAudio(); }

SoundSlot::~SoundSlot() {
  if (chunk != nullptr) Mix_FreeChunk(chunk);
  chunk = nullptr;
}

int SoundSlot::load(SoundSystem*, const char* file, int) {
  if (chunk != nullptr) Mix_FreeChunk(chunk);
  chunk = nullptr;
  SDL_RWops* stream = SDL_RWFromFile(file, "rb");
  if (stream != nullptr) chunk = Mix_LoadWAV_RW(stream, 1);
  return 1;
}

int SoundSlot::play(int, int volume_percent) {
  if (chunk == nullptr) return -1;
  Mix_VolumeChunk(chunk, volume_percent * MIX_MAX_VOLUME / 100);
  return Mix_PlayChannelTimed(-1, chunk, 0, -1);
}

int SoundSlot::is_playing(int channel) {
  return channel != -1 && Mix_Playing(channel) ? 1 : 0;
}

int SoundSlot::stop_all() {
  Mix_HaltChannel(-1);
  return 1;
}

namespace {

// The slot a command means: truncated, limited to the command slots;
// -1 for a negative slot (refused like an empty one).
int command_slot(Number slot) {
  const int n = number_to_int(slot);
  if (n < 0) return -1;
  return n > kLastCommandSlot ? kLastCommandSlot : n;
}

}  // namespace

void load_sound(BasicString& file, Number slot, Number buffers) {
  resolve_media_path_in_place(file);
  const int n = command_slot(slot);
  if (n < 0 || theSoundSlots == nullptr) return;
  theSoundSlots[n].load(theSoundSystem, file.c_str(), number_to_int(buffers));
}

Number play_sound(Number slot, Number pan, Number volume) {
  int pan_value;
  if (pan >= 1.0) {
    pan_value = 255;
  } else if (pan >= -1.0) {
    pan_value = number_to_int(pan * 255.0);
  } else {
    pan_value = -255;
  }
  int percent;
  if (volume * 100.0 >= 100.0) {
    percent = 100;
  } else if (volume < 0.0) {
    percent = 0;
  } else {
    percent = number_to_int(volume * 100.0);
  }
  const int n = command_slot(slot);
  if (n < 0 || theSoundSlots == nullptr) return -1.0;
  const int channel = theSoundSlots[n].play(pan_value, percent);
  if (channel < 0) return -1.0;
  return static_cast<Number>(channel) + 256.0 * n;
}

Number sound_is_playing(Number handle) {
  if (handle < 0.0) return 0.0;
  const int channel = number_to_int(handle) & 0xFF;
  return SoundSlot::is_playing(channel);
}

void stop_all_sounds() {
  if (theSoundSlots == nullptr) return;
  for (int i = 0; i <= kLastCommandSlot; ++i) theSoundSlots[i].stop_all();
}

void play_music(BasicString& file) {
  if (theMusic != nullptr) Mix_FreeMusic(theMusic);
  theMusic = Mix_LoadMUS(file.c_str());
  if (theMusic != nullptr) {
    Mix_PlayMusic(theMusic, -1);
  } else {
    puts("PLAYMUSIC:");
    puts(SDL_GetError());
  }
  Mix_VolumeMusic(MIX_MAX_VOLUME);
}

void set_music_volume(Number volume) { Mix_VolumeMusic(number_to_int(volume * 128.0)); }

void free_music() {
  if (theMusic != nullptr) Mix_FreeMusic(theMusic);
  theMusic = nullptr;
}

void play_movie(BasicString&) { puts("PLAYMOVIE + LOOPMOVIE only on Win32"); }
void loop_movie(BasicString&) { puts("PLAYMOVIE + LOOPMOVIE only on Win32"); }

Number movie_is_playing() {
  puts("PLAYMOVIE + LOOPMOVIE only on Win32");
  return 0.0;
}
