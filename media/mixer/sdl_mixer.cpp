// Mixer seam over SDL_mixer 1.2 and SDL's audio device. SDL_mixer's calls
// take SDL's audio lock themselves; every call here is made on the main thread.
#include "media/mixer.h"

#include <SDL/SDL.h>
#include <SDL/SDL_mixer.h>
#include <strings.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

static_assert(mixer::kMaxVolume == MIX_MAX_VOLUME, "the seam's volume scale is SDL_mixer's");

namespace mixer {

namespace {

// A stream over the open file, which closes it when freed; the file is
// closed at once when no stream can be made.
SDL_RWops* stream_over(FILE* file) {
  if (file == nullptr) return nullptr;
  SDL_RWops* stream = SDL_RWFromFP(file, SDL_TRUE);
  if (stream == nullptr) std::fclose(file);
  return stream;
}

// The kind of music a name's extension gives, as the library's load by name
// takes it (letter case ignored); none: the library tells by the content.
Mix_MusicType music_type_by_name(const char* name) {
  const char* dot = std::strrchr(name, '.');
  if (dot == nullptr) return MUS_NONE;
  const char* ext = dot + 1;
  auto is = [ext](const char* e) { return strcasecmp(ext, e) == 0; };
  if (is("WAV")) return MUS_WAV;
  if (is("MID") || is("MIDI") || is("KAR")) return MUS_MID;
  if (is("OGG")) return MUS_OGG;
  if (is("FLAC")) return MUS_FLAC;
  if (is("MPG") || is("MPEG") || is("MP3") || is("MAD")) return MUS_MP3;
  return MUS_NONE;
}

// The stream each loaded music reads, closed here when the music is freed.
// The library is never given the stream to close: a load that fails on what
// the file holds may leave a stream it was given open, so every failed load
// closes its stream here too.
struct MusicStream {
  Mix_Music* music;
  SDL_RWops* stream;
};
std::vector<MusicStream> the_music_streams;

}  // namespace

int open_audio(int rate, uint16_t format, int channels, int buffer_samples) {
  return Mix_OpenAudio(rate, format, channels, buffer_samples);
}
void close_audio() { Mix_CloseAudio(); }
void set_channel_volume(int channel, int volume) { Mix_Volume(channel, volume); }

Mix_Chunk* load_sound_stream(FILE* file) {
  SDL_RWops* stream = stream_over(file);
  return stream != nullptr ? Mix_LoadWAV_RW(stream, 1) : nullptr;
}
void free_sound(Mix_Chunk* chunk) { Mix_FreeChunk(chunk); }
void set_sound_volume(Mix_Chunk* chunk, int volume) { Mix_VolumeChunk(chunk, volume); }
int play_sound_timed(int channel, Mix_Chunk* chunk, int loops, int ticks) {
  return Mix_PlayChannelTimed(channel, chunk, loops, ticks);
}
int channel_is_playing(int channel) { return Mix_Playing(channel); }
void halt_channel(int channel) { Mix_HaltChannel(channel); }

// As the library's load by name, on a file opened beforehand: the same kind
// of music by the name, the same texts on failure. The stream stays open
// with the music, which reads it as long as it plays, and is closed with it.
Mix_Music* load_music_stream(FILE* file, const char* name) {
  if (name == nullptr) name = "";
  SDL_RWops* stream = stream_over(file);
  if (stream == nullptr) {
    Mix_SetError("Couldn't open '%s'", name);
    return nullptr;
  }
  Mix_SetError("");
  Mix_Music* music = Mix_LoadMUSType_RW(stream, music_type_by_name(name), SDL_FALSE);
  if (music != nullptr) {
    try {
      the_music_streams.push_back({music, stream});
      return music;
    } catch (const std::bad_alloc&) {
      Mix_FreeMusic(music);
      Mix_SetError("Couldn't open '%s'", name);
    }
  } else if (Mix_GetError()[0] == '\0') {
    Mix_SetError("Couldn't open '%s'", name);
  }
  SDL_RWclose(stream);
  return nullptr;
}
void free_music(Mix_Music* music) {
  Mix_FreeMusic(music);
  for (size_t i = 0; i < the_music_streams.size(); ++i) {
    if (the_music_streams[i].music != music) continue;
    SDL_RWclose(the_music_streams[i].stream);
    the_music_streams.erase(the_music_streams.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}
void play_music(Mix_Music* music, int loops) { Mix_PlayMusic(music, loops); }
void set_music_volume(int volume) { Mix_VolumeMusic(volume); }

const char* last_error() { return SDL_GetError(); }

}  // namespace mixer
