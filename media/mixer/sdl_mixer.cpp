// Mixer seam over SDL_mixer 1.2 and SDL's audio device. SDL_mixer's calls
// take SDL's audio lock themselves; every call here is made on the main thread.
#include "media/mixer.h"

#include <SDL/SDL.h>
#include <SDL/SDL_mixer.h>
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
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

// A sound as the library holds it once read, before it converts it to the
// device's format: its bytes (0: not known) and their format.
struct SoundShape {
  int64_t bytes = 0;
  uint16_t format = AUDIO_S16SYS;
  int channels = 1;
  int rate = 0;
};

// The library converts a sound in one buffer of its length times the
// conversion's growth, both ints: past that the buffer is too small and the
// conversion writes beyond it (measured: 128 MiB of 8-bit mono at 4000 Hz,
// which grows 32 times, crashed the load; from 64 MiB it failed for memory).
bool conversion_fits(const SoundShape& sound) {
  int rate = 0;
  Uint16 format = 0;
  int channels = 0;
  if (sound.bytes <= 0 || Mix_QuerySpec(&rate, &format, &channels) == 0) return true;
  const int64_t frame = static_cast<int64_t>(sound.channels) * ((sound.format & 0xFF) / 8);
  const int64_t length = frame > 0 ? sound.bytes - sound.bytes % frame : sound.bytes;
  SDL_AudioCVT conversion;
  const int built = SDL_BuildAudioCVT(&conversion, sound.format, static_cast<Uint8>(sound.channels), sound.rate, format,
                                      static_cast<Uint8>(channels), rate);
  const int64_t growth = built >= 0 ? std::max(1, conversion.len_mult) : 1;
  return length <= INT_MAX && length * growth <= INT_MAX;
}

// The library's wave and AIFF readers hang on a file without a sound chunk
// and crash on some formats (no channels, more than two, rates far from the
// device's, a compressed wave without a block size). So a file that starts
// as a wave ("RIFF", size, "WAVE") or an AIFF ("FORM", size, "AIFF" or
// "AIFC") is handed over only when, walking its chunks from byte 12 (a tag
// and a size each, the next one right after), a format chunk ("fmt " or
// "COMM") comes before the first sound chunk ("data" or "SSND"); the
// format's fields (16 or 18 bytes) and the sound chunk's header lie within
// the file; it has 1 or 2 channels and a rate of 4000 to 192000 Hz; and a
// wave of a format other than PCM has a block size. A wave is read by its
// first format chunk, an AIFF by its last before the sound, so every COMM
// chunk there is checked.
//
// The sound reader (not the music's) differs in four ways, each of which
// let a file past these checks crash it or take gigabytes, so a sound load
// asks more:
// - It skips the pad byte after an odd-sized AIFF chunk: the walk does too.
// - It reads a wave's fields from the format chunk as long as the chunk
//   says: the chunk holds the 14 bytes up to the block size.
// - It takes memory for all the sound the file claims before it reads it
//   (the data chunk's size; an AIFF's channels times frames times bytes a
//   sample, in 32 bits, from the SSND chunk's offset on; a compressed
//   wave's blocks times its samples a block), and then refuses it when the
//   file holds less: the sound must lie within the file, and an ADPCM wave
//   (format 2 or 0x11, with the 20 bytes up to its samples a block) may not
//   claim more samples a block than its block holds (2 a byte after a
//   header of 7 or 4 bytes a channel, plus the samples the header holds).
// - It also takes a file whose size field reads as the kind's tag (bytes 4
//   to 8 "WAVE", "AIFF", "FFIA", ...), or one that starts "WAVE", as a file
//   whose chunks start at byte 8, and reads "FORM" files of the kind "8SVX":
//   a sound load refuses those, whose layout the walk does not know.
// Any other file is handed over as it is. For a sound, `sound` is given the
// sound's bytes and format as the library will hold them (an ADPCM wave's
// whole blocks decoded to 16 bits).
bool chunks_can_be_read(FILE* file, int64_t length, bool wave, bool as_sound, SoundShape* sound = nullptr) {
  const char* format_tag = wave ? "fmt " : "COMM";
  const char* sound_tag = wave ? "data" : "SSND";
  bool format_seen = false;
  uint32_t sample_bytes = 0;  // an AIFF's sound, as its last COMM chunk gives it
  SoundShape shape;
  uint32_t format = 0, block = 0, samples_per_block = 0;  // a wave's
  uint8_t chunk[16];
  int64_t size = 0;
  for (int64_t at = 12; at + 8 <= length && read_at(file, at, chunk, 8);
       at += 8 + size + (as_sound && !wave ? size % 2 : 0)) {
    size = wave ? le32(chunk + 4) : be32(chunk + 4);
    if (std::memcmp(chunk, sound_tag, 4) == 0) {
      if (!format_seen || !as_sound) return format_seen;
      if (wave) {
        const bool adpcm = format == 2 || format == 0x11;
        shape.bytes = adpcm ? size / block * samples_per_block * shape.channels * 2 : size;
        if (sound != nullptr) *sound = shape;
        return at + 8 + size <= length;
      }
      shape.bytes = sample_bytes;
      if (sound != nullptr) *sound = shape;
      return read_at(file, at + 8, chunk + 8, 8) && at + 16 + static_cast<int64_t>(be32(chunk + 8)) + sample_bytes <= length;
    }
    if (std::memcmp(chunk, format_tag, 4) != 0 || (wave && format_seen)) continue;
    format_seen = true;
    uint8_t fields[20];
    if (!read_at(file, at + 8, fields, wave ? 16 : 18)) return false;
    const uint32_t channels = wave ? le16(fields + 2) : be16(fields);
    const double rate = wave ? le32(fields + 4) : extended_rate(fields + 8);
    format = le16(fields);
    block = le16(fields + 12);
    const bool compressed_without_block = wave && format != 1 && block == 0;
    if (channels < 1 || channels > 2 || rate < 4000 || rate > 192000 || compressed_without_block) return false;
    if (!wave) sample_bytes = channels * be32(fields + 2) * (be16(fields + 6) / 8);
    const uint32_t bits = wave ? le16(fields + 14) : be16(fields + 6);
    shape.channels = static_cast<int>(channels);
    shape.rate = static_cast<int>(rate);
    shape.format = bits == 8 ? (wave ? AUDIO_U8 : AUDIO_S8) : (wave ? AUDIO_S16LSB : AUDIO_S16MSB);
    if (!as_sound || !wave) continue;
    if (size < 14) return false;
    if (format == 2 || format == 0x11) {
      const uint32_t header = (format == 2 ? 7 : 4) * channels;
      if (size < 20 || !read_at(file, at + 8 + 16, fields + 16, 4) || block < header) return false;
      const uint32_t most = (block - header) * 2 / channels + (format == 2 ? 2 : 1);
      samples_per_block = le16(fields + 18);
      if (samples_per_block > most) return false;
    }
  }
  return false;
}

// The library's VOC reader overruns its buffers or divides by zero on many
// block sequences, among them ones that look well made (a sound block after
// the end block; a mono extended block; a sound block with no samples and a
// continuation after it; a short silence followed by more; a silence after
// a sound of another rate, of the new format or after an extended block,
// which it makes 0 samples long), cuts a rate past 65535 Hz to 16 bits, and
// takes the memory that a block claims past the end of the file. So a sound
// load hands a VOC file ("Creative Voice File", 0x1A) over only in the
// shapes it reads safely. Its blocks (a type, a 24-bit size and the size's
// bytes each) are walked from the header's size (26 bytes at least):
// - every block lies within the file; only zero bytes follow the end block
//   (type 0), and a header cut short at the end of the file also ends it;
// - a sound block holds samples: type 1 (a rate code of 240 at most, that is
//   62500 Hz, and a codec, then samples) or type 9 (a rate of 4000 to 192000
//   Hz, bits, 1 or 2 channels and a codec in 12 bytes, then samples);
// - a continuation (2) holds samples and comes right after a sound block or
//   another continuation;
// - a silence (3: a length of 2 samples or more and a rate code) comes in a
//   file whose sound so far is of type 1 alone, with the rate code of the
//   last one, and is followed by a type 1 block; all silences together are
//   no longer than 65536 samples or the samples of the file's type 1 and 2
//   blocks, whichever is more (a few bytes of silence otherwise make
//   gigabytes of sound);
// - an extended block (8: a rate of 4000 to 192000 Hz, codec 0 and stereo)
//   is followed by a type 1 block;
// - text and repeat blocks (5, 6, 7) are passed over; any other type is
//   refused.
// `sound` is given the bytes of all the samples and silences. The library
// converts them all from one format, which a later block may change (an
// extended block's channels and rate, a type 9 block's rate), so `sound`'s
// format is the one that grows most of all the blocks give: the fewest bits,
// channels and samples a second.
bool voc_can_be_read(FILE* file, int64_t length, SoundShape* sound = nullptr) {
  uint8_t head[22];
  if (!read_at(file, 0, head, sizeof head) || std::memcmp(head, "Creative Voice File\x1a", 20) != 0) return false;
  int64_t at = le16(head + 20);
  if (at < 26 || at > length) return false;
  int previous = -1;
  bool only_type_1 = true;  // every sound so far came in type 1 blocks, without an extended block
  int rate_code = -1;       // of the last type 1 block
  int64_t samples = 0, silence = 0;
  SoundShape shape;
  int64_t bytes = 0;
  bool shaped = false;  // a sound block was met
  bool eight_bits = false;
  int fewest_channels = 2, least_rate = INT_MAX;
  int stereo_rate = 0;  // of the last extended block
  auto note_format = [&](bool eight, int channels, int rate) {
    eight_bits = eight_bits || eight;
    fewest_channels = std::min(fewest_channels, channels);
    least_rate = std::min(least_rate, rate);
    shaped = true;
  };
  for (;;) {
    uint8_t block[16];
    if (at >= length) break;
    if (!read_at(file, at, block, 1)) return false;
    const int type = block[0];
    if (type == 0) {
      for (int64_t rest = at + 1; rest < length;) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(length - rest, sizeof block));
        if (!read_at(file, rest, block, n)) return false;
        for (size_t i = 0; i < n; ++i)
          if (block[i] != 0) return false;
        rest += static_cast<int64_t>(n);
      }
      break;
    }
    if (at + 4 > length) break;
    if (!read_at(file, at, block, 4)) return false;
    const int64_t size = le16(block + 1) | static_cast<int64_t>(block[3]) << 16;
    if (at + 4 + size > length) return false;
    if (!read_at(file, at + 4, block, static_cast<size_t>(std::min<int64_t>(size, 12)))) return false;
    if ((previous == 8 && type != 1) || (previous == 3 && type != 1)) return false;
    switch (type) {
      case 1:
        if (size < 3 || block[0] > 240) return false;
        only_type_1 = only_type_1 && previous != 8;
        rate_code = block[0];
        samples += size - 2;
        bytes += size - 2;
        note_format(true, previous == 8 ? 2 : 1, previous == 8 ? stereo_rate : 1000000 / (256 - rate_code));
        break;
      case 2:
        if (size == 0 || (previous != 1 && previous != 2 && previous != 9)) return false;
        samples += size;
        bytes += size;
        break;
      case 3:
        if (!only_type_1 || size != 3 || le16(block) == 0 || block[2] != rate_code) return false;
        silence += le16(block) + 1;
        bytes += le16(block) + 1;
        break;
      case 5:
      case 6:
      case 7:
        break;
      case 8: {
        if (size != 4 || block[2] != 0 || block[3] != 1) return false;
        const double rate = 256000000.0 / (65536 - le16(block)) / 2;
        if (rate < 4000 || rate > 192000) return false;
        stereo_rate = static_cast<int>(rate);
        break;
      }
      case 9: {
        if (size < 13) return false;
        const uint32_t rate = le32(block);
        if (rate < 4000 || rate > 192000 || block[5] < 1 || block[5] > 2) return false;
        only_type_1 = false;
        bytes += size - 12;
        note_format(block[4] != 16, block[5], static_cast<int>(rate));
        break;
      }
      default:
        return false;
    }
    previous = type;
    at += 4 + size;
  }
  if (shaped) {
    shape.bytes = bytes;
    shape.format = eight_bits ? AUDIO_U8 : AUDIO_S16LSB;
    shape.channels = fewest_channels;
    shape.rate = least_rate;
  }
  if (sound != nullptr) *sound = shape;
  return previous != 8 && silence <= std::max<int64_t>(65536, samples);
}

// The library converts a Vorbis stream's rate to the device's with a list of
// steps that a rate far from it overruns (measured: every rate up to 80 Hz,
// and from 2^30 Hz up, crashed the sound load and the music once it played;
// 50 Hz made 4 MB of 4 KB). The library's Ogg reader passes over bytes that
// are no page, pages whose checksum is wrong and links of other streams, and
// music plays every chained link. So an Ogg file is read here the way the
// library reads it, by the same Vorbis file reader, and handed over only
// when every link it finds has a rate of 4000 to 192000 Hz; one that reader
// cannot open is handed over as it is (the library refuses it as well). A
// sound is loaded whole: the library takes memory for all the samples the
// stream's last page claims, then decodes what it can into it (measured: a
// 3.9 KB file whose stray last page claimed 10^8 samples took 1.6 GB; from
// 2^28 samples on, the rate conversion overran the heap; what it could not
// decode it played as the memory held it). So a sound is decoded here once
// and handed over only when it holds every sample it claims; `sound` is then
// given the claim's bytes (16-bit samples) in the first link's format.
size_t ogg_read(void* out, size_t size, size_t count, void* file) {
  return std::fread(out, size, count, static_cast<FILE*>(file));
}
int ogg_seek(void* file, ogg_int64_t offset, int whence) {
  return fseeko(static_cast<FILE*>(file), static_cast<off_t>(offset), whence);
}
long ogg_tell(void* file) { return static_cast<long>(ftello(static_cast<FILE*>(file))); }

bool vorbis_can_be_read(FILE* file, bool as_sound, SoundShape* sound = nullptr) {
  std::rewind(file);
  OggVorbis_File vorbis;
  const ov_callbacks callbacks = {ogg_read, ogg_seek, nullptr, ogg_tell};  // the file stays open
  if (ov_open_callbacks(file, &vorbis, nullptr, 0, callbacks) != 0) return true;
  bool fits = true;
  for (long link = 0; link < ov_streams(&vorbis); ++link) {
    const vorbis_info* info = ov_info(&vorbis, static_cast<int>(link));
    if (info == nullptr || info->rate < 4000 || info->rate > 192000) fits = false;
  }
  if (fits && as_sound) {
    const ogg_int64_t claimed = ov_pcm_total(&vorbis, -1);
    ogg_int64_t decoded = 0;
    char pcm[4096];
    int link = 0;
    for (long got; decoded < claimed && (got = ov_read(&vorbis, pcm, sizeof pcm, 0, 2, 1, &link)) != 0;) {
      if (got == OV_HOLE) continue;
      const vorbis_info* info = ov_info(&vorbis, link);
      if (got < 0 || info == nullptr || info->channels < 1) break;
      decoded += got / (2 * info->channels);
    }
    fits = claimed >= 0 && decoded >= claimed;
    const vorbis_info* first = ov_info(&vorbis, 0);
    if (fits && sound != nullptr && first != nullptr) {
      sound->format = AUDIO_S16SYS;
      sound->channels = first->channels;
      sound->rate = static_cast<int>(first->rate);
      sound->bytes = claimed * first->channels * 2;
    }
  }
  ov_clear(&vorbis);
  return fits;
}

// Whether the library may be handed the open `file` to read as a sound
// (`as_sound`) or as music (`ogg_by_name`: music that the library reads as
// Ogg whatever its first bytes); the file is left at its start.
bool header_can_be_read(FILE* file, bool as_sound, bool ogg_by_name = false) {
  struct stat info;
  uint8_t head[12];
  bool playable = true;
  SoundShape sound;
  SoundShape* shape = as_sound ? &sound : nullptr;
  if (fstat(fileno(file), &info) == 0 && read_at(file, 0, head, sizeof head)) {
    auto at = [&head](int offset, const char* tag) { return std::memcmp(head + offset, tag, 4) == 0; };
    const bool riff = at(0, "RIFF");
    const bool form = at(0, "FORM");
    const bool wave = riff && at(8, "WAVE");
    const bool aiff = form && (at(8, "AIFF") || at(8, "AIFC"));
    if (wave || aiff) playable = chunks_can_be_read(file, info.st_size, wave, as_sound, shape);
    if (at(0, "OggS") || ogg_by_name) playable = playable && vorbis_can_be_read(file, as_sound, shape);
    if (as_sound) {
      const bool tag_for_size = at(4, "WAVE") || at(4, "AIFF") || at(4, "AIFC") || at(4, "8SVX") ||
                                at(4, "FFIA") || at(4, "CFIA") || at(4, "XVS8");
      if (((riff || form) && (tag_for_size || (!wave && !aiff))) || at(0, "WAVE")) playable = false;
      if (at(0, "Crea")) playable = voc_can_be_read(file, info.st_size, shape);
      // The sound reader writes past its buffer when a FLAC file holds more
      // samples than its stream information says, which only decoding all
      // of it could tell: sounds are never read from FLAC files (music
      // streams them).
      if (at(0, "fLaC")) playable = false;
      // A sound too long for the library's conversion buffer.
      if (playable && !conversion_fits(sound)) playable = false;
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
  if (file != nullptr && !header_can_be_read(file, true)) {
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
  // Only a wave, an Ogg file or an unknown kind (told by the content) reaches
  // the library's wave, AIFF and Vorbis readers.
  const bool guarded = type == MUS_WAV || type == MUS_OGG || type == MUS_NONE;
  if (file != nullptr && guarded && !header_can_be_read(file, false, type == MUS_OGG)) {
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
