// Mixer seam over SDL_mixer 1.2 and SDL's audio device. SDL_mixer's calls
// take SDL's audio lock themselves; every call here is made on the main thread.
#include "media/mixer.h"

#include <SDL/SDL.h>
#include <SDL/SDL_mixer.h>
#include <strings.h>
#include <sys/stat.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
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

// Reads `n` bytes at `offset`; false when the file holds fewer.
bool read_at(FILE* file, int64_t offset, uint8_t* out, size_t n) {
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0 && std::fread(out, 1, n, file) == n;
}
uint32_t le16(const uint8_t* p) { return p[0] | static_cast<uint32_t>(p[1]) << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }
uint32_t be16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }
uint32_t be32(const uint8_t* p) { return be16(p) << 16 | be16(p + 2); }

// An AIFF sample rate: an 80-bit extended float (sign and 15-bit exponent,
// then a 64-bit mantissa with its leading one).
double extended_rate(const uint8_t* p) {
  uint64_t mantissa = 0;
  for (int i = 2; i < 10; ++i) mantissa = mantissa << 8 | p[i];
  const int exponent = static_cast<int>(be16(p) & 0x7FFF) - 16383 - 63;
  const double rate = std::ldexp(static_cast<double>(mantissa), exponent);
  return (p[0] & 0x80) != 0 ? -rate : rate;
}

// The library's wave and AIFF readers hang on a file without a sound chunk
// and crash on some formats (no channels, more than two, rates far from the
// device's, a compressed wave without a block size). So a file that starts
// as a wave ("RIFF", size, "WAVE") or an AIFF ("FORM", size, "AIFF" or
// "AIFC") is handed over only when, walking its chunks from byte 12 (a tag
// and a size each, the next one right after, without pad bytes), the first
// format chunk ("fmt " or "COMM") comes before the first sound chunk
// ("data" or "SSND"); its fields (16 or 18 bytes) and the sound chunk's
// header lie within the file; it has 1 or 2 channels and a rate of 4000 to
// 192000 Hz; and a wave of a format other than PCM has a block size. Any
// other file is handed over as it is. The file is left at its start.
bool header_can_be_read(FILE* file) {
  struct stat info;
  uint8_t head[12];
  bool playable = true;
  if (fstat(fileno(file), &info) == 0 && read_at(file, 0, head, sizeof head)) {
    const bool wave = std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0;
    const bool aiff = std::memcmp(head, "FORM", 4) == 0 &&
                      (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0);
    if (wave || aiff) {
      const int64_t length = info.st_size;
      const char* format_tag = wave ? "fmt " : "COMM";
      const char* sound_tag = wave ? "data" : "SSND";
      bool format_seen = false;
      bool format_fits = false;
      playable = false;
      uint8_t chunk[8];
      for (int64_t at = 12; at + 8 <= length && read_at(file, at, chunk, sizeof chunk);
           at += 8 + static_cast<int64_t>(wave ? le32(chunk + 4) : be32(chunk + 4))) {
        if (std::memcmp(chunk, sound_tag, 4) == 0) {
          playable = format_fits;
          break;
        }
        if (format_seen || std::memcmp(chunk, format_tag, 4) != 0) continue;
        format_seen = true;
        uint8_t fields[18];
        if (!read_at(file, at + 8, fields, wave ? 16 : 18)) break;
        const uint32_t channels = wave ? le16(fields + 2) : be16(fields);
        const double rate = wave ? le32(fields + 4) : extended_rate(fields + 8);
        const bool compressed_without_block = wave && le16(fields) != 1 && le16(fields + 12) == 0;
        format_fits = channels >= 1 && channels <= 2 && rate >= 4000 && rate <= 192000 && !compressed_without_block;
        if (!format_fits) break;
      }
    }
  }
  std::rewind(file);
  return playable;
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
  if (file != nullptr && !header_can_be_read(file)) {
    std::fclose(file);
    return nullptr;
  }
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
  const Mix_MusicType type = music_type_by_name(name);
  // Only a wave or an unknown kind (told by the content) reaches the
  // library's wave and AIFF reader.
  if (file != nullptr && (type == MUS_WAV || type == MUS_NONE) && !header_can_be_read(file)) {
    std::fclose(file);
    file = nullptr;
  }
  SDL_RWops* stream = stream_over(file);
  if (stream == nullptr) {
    Mix_SetError("Couldn't open '%s'", name);
    return nullptr;
  }
  Mix_SetError("");
  Mix_Music* music = Mix_LoadMUSType_RW(stream, type, SDL_FALSE);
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
