// Sound effects and music, through the mixer seam (SDL_mixer 1.2).
#include "media/sound.h"

#include <cstdio>

#include "media/media_path.h"
#include "media/mixer.h"
#include "runtime/file_names.h"

SoundSystem* theSoundSystem = nullptr;
SoundSlot* theSoundSlots = nullptr;
Mix_Music* theMusic = nullptr;

int SoundSystem::open() {
  word = 0;
  if (mixer::open_audio(kAudioRate, kAudioFormat, kAudioChannels, kAudioBufferSamples) < 0) return -1;
  mixer::set_channel_volume(-1, mixer::kMaxVolume);
  mixer::set_music_volume(64);
  return 0;
}

void SoundSystem::close() { mixer::close_audio(); }

SoundSlot::~SoundSlot() {
  if (chunk != nullptr) mixer::free_sound(chunk);
  chunk = nullptr;
}

// Sounds and music are opened here, by their exact name, as regular files
// only, and handed to the mixer open: a FIFO, device or folder is a file that
// cannot be opened, and nothing waits for a FIFO's writer.
int SoundSlot::load(SoundSystem*, const char* file, int) {
  if (chunk != nullptr) mixer::free_sound(chunk);
  chunk = mixer::load_sound_stream(fopen_regular(file));
  return 1;
}

int SoundSlot::play(int, int volume_percent) {
  if (chunk == nullptr) return -1;
  mixer::set_sound_volume(chunk, volume_percent * mixer::kMaxVolume / 100);
  return mixer::play_sound_timed(-1, chunk, 0, -1);
}

int SoundSlot::is_playing(int channel) {
  return channel != -1 && mixer::channel_is_playing(channel) ? 1 : 0;
}

int SoundSlot::stop_all() {
  mixer::halt_channel(-1);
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
  const bool found = resolve_media_path_in_place(file) == 1;
  const int n = command_slot(slot);
  if (n < 0 || theSoundSlots == nullptr) return;
  // A name the lookup did not find loads nothing: the slot is emptied.
  theSoundSlots[n].load(theSoundSystem, found ? file.c_str() : nullptr, number_to_int(buffers));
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
  if (theMusic != nullptr) mixer::free_music(theMusic);
  theMusic = mixer::load_music_stream(fopen_regular(file.c_str()), file.c_str());
  if (theMusic != nullptr) {
    mixer::play_music(theMusic, -1);
  } else {
    puts("PLAYMUSIC:");
    puts(mixer::last_error());
  }
  mixer::set_music_volume(mixer::kMaxVolume);
}

void set_music_volume(Number volume) { mixer::set_music_volume(number_to_int(volume * 128.0)); }

void free_music() {
  if (theMusic != nullptr) mixer::free_music(theMusic);
  theMusic = nullptr;
}

void play_movie(BasicString&) { puts("PLAYMOVIE + LOOPMOVIE only on Win32"); }
void loop_movie(BasicString&) { puts("PLAYMOVIE + LOOPMOVIE only on Win32"); }

Number movie_is_playing() {
  puts("PLAYMOVIE + LOOPMOVIE only on Win32");
  return 0.0;
}
