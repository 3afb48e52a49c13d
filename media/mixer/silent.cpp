// Mixer seam for builds without SDL_mixer (the ARM build of the simulated
// console, whose Debian SDL cannot be linked statically): there is no audio
// device. Opening it fails, so the sound system stays closed, nothing loads
// and nothing plays; the program runs on in silence.
#include "media/mixer.h"

namespace mixer {

namespace {
const char kNoDevice[] = "No audio device in this build";
}

int open_audio(int, uint16_t, int, int) { return -1; }
void close_audio() {}
void set_channel_volume(int, int) {}

Mix_Chunk* load_sound_stream(FILE* file) {
  if (file != nullptr) std::fclose(file);
  return nullptr;
}
void free_sound(Mix_Chunk*) {}
void set_sound_volume(Mix_Chunk*, int) {}
int play_sound_timed(int, Mix_Chunk*, int, int) { return -1; }
int channel_is_playing(int) { return 0; }
void halt_channel(int) {}

Mix_Music* load_music_stream(FILE* file, const char*) {
  if (file != nullptr) std::fclose(file);
  return nullptr;
}
void free_music(Mix_Music*) {}
void play_music(Mix_Music*, int) {}
void set_music_volume(int) {}

const char* last_error() { return kNoDevice; }

}  // namespace mixer
