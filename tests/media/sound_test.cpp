// Sound effects and music through the real SDL_mixer on SDL's "dummy" audio
// driver, and on the "disk" driver where the mixed samples are checked.
#include "media/sound.h"

#include <SDL/SDL.h>
#include <SDL/SDL_mixer.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "address_space.h"
#include "child_checks.h"
#include "launcher.h"
#include "printed_by.h"
#include "runtime/watched_fifos.h"
#include "support/scratch_dir.h"

namespace {

// A 44100 Hz stereo 16-bit WAV file of `frames` frames, every sample `value`.
void write_wav(const std::string& path, int frames, int16_t value) {
  std::vector<uint8_t> bytes;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto u16 = [&](uint32_t v) {
    bytes.push_back(static_cast<uint8_t>(v));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto tag = [&](const char* t) { bytes.insert(bytes.end(), t, t + 4); };
  const uint32_t data_bytes = static_cast<uint32_t>(frames) * 4;
  tag("RIFF");
  u32(36 + data_bytes);
  tag("WAVE");
  tag("fmt ");
  u32(16);
  u16(1);  // PCM
  u16(2);
  u32(44100);
  u32(44100 * 4);
  u16(4);
  u16(16);
  tag("data");
  u32(data_bytes);
  for (int i = 0; i < frames * 2; ++i) u16(static_cast<uint16_t>(value));
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }

  // Opens the device with the given driver and makes the slots.
  int open_audio() {
    theSoundSystem = new SoundSystem;
    theSoundSlots = new SoundSlot[kSoundSlotCount];
    return theSoundSystem->open();
  }

  void TearDown() override {
    free_music();
    delete[] theSoundSlots;
    theSoundSlots = nullptr;
    if (theSoundSystem != nullptr) theSoundSystem->close();
    delete theSoundSystem;
    theSoundSystem = nullptr;
  }

  // A one-second sound loaded into `slot`.
  void load_long_sound(int slot) {
    BasicString file(wav_path.c_str());
    load_sound(file, slot, 0);
    ASSERT_NE(theSoundSlots[slot].chunk, nullptr);
  }

  ScratchDir dir;
  std::string wav_path = dir.path() + "/beep.wav";
  void make_wav() { write_wav(wav_path, 44100, 1000); }
};

TEST_F(SoundTest, OpensTheDeviceWithTheFixedParameters) {
  ASSERT_EQ(open_audio(), 0);
  int rate = 0;
  Uint16 format = 0;
  int channels = 0;
  ASSERT_EQ(Mix_QuerySpec(&rate, &format, &channels), 1);
  EXPECT_EQ(rate, 44100);
  EXPECT_EQ(format, AUDIO_S16LSB);
  EXPECT_EQ(channels, 2);
  EXPECT_EQ(Mix_Volume(-1, -1), 128);
  EXPECT_EQ(Mix_VolumeMusic(-1), 64);
}

// Run in a fresh process: the device fails to open at start-up, before any
// earlier test of this program opened and closed it.
TEST_F(SoundTest, WithoutAudioDeviceOpenFailsAndEverythingStaysQuiet) {
  GTEST_FLAG_SET(death_test_style, fresh_child_death_test_style());
  make_wav();
  auto scenario = [this] {
    // The child ends with exit(), which skips the fixture's destructor.
    auto leave = [this](int code) {
      std::error_code ignored;
      std::filesystem::remove_all(dir.path(), ignored);
      std::fprintf(stderr, "scenario ended with %d\n", code);
      exit(code);
    };
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    if (open_audio() != -1) leave(1);
    BasicString file(wav_path.c_str());
    load_sound(file, 1, 0);
    if (theSoundSlots[1].chunk != nullptr) leave(2);
    if (play_sound(1, 0, 1) != -1) leave(3);
    if (sound_is_playing(0) != 0) leave(4);
    stop_all_sounds();
    play_music(file);
    if (theMusic != nullptr) leave(5);
    set_music_volume(1);
    free_music();
    delete[] theSoundSlots;
    theSoundSlots = nullptr;
    theSoundSystem->close();
    leave(0);
  };
  EXPECT_EXIT(scenario(), testing::ExitedWithCode(0), "scenario ended with 0");
}

TEST_F(SoundTest, PlaysStopsAndReportsByHandle) {
  ASSERT_EQ(open_audio(), 0);
  make_wav();
  load_long_sound(3);
  const Number handle = play_sound(3, 0, 0.5);
  ASSERT_GE(handle, 768);
  ASSERT_LT(handle, 768 + 256);
  EXPECT_EQ(theSoundSlots[3].chunk->volume, 64);
  EXPECT_EQ(sound_is_playing(handle), 1);
  EXPECT_EQ(sound_is_playing(-1), 0);
  // A second play takes the next free channel.
  const Number second = play_sound(3, 0, 1);
  EXPECT_NE(static_cast<int>(second) & 0xFF, static_cast<int>(handle) & 0xFF);
  // The mixer has 8 channels: with all of them busy nothing more plays.
  for (int i = 2; i < 8; ++i) EXPECT_GE(play_sound(3, 0, 1), 0) << i;
  EXPECT_EQ(play_sound(3, 0, 1), -1);
  stop_all_sounds();
  EXPECT_EQ(sound_is_playing(handle), 0);
  EXPECT_EQ(sound_is_playing(second), 0);
}

TEST_F(SoundTest, VolumeIsLimitedToFullAndSilent) {
  ASSERT_EQ(open_audio(), 0);
  make_wav();
  load_long_sound(0);
  struct Case {
    Number volume;
    int chunk_volume;
  } cases[] = {{2, 128}, {1, 128}, {0.5, 64}, {0.333, 42}, {0, 0}, {-1, 0}};
  for (const Case& c : cases) {
    EXPECT_GE(play_sound(0, 0, c.volume), 0) << c.volume;
    EXPECT_EQ(theSoundSlots[0].chunk->volume, c.chunk_volume) << c.volume;
  }
  stop_all_sounds();
}

TEST_F(SoundTest, HandleNamesTheSlotThatPlays) {
  ASSERT_EQ(open_audio(), 0);
  make_wav();
  load_long_sound(127);
  load_long_sound(3);
  struct Case {
    Number slot;
    int slot_in_handle;  // -1: nothing plays
  } cases[] = {{200, 127}, {127, 127}, {3.7, 3}, {3, 3}, {5, -1}, {-1, -1}, {-300, -1}};
  for (const Case& c : cases) {
    const Number handle = play_sound(c.slot, 0, 1);
    if (c.slot_in_handle < 0) {
      EXPECT_EQ(handle, -1) << c.slot;
    } else {
      ASSERT_GE(handle, 0) << c.slot;
      EXPECT_EQ(static_cast<int>(handle) / 256, c.slot_in_handle) << c.slot;
      EXPECT_EQ(handle, static_cast<int>(handle)) << c.slot;
    }
  }
  stop_all_sounds();
}

TEST_F(SoundTest, UnreadableSoundLeavesTheSlotEmpty) {
  ASSERT_EQ(open_audio(), 0);
  make_wav();
  load_long_sound(4);
  BasicString missing((dir.path() + "/missing.wav").c_str());
  load_sound(missing, 4, 0);
  EXPECT_EQ(theSoundSlots[4].chunk, nullptr);
  EXPECT_EQ(play_sound(4, 0, 1), -1);
  // A file that is not a sound at all.
  std::ofstream(dir.path() + "/junk.wav") << "not a sound";
  BasicString junk((dir.path() + "/junk.wav").c_str());
  load_sound(junk, 4, 0);
  EXPECT_EQ(theSoundSlots[4].chunk, nullptr);
  // Negative slots are refused; nothing is written anywhere.
  BasicString file(wav_path.c_str());
  load_sound(file, -1, 0);
  for (int i = 0; i < kSoundSlotCount; ++i) EXPECT_EQ(theSoundSlots[i].chunk, nullptr) << i;
}

TEST_F(SoundTest, MusicLoadsPlaysChangesVolumeAndFrees) {
  ASSERT_EQ(open_audio(), 0);
  make_wav();
  BasicString file(wav_path.c_str());
  play_music(file);
  ASSERT_NE(theMusic, nullptr);
  EXPECT_EQ(Mix_PlayingMusic(), 1);
  EXPECT_EQ(Mix_VolumeMusic(-1), 128);
  set_music_volume(0.25);
  EXPECT_EQ(Mix_VolumeMusic(-1), 32);
  // Playing again replaces the music.
  play_music(file);
  EXPECT_NE(theMusic, nullptr);
  free_music();
  EXPECT_EQ(theMusic, nullptr);
  EXPECT_EQ(Mix_PlayingMusic(), 0);
  free_music();  // a second free does nothing
}

TEST_F(SoundTest, MissingMusicPrintsTheReasonAndSetsFullVolume) {
  ASSERT_EQ(open_audio(), 0);
  set_music_volume(0.1);
  BasicString file((dir.path() + "/missing.ogg").c_str());
  testing::internal::CaptureStdout();
  play_music(file);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(theMusic, nullptr);
  ASSERT_EQ(out.rfind("PLAYMUSIC:\n", 0), 0u) << out;
  EXPECT_GT(out.size(), std::string("PLAYMUSIC:\n\n").size()) << "SDL's reason is printed";
  EXPECT_EQ(out.back(), '\n');
  EXPECT_EQ(Mix_VolumeMusic(-1), 128);
}

// What play_music prints for a name it cannot open.
std::string cannot_open_music(const std::string& name) { return "PLAYMUSIC:\nCouldn't open '" + name + "'\n"; }

// Milliseconds that `action` took.
template <typename Action>
int64_t milliseconds_of(Action action) {
  const auto start = std::chrono::steady_clock::now();
  action();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// A sound or music named as a FIFO (exact name and in other letter case), a
// device or a folder is a file that cannot be opened: the slot is emptied and
// the music fails as for a missing file, at once, and no FIFO is opened
// (its watch would count the open that waits for a writer and let it go).
// Regular files beside them still load through both.
TEST_F(SoundTest, SoundsAndMusicThatAreNoRegularFilesAreRefusedAtOnceAsMissingOnes) {
  ASSERT_EQ(open_audio(), 0);
  make_wav();
  const WatchedFifos fifos({dir.file("fifo.wav"), dir.file("pipe.ogg")});
  ASSERT_TRUE(fifos.made());
  std::filesystem::create_directory(dir.file("folder.wav"));
  std::filesystem::create_directory(dir.file("folder.ogg"));
  // Missing files print what the refused names print.
  EXPECT_EQ(printed_by([&] {
              BasicString file(dir.file("missing.ogg").c_str());
              play_music(file);
            }),
            cannot_open_music(dir.file("missing.ogg")));

  BasicString music(wav_path.c_str());
  for (const std::string& name : {dir.file("fifo.wav"), dir.file("FIFO.wav"), dir.file("pipe.ogg"),
                                  dir.file("Pipe.OGG"), std::string("/dev/zero"), std::string("/dev/ZERO"),
                                  dir.file("folder.wav"), dir.file("FOLDER.WAV"), dir.file("folder.ogg")}) {
    SCOPED_TRACE(name);
    load_long_sound(5);
    play_music(music);
    ASSERT_NE(theMusic, nullptr);
    set_music_volume(0.1);

    BasicString sound(name.c_str());
    std::string printed;
    const int64_t sound_ms = milliseconds_of([&] { printed = printed_by([&] { load_sound(sound, 5, 0); }); });
    EXPECT_EQ(theSoundSlots[5].chunk, nullptr) << printed;
    EXPECT_LT(sound_ms, 1000);

    BasicString file(name.c_str());
    const int64_t music_ms = milliseconds_of([&] { printed = printed_by([&] { play_music(file); }); });
    EXPECT_EQ(theMusic, nullptr);
    EXPECT_EQ(printed, cannot_open_music(name));
    EXPECT_EQ(Mix_VolumeMusic(-1), 128);
    EXPECT_LT(music_ms, 1000);
    EXPECT_EQ(fifos.opened(), 0) << "a FIFO was opened";
  }

  load_long_sound(6);
  play_music(music);
  ASSERT_NE(theMusic, nullptr);
  EXPECT_EQ(Mix_PlayingMusic(), 1);
  EXPECT_EQ(fifos.opened(), 0);
}

// Open descriptors of this process.
int open_descriptors() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

// Loads that fail on what the file holds (empty or not a sound at all, of a
// kind told by the name or by the content) give back everything they opened:
// 2,000 failed music and 2,000 failed sound loads leave the count of open
// descriptors as it was, and a sound and music load after them still works.
TEST_F(SoundTest, FailedLoadsGiveBackTheFilesTheyOpened) {
  ASSERT_EQ(open_audio(), 0);
  make_wav();
  std::vector<std::string> names;
  for (const char* name : {"empty.wav", "empty.ogg", "empty"}) {
    names.push_back(dir.file(name));
    std::ofstream(names.back()).close();
  }
  for (const char* name : {"junk.wav", "junk.ogg", "junk"}) {
    names.push_back(dir.file(name));
    std::ofstream(names.back()) << "not a sound";
  }
  const int before = open_descriptors();
  int failed_music = 0;
  int failed_sounds = 0;
  printed_by([&] {
    for (int round = 0; round < 2000; ++round) {
      BasicString file(names[static_cast<size_t>(round) % names.size()].c_str());
      play_music(file);
      if (theMusic == nullptr) ++failed_music;
      load_sound(file, 7, 0);
      if (theSoundSlots[7].chunk == nullptr) ++failed_sounds;
    }
  });
  EXPECT_EQ(failed_music, 2000);
  EXPECT_EQ(failed_sounds, 2000);
  EXPECT_EQ(open_descriptors(), before);

  load_long_sound(7);
  BasicString music(wav_path.c_str());
  play_music(music);
  ASSERT_NE(theMusic, nullptr);
  EXPECT_EQ(open_descriptors(), before + 1) << "the music keeps its file while it plays";
  free_music();
  EXPECT_EQ(open_descriptors(), before);
}

// Bytes of a RIFF or AIFF file, built chunk by chunk.
struct Bytes {
  std::string text;
  bool big_endian = false;

  Bytes& tag(const char* t) {
    text.append(t, 4);
    return *this;
  }
  Bytes& u16(uint32_t v) {
    for (int i = 0; i < 2; ++i) text.push_back(static_cast<char>(v >> (big_endian ? 8 - 8 * i : 8 * i)));
    return *this;
  }
  Bytes& u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) text.push_back(static_cast<char>(v >> (big_endian ? 24 - 8 * i : 8 * i)));
    return *this;
  }
  Bytes& raw(const std::string& bytes) {
    text += bytes;
    return *this;
  }
};

// A wave "fmt " chunk of `size` bytes (16 fields; fewer when smaller).
std::string wave_format(uint32_t channels, uint32_t rate, uint32_t bits = 16, uint32_t format = 1,
                        uint32_t size = 16, uint32_t block = 0xFFFF) {
  if (block == 0xFFFF) block = channels * bits / 8;
  Bytes fields;
  fields.u16(format).u16(channels).u32(rate).u32(rate * block).u16(block).u16(bits);
  return Bytes().tag("fmt ").u32(size).raw(fields.text.substr(0, size < 16 ? size : 16)).text;
}
// A wave "data" chunk of `frames` stereo 16-bit frames.
std::string wave_data(uint32_t frames, uint32_t size) {
  return Bytes().tag("data").u32(size).raw(std::string(frames * 4, '\x10')).text;
}
std::string wave_data(uint32_t frames = 100) { return wave_data(frames, frames * 4); }
// A RIFF wave of the chunks, its size field right for them unless given.
std::string wave(const std::string& chunks, int64_t riff_size = -1) {
  const uint32_t size = riff_size < 0 ? static_cast<uint32_t>(4 + chunks.size()) : static_cast<uint32_t>(riff_size);
  return Bytes().tag("RIFF").u32(size).tag("WAVE").raw(chunks).text;
}
// An AIFF "COMM" chunk: the rate as an 80-bit extended float (whole rates).
std::string aiff_format(uint32_t channels, uint32_t rate, uint32_t frames = 100, uint32_t size = 18, uint32_t bits = 16) {
  Bytes b;
  b.big_endian = true;
  b.tag("COMM").u32(size).u16(channels).u32(frames).u16(bits);
  int exponent = 0;
  while (rate >> exponent > 1) ++exponent;
  const uint64_t mantissa = rate == 0 ? 0 : static_cast<uint64_t>(rate) << (63 - exponent);
  b.u16(rate == 0 ? 0 : 16383 + exponent).u32(static_cast<uint32_t>(mantissa >> 32)).u32(static_cast<uint32_t>(mantissa));
  return b.text;
}
std::string aiff_sound(uint32_t bytes = 400, int64_t size = -1) {
  Bytes b;
  b.big_endian = true;
  b.tag("SSND").u32(size < 0 ? 8 + bytes : static_cast<uint32_t>(size)).u32(0).u32(0);
  return b.raw(std::string(bytes, '\0')).text;
}
std::string aiff(const std::string& chunks, const char* kind = "AIFF") {
  Bytes b;
  b.big_endian = true;
  return b.tag("FORM").u32(static_cast<uint32_t>(4 + chunks.size())).tag(kind).raw(chunks).text;
}
std::string odd_chunk() { return Bytes().tag("LIST").u32(3).raw("abc").text; }

// A VOC file of the blocks: the 26-byte header, then the blocks as given.
std::string voc(const std::string& blocks) {
  return Bytes().raw(std::string("Creative Voice File\x1a", 20)).u16(26).u16(0x010A).u16(0x1129).raw(blocks).text;
}
// A VOC block of `type` with the payload, its 24-bit size right for it
// unless given.
std::string voc_block(int type, const std::string& payload, int64_t size = -1) {
  const uint32_t n = size < 0 ? static_cast<uint32_t>(payload.size()) : static_cast<uint32_t>(size);
  Bytes b;
  b.text.push_back(static_cast<char>(type));
  b.u16(n & 0xFFFF).text.push_back(static_cast<char>(n >> 16));
  return b.raw(payload).text;
}
// A block of 8-bit mono samples at 11111 Hz.
std::string voc_sound(uint32_t samples = 1000, int64_t size = -1) {
  return voc_block(1, std::string("\xA6\x00", 2) + std::string(samples, '\x80'), size);
}
// A silence of `samples` at 11111 Hz.
std::string voc_silence(uint32_t samples) { return voc_block(3, Bytes().u16(samples - 1).text + "\xA6"); }
// A new-format sound block: rate, bits, channels, codec, then the samples.
std::string voc_new_sound(uint32_t rate, uint32_t bits, uint32_t channels, uint32_t codec, uint32_t bytes) {
  Bytes fields;
  fields.u32(rate).text.push_back(static_cast<char>(bits));
  fields.text.push_back(static_cast<char>(channels));
  return voc_block(9, fields.u16(codec).u32(0).raw(std::string(bytes, '\x10')).text);
}
// An extended block giving `rate` with one channel or two.
std::string voc_extended(uint32_t rate, uint32_t channels) {
  Bytes b;
  b.u16(65536 - 256000000 / (channels * rate)).text.push_back('\0');
  b.text.push_back(static_cast<char>(channels - 1));
  return voc_block(8, b.text);
}
const std::string voc_end(1, '\0');

// A FLAC stream of `frames` frames of 4096 silent stereo 16-bit samples at
// 44100 Hz whose stream information says it holds `samples` samples.
std::string flac(uint64_t samples, int frames) {
  auto crc8 = [](const std::string& b) {
    uint32_t c = 0;
    for (unsigned char x : b) {
      c ^= x;
      for (int i = 0; i < 8; ++i) c = (c & 0x80) != 0 ? ((c << 1) ^ 0x07) & 0xFF : (c << 1) & 0xFF;
    }
    return static_cast<char>(c);
  };
  auto crc16 = [](const std::string& b) {
    uint32_t c = 0;
    for (unsigned char x : b) {
      c ^= static_cast<uint32_t>(x) << 8;
      for (int i = 0; i < 8; ++i) c = (c & 0x8000) != 0 ? ((c << 1) ^ 0x8005) & 0xFFFF : (c << 1) & 0xFFFF;
    }
    return c;
  };
  Bytes info;
  info.big_endian = true;
  const uint64_t fields = uint64_t(44100) << 44 | uint64_t(1) << 41 | uint64_t(15) << 36 | samples;
  info.u16(4096).u16(4096).raw(std::string(6, '\0')).u32(uint32_t(fields >> 32)).u32(uint32_t(fields));
  info.raw(std::string(16, '\0'));
  std::string out = "fLaC" + std::string("\x80\x00\x00", 3) + static_cast<char>(info.text.size()) + info.text;
  for (int n = 0; n < frames; ++n) {
    std::string frame("\xFF\xF8\xC9\x18", 4);
    frame.push_back(static_cast<char>(n));
    frame.push_back(crc8(frame));
    frame += std::string(6, '\0');  // two constant subframes of 0
    const uint32_t crc = crc16(frame);
    frame.push_back(static_cast<char>(crc >> 8));
    frame.push_back(static_cast<char>(crc));
    out += frame;
  }
  return out;
}
// An Ogg page's checksum: CRC-32 (polynomial 0x04C11DB7, first bit highest)
// of the page with its checksum field as zeros.
void set_ogg_checksum(std::string& ogg, size_t page, size_t bytes) {
  ogg.replace(page + 22, 4, 4, '\0');
  uint32_t crc = 0;
  for (size_t i = page; i < page + bytes; ++i) {
    crc ^= static_cast<uint32_t>(static_cast<unsigned char>(ogg[i])) << 24;
    for (int b = 0; b < 8; ++b) crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  for (int i = 0; i < 4; ++i) ogg[page + 22 + i] = static_cast<char>(crc >> (8 * i));
}
// Each page of `ogg` with the stream's serial number set to `serial`.
std::string ogg_with_serial(std::string ogg, uint32_t serial) {
  for (size_t at = 0; at + 27 <= ogg.size();) {
    const size_t segments = static_cast<unsigned char>(ogg[at + 26]);
    size_t bytes = 27 + segments;
    for (size_t i = 0; i < segments && at + 27 + i < ogg.size(); ++i) bytes += static_cast<unsigned char>(ogg[at + 27 + i]);
    if (at + bytes > ogg.size()) break;
    for (int i = 0; i < 4; ++i) ogg[at + 14 + i] = static_cast<char>(serial >> (8 * i));
    set_ogg_checksum(ogg, at, bytes);
    at += bytes;
  }
  return ogg;
}
// One Ogg page, the first of stream `serial`, holding `packet` whole.
std::string ogg_first_page(uint32_t serial, const std::string& packet) {
  std::string page("OggS\0\x02", 6);
  page += std::string(8, '\0') + Bytes().u32(serial).u32(0).u32(0).text;
  std::string lacing;
  size_t left = packet.size();
  for (; left >= 255; left -= 255) lacing.push_back('\xFF');
  lacing.push_back(static_cast<char>(left));
  page += static_cast<char>(lacing.size()) + lacing + packet;
  set_ogg_checksum(page, 0, page.size());
  return page;
}
// The fixture "tone.ogg" (0.1 s of a mono 44100 Hz tone, made with the
// Vorbis encoder) with the rate of its identification header set to `rate`,
// its first page's checksum made right again.
std::string tone_ogg(uint32_t rate = 44100) {
  std::ifstream in(std::string(TEST_DATA_DIR) + "/tone.ogg", std::ios::binary);
  std::string ogg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t header = ogg.find(std::string("\x01vorbis", 7));
  if (ogg.size() < 28 || header == std::string::npos) return ogg;
  for (int i = 0; i < 4; ++i) ogg[header + 12 + i] = static_cast<char>(rate >> (8 * i));
  size_t page = 27 + static_cast<unsigned char>(ogg[26]);
  for (int i = 0; i < static_cast<unsigned char>(ogg[26]); ++i) page += static_cast<unsigned char>(ogg[27 + i]);
  set_ogg_checksum(ogg, 0, page);
  return ogg;
}
// "tone.ogg" at `rate` followed by a stray page of its stream (a copy of its
// last one, numbered 99) whose granule position claims `samples`.
std::string ogg_with_a_page_claiming(uint32_t rate, uint64_t samples) {
  std::string ogg = tone_ogg(rate);
  size_t last = 0;
  for (size_t at = 0; at + 27 <= ogg.size();) {
    size_t bytes = 27 + static_cast<unsigned char>(ogg[at + 26]);
    for (size_t i = 0; i < static_cast<unsigned char>(ogg[at + 26]) && at + 27 + i < ogg.size(); ++i) {
      bytes += static_cast<unsigned char>(ogg[at + 27 + i]);
    }
    if (at + bytes > ogg.size()) break;
    last = at;
    at += bytes;
  }
  std::string page = ogg.substr(last);
  page[5] = '\0';  // not the end of the stream
  for (int i = 0; i < 8; ++i) page[6 + size_t(i)] = static_cast<char>(samples >> (8 * i));
  for (int i = 0; i < 4; ++i) page[18 + size_t(i)] = static_cast<char>(i == 0 ? 99 : 0);
  set_ogg_checksum(page, 0, page.size());
  return ogg + page;
}
// A wave "fmt " chunk of an ADPCM `format` (2 or 0x11) whose blocks of
// `block` bytes claim `samples` samples each, with its extension.
std::string adpcm_format(uint32_t format, uint32_t channels, uint32_t block, uint32_t samples, uint32_t rate = 22050) {
  Bytes fields;
  fields.u16(format).u16(channels).u32(rate).u32(rate / 2).u16(block).u16(4);
  if (format == 2) {
    fields.u16(32).u16(samples).u16(7);
    const int coefficients[14] = {256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232};
    for (int c : coefficients) fields.u16(static_cast<uint32_t>(c) & 0xFFFF);
  } else {
    fields.u16(2).u16(samples);
  }
  return Bytes().tag("fmt ").u32(static_cast<uint32_t>(fields.text.size())).raw(fields.text).text;
}
// An AIFF whose first chunk has an odd size: the sound reader skips the pad
// byte after it and so finds a chunk of 4096 bytes where the walk without
// it finds another one, then a format and a sound; past that chunk lie a
// format of 50 Hz and a sound.
std::string aiff_read_two_ways() {
  Bytes odd;
  odd.big_endian = true;
  odd.tag("ANNO").u32(1).raw("x").tag("ZABC").u32(16).raw(std::string(16, '\0'));
  std::string body = odd.text + aiff_format(1, 44100, 10) + aiff_sound(20);
  body += std::string(4126 - 12 - body.size(), '\0');
  return aiff(body + aiff_format(1, 50, 1000) + aiff_sound(2000));
}

// Bytes without any kind's marks.
std::string garbage() {
  std::string bytes;
  for (int i = 0; i < 300; ++i) bytes.push_back(static_cast<char>(i * 37 + 11));
  return bytes;
}

struct SoundFile {
  const char* name;
  std::string bytes;
  // The library's MP3 and MIDI readers take any bytes as music (which then
  // plays silence): those load as music and are freed again.
  bool loads_as_music = false;
  bool loads_as_sound = false;
};

// Wave, AIFF, VOC, Ogg, FLAC and 8SVX files that hung, crashed or took
// gigabytes in the library's readers, beside truncated, empty and garbage
// files of every kind.
std::vector<SoundFile> hostile_sound_files() {
  const uint32_t all = 0xFFFFFFFF;
  return {
      {"no-data.wav", wave(wave_format(2, 44100))},
      {"no-data", wave(wave_format(2, 44100))},
      {"no-format.wav", wave(wave_data())},
      {"no-format", wave(wave_data())},
      {"data-before-format.wav", wave(wave_data() + wave_format(2, 44100))},
      {"other-chunks-only.wav", wave(Bytes().tag("junk").u32(4).raw("abcd").text)},
      {"header-only.wav", wave("")},
      {"format-past-the-end.wav", wave(Bytes().tag("fmt ").u32(1000).u16(1).u16(2).text)},
      {"format-of-all-sizes.wav", wave(Bytes().tag("fmt ").u32(all).raw(wave_format(2, 44100).substr(8)).text + wave_data())},
      {"format-of-zero-bytes.wav", wave(Bytes().tag("fmt ").u32(0).text + wave_data())},
      {"chunk-of-all-sizes.wav", wave(Bytes().tag("LIST").u32(all).text + wave_format(2, 44100) + wave_data())},
      {"chunk-of-all-sizes-before-data.wav", wave(wave_format(2, 44100) + Bytes().tag("LIST").u32(all).text + wave_data())},
      {"odd-chunk-then-padding.wav", wave(odd_chunk() + std::string(1, '\0') + wave_format(2, 44100) + wave_data())},
      {"data-of-all-sizes.wav", wave(wave_format(2, 44100) + wave_data(10, all))},
      // Music streams what these hold; a sound would take all they claim.
      {"data-of-100-MB.wav", wave(wave_format(2, 44100) + wave_data(10, 100000000)), true},
      {"no-channels.wav", wave(wave_format(0, 44100) + wave_data())},
      {"no-channels", wave(wave_format(0, 44100) + wave_data())},
      {"rate-zero.wav", wave(wave_format(2, 0) + wave_data())},
      {"rate-one.wav", wave(wave_format(2, 1) + wave_data())},
      {"rate-100.wav", wave(wave_format(2, 100, 8) + wave_data())},
      {"rate-2G.wav", wave(wave_format(2, 0x80000000u) + wave_data())},
      {"rate-100M.wav", wave(wave_format(2, 100000000) + wave_data())},
      {"sixteen-channels.wav", wave(wave_format(16, 1000, 8) + wave_data())},
      {"adpcm-without-block.wav", wave(wave_format(1, 8000, 4, 0x11, 20, 0) + Bytes().u16(2).u16(505).text + wave_data())},
      {"riff-4.wav", "RIFF"},
      {"riff-8.wav", Bytes().tag("RIFF").u32(4).text},
      {"riff-12.wav", Bytes().tag("RIFF").u32(4).tag("WAVE").text},
      {"riff-16.wav", Bytes().tag("RIFF").u32(100).tag("WAVE").tag("fmt ").text},
      {"no-sound.aiff", aiff(aiff_format(2, 44100))},
      {"no-sound-aifc", aiff(aiff_format(2, 44100), "AIFC")},
      {"no-common.aiff", aiff(aiff_sound())},
      {"common-of-all-sizes.aiff", aiff(aiff_format(2, 44100, 100, all) + aiff_sound())},
      {"frames-of-all-sizes.aiff", aiff(aiff_format(2, 44100, 0x3FFFFFFF) + aiff_sound()), true},
      {"frames-past-the-end.aiff", aiff(aiff_format(2, 44100, 101) + aiff_sound()), true},
      {"second-common-of-100-hz.aiff", aiff(aiff_format(2, 44100) + aiff_format(1, 100) + aiff_sound())},
      {"second-common-without-channels.aiff", aiff(aiff_format(2, 44100) + aiff_format(0, 44100) + aiff_sound())},
      {"no-channels.aiff", aiff(aiff_format(0, 44100) + aiff_sound())},
      {"mono-rate-100.aiff", aiff(aiff_format(1, 100) + aiff_sound())},
      {"six-channels.aiff", aiff(aiff_format(6, 44100, 4097) + aiff_sound(4097 * 12))},
      {"form-4.aiff", "FORM"},
      {"form-12.aiff", aiff("")},
      {"sound-past-the-end.voc", voc(voc_sound(10, 0xFFFFFF))},
      {"sound-after-the-end.voc", voc(voc_sound() + voc_end + voc_sound())},
      {"silence-after-the-end.voc", voc(voc_sound() + voc_end + voc_silence(1000))},
      {"mono-extended.voc", voc(voc_extended(11025, 1) + voc_sound() + voc_end)},
      {"no-samples-then-continued.voc", voc(voc_sound(0) + voc_block(2, std::string(10, '\x80')) + voc_end)},
      {"short-silences.voc", voc(voc_sound(10) + voc_silence(1) + voc_silence(100) + voc_end)},
      {"silence-past-the-end.voc", voc(voc_sound() + voc_block(3, std::string("\x00\x00\xA6", 3), 0xFFFFFF))},
      {"only-a-silence.voc", voc(voc_silence(100) + voc_end)},
      {"new-format-without-channels.voc", voc(voc_new_sound(1, 16, 0, 4, 0) + voc_new_sound(8000, 16, 0, 4, 100))},
      {"garbage.voc", std::string("Creative Voice File\x1a", 20) + garbage()},
      {"riff-size-read-as-wave.wav", Bytes().tag("RIFF").tag("WAVE").raw(wave_format(1, 0) + wave_data(4)).text},
      {"wave-first.wav", Bytes().tag("WAVE").tag("WAVE").raw(wave_format(1, 0) + wave_data(4)).text},
      {"form-size-read-as-aiff.aiff", Bytes().tag("FORM").tag("FFIA").raw(aiff_format(1, 50, 16) + aiff_sound(32)).text},
      {"eight-svx-of-rate-zero.iff",
       aiff(Bytes().tag("VHDR").raw(std::string("\0\0\0\x14\0\0\0\x10", 8) + std::string(8, '\0') +
                                   std::string("\0\0\x01\0\0\x01\0\0", 8)).text +
                Bytes().tag("BODY").raw(std::string("\0\0\0\x10", 4) + std::string(16, '\0')).text,
            "8SVX")},
      {"pad-byte-read-two-ways.aiff", aiff_read_two_ways(), true},
      {"ms-adpcm-claiming-4-GB.wav", wave(adpcm_format(2, 2, 1, 65535) + Bytes().tag("data").u32(16000).raw(std::string(16000, '\0')).text)},
      {"ms-adpcm-of-65535-samples-a-block.wav",
       wave(adpcm_format(2, 1, 64, 65535) + Bytes().tag("data").u32(64000).raw(std::string(64000, '\0')).text)},
      {"ima-adpcm-of-65535-samples-a-block.wav",
       wave(adpcm_format(0x11, 1, 64, 65535) + Bytes().tag("data").u32(64000).raw(std::string(64000, '\0')).text)},
      {"silence-after-new-format.voc",
       voc(voc_new_sound(22050, 8, 1, 0, 1) + voc_silence(1001) + voc_new_sound(22050, 8, 1, 0, 64))},
      {"silence-after-extended.voc",
       voc(voc_extended(44100, 2) + voc_block(1, std::string("\xD2\x00\x80", 3)) +
           voc_block(3, Bytes().u16(1000).text + "\xD2") + voc_block(1, std::string("\xD2\x00", 2) + std::string(64, 'A')) + voc_end)},
      {"silence-of-another-rate.voc",
       voc(voc_sound(1000) + voc_block(3, Bytes().u16(999).text + "\xD2") + voc_sound(1000) + voc_end)},
      {"silences-of-100-MB.voc", voc(voc_sound() + [] {
         std::string pairs;
         for (int i = 0; i < 200; ++i) pairs += voc_silence(65536) + voc_sound(1);
         return pairs;
       }() + voc_end)},
      {"rate-cut-to-16-bits.voc", voc(voc_block(1, std::string("\xF1\x00", 2) + std::string(1000, '\x80')) + voc_end)},
      {"fewer-samples-than-it-holds.flac", flac(1, 4), true},
      {"rate-of-80-hz.ogg", tone_ogg(80)},
      {"rate-of-2-to-the-30.ogg", tone_ogg(1u << 30)},
      {"rate-of-1-hz", tone_ogg(1)},
      // The library's Ogg reader passes over bytes that are no page, and
      // pages whose checksum is wrong, and music plays every chained link.
      {"junk-after-a-first-page.ogg", ogg_first_page(777, std::string("\0dummy", 6)) + "XXXXjunk" + tone_ogg(1)},
      {"inside-a-broken-first-page.ogg", [] {
         std::string page = ogg_first_page(778, tone_ogg(1));
         page[22] = static_cast<char>(page[22] ^ 1);
         return page;
       }()},
      {"second-link-of-1-hz.ogg", tone_ogg() + ogg_with_serial(tone_ogg(1), 99)},
      {"junk-before-it.ogg", "JUNKJUNK" + tone_ogg(1)},
      // A sound is loaded whole, for every sample the stream claims: these
      // claim more than they hold (music plays what they hold).
      {"a-stray-page-claiming-100-million-samples.ogg", ogg_with_a_page_claiming(8000, 100000000), true},
      {"a-stray-page-claiming-2-to-the-28-samples.ogg", ogg_with_a_page_claiming(8000, 1u << 28), true},
      {"a-second-link-it-cannot-decode.ogg", tone_ogg() + ogg_with_serial(tone_ogg(8000), 99), true},
      {"garbage.wav", garbage()},
      {"garbage.ogg", garbage()},
      {"garbage.flac", garbage()},
      {"garbage.mod", garbage()},
      {"garbage", garbage()},
      {"garbage.mp3", garbage(), true},
      {"garbage.mid", garbage(), true},
      {"empty.wav", ""},
      {"empty.ogg", ""},
      {"empty.flac", ""},
      {"empty.mod", ""},
      {"empty.mid", ""},
      {"empty", ""},
  };
}

// Files the library plays, some of odd make: each still loads as music and
// as a sound.
std::vector<SoundFile> playable_sound_files() {
  return {
      {"stereo.wav", wave(wave_format(2, 44100) + wave_data()), true, true},
      {"stereo", wave(wave_format(2, 44100) + wave_data()), true, true},
      {"mono-8-bit.wav", wave(wave_format(1, 8000, 8) + wave_data()), true, true},
      {"lowest-rate.wav", wave(wave_format(2, 4000) + wave_data()), true, true},
      {"highest-rate.wav", wave(wave_format(2, 192000) + wave_data()), true, true},
      {"odd-chunk-first.wav", wave(odd_chunk() + wave_format(2, 22050) + wave_data()), true, true},
      {"short-format.wav", wave(wave_format(2, 44100, 16, 1, 15) + wave_data()), true, true},
      {"two-formats.wav", wave(wave_format(2, 44100) + wave_format(0, 0) + wave_data()), true, true},
      // The sound reader refuses these two by itself.
      {"data-past-the-end.wav", wave(wave_format(2, 44100) + wave_data(10, 100000)), true, false},
      {"empty-data.wav", wave(wave_format(2, 44100) + wave_data(0)), true, false},
      {"riff-size-zero.wav", wave(wave_format(2, 44100) + wave_data(), 0), true, true},
      {"stereo.aiff", aiff(aiff_format(2, 44100) + aiff_sound()), true, true},
      {"stereo-aiff.wav", aiff(aiff_format(2, 22050) + aiff_sound()), true, true},
      // The sound reader takes the last COMM chunk before the sound.
      {"common-of-all-sizes-then-one-that-fits.aiff",
       aiff(aiff_format(2, 44100, 0x3FFFFFFF) + aiff_format(2, 44100) + aiff_sound()), true, true},
      {"tone.ogg", tone_ogg(), true, true},
      // Music streams FLAC; a sound is never read from it.
      {"silence.flac", flac(4 * 4096, 4), true, false},
      // VOC files are sounds, never music.
      {"mono-8-bit.voc", voc(voc_sound() + voc_end), false, true},
      {"continued-with-silence-and-text.voc",
       voc(voc_block(5, std::string("take 1\0", 7)) + voc_sound() + voc_block(2, std::string(100, '\x70')) +
           voc_silence(500) + voc_sound() + voc_end), false, true},
      {"repeated.voc", voc(voc_block(6, Bytes().u16(3).text) + voc_sound() + voc_block(7, "") + voc_end), false, true},
      {"stereo-extended.voc", voc(voc_extended(22050, 2) + voc_sound() + voc_end), false, true},
      {"new-format-16-bit-stereo.voc", voc(voc_new_sound(22050, 16, 2, 4, 4000) + voc_end), false, true},
      {"zeros-after-the-end.voc", voc(voc_sound() + voc_end + std::string(3, '\0')), false, true},
      {"without-an-end.voc", voc(voc_sound()), false, true},
      {"pad-bytes.aiff",
       aiff(aiff_format(2, 44100) + Bytes().tag("NAME").raw(std::string("\0\0\0\x07Track 1\0", 12)).text + aiff_sound()), false, true},
      {"ms-adpcm.wav", wave(adpcm_format(2, 1, 256, 500) + Bytes().tag("data").u32(1024).raw(std::string(1024, '\0')).text), false, true},
      {"ima-adpcm.wav", wave(adpcm_format(0x11, 1, 256, 505) + Bytes().tag("data").u32(1024).raw(std::string(1024, '\0')).text), false, true},
  };
}

// In a child on the dummy driver, with an alarm behind it: loads `file` as
// music and as a sound (and plays what loads a moment), and ends with 0 when
// each load answered as `file` says, the sound load raised the process's
// address space by less than 64 MiB at any moment (a file claiming more than
// it holds takes nothing for the claim), every descriptor it opened is
// closed again and a sound and music load after it still work; else with
// the number of the check that failed.
int load_in_child(const std::string& path, const SoundFile& file, const std::string& good_wav) {
  if (theSoundSystem->open() != 0) return 10;
  const int before = open_descriptors();
  BasicString music(path.c_str());
  const std::string printed = printed_by([&] { play_music(music); });
  const bool music_loads = file.loads_as_music;
  const bool loads = file.loads_as_sound;
  if ((theMusic != nullptr) != music_loads) return 11;
  if (!music_loads && printed.rfind("PLAYMUSIC:\n", 0) != 0) return 12;
  if (music_loads && !printed.empty()) return 13;
  SDL_Delay(20);
  free_music();
  if (open_descriptors() != before) return 14;
  BasicString sound(path.c_str());
  const uint64_t peak = address_space_peak();
  if (!printed_by([&] { load_sound(sound, 9, 0); }).empty()) return 15;
  if (address_space_peak() - peak >= (uint64_t{64} << 20)) return 21;
  if ((theSoundSlots[9].chunk != nullptr) != loads) return 16;
  if (loads && play_sound(9, 0, 1) < 0) return 17;
  SDL_Delay(20);
  stop_all_sounds();
  if (open_descriptors() != before) return 18;
  BasicString good(good_wav.c_str());
  load_sound(good, 9, 0);
  if (theSoundSlots[9].chunk == nullptr) return 19;
  play_music(good);
  if (theMusic == nullptr) return 20;
  free_music();
  return 0;
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Every hostile file answers as a failed load, as music ("PLAYMUSIC:" and
// the reason) and as a sound (an empty slot, nothing printed), at once: a
// hang is ended by the child's alarm, a crash by its signal, and both fail
// the test. What the loads opened is given back.
TEST_F(SoundTest, HostileSoundFilesAnswerAsFailedLoads) {
  make_wav();
  theSoundSystem = new SoundSystem;
  theSoundSlots = new SoundSlot[kSoundSlotCount];
  for (const SoundFile& file : hostile_sound_files()) {
    const std::string path = dir.file(file.name);
    write_file(path, file.bytes);
    const ChildEnd end = run_in_child([&] { return load_in_child(path, file, wav_path); });
    EXPECT_TRUE(end.exited_with(0)) << file.name << ": " << end.text();
  }
}

// A wave whose format chunk is shorter than the fields up to its block size
// never reaches the sound reader, which would read the rest of them from
// past the chunk in its own memory: the load leaves the library's error
// text as it was. Here the chunk holds 2 bytes (PCM), and the file's next 8
// bytes, an empty chunk, read as one channel at 44100 Hz.
TEST_F(SoundTest, AShortFormatChunkNeverReachesTheSoundReader) {
  theSoundSystem = new SoundSystem;
  theSoundSlots = new SoundSlot[kSoundSlotCount];
  const std::string path = dir.file("format-of-2-bytes.wav");
  write_file(path, wave(Bytes().tag("fmt ").u32(2).u16(1).raw(std::string("\x01\x00\x44\xAC", 4)).u32(0).text + wave_data()));
  const ChildEnd end = run_in_child([&] {
    if (theSoundSystem->open() != 0) return 10;
    SDL_ClearError();
    BasicString sound(path.c_str());
    load_sound(sound, 9, 0);
    if (theSoundSlots[9].chunk != nullptr) return 11;
    return SDL_GetError()[0] == '\0' ? 0 : 12;
  });
  EXPECT_TRUE(end.exited_with(0)) << end.text();
}

// The files of odd make that play today load as music and as sounds as
// before.
TEST_F(SoundTest, OddlyMadeSoundFilesThatPlayStillLoad) {
  make_wav();
  theSoundSystem = new SoundSystem;
  theSoundSlots = new SoundSlot[kSoundSlotCount];
  for (const SoundFile& file : playable_sound_files()) {
    const std::string path = dir.file(file.name);
    write_file(path, file.bytes);
    const ChildEnd end = run_in_child([&] { return load_in_child(path, file, wav_path); });
    EXPECT_TRUE(end.exited_with(0)) << file.name << ": " << end.text();
  }
}

// A file of `size` bytes holding each piece at its offset; the rest reads as
// zeros and takes no room on the disk.
void write_sparse(const std::string& path, int64_t size, const std::vector<std::pair<int64_t, std::string>>& pieces) {
  {
    std::ofstream out(path, std::ios::binary);
    for (const auto& [at, bytes] : pieces) out.seekp(at).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::filesystem::resize_file(path, static_cast<std::uintmax_t>(size));
}

// A sound as long as the library cannot convert: its length times the
// conversion's growth to the device's format passes what an int holds. Each
// overran the library's conversion buffer and crashed the load: 2^27 bytes
// of 8-bit mono at 4000 Hz (which grows 32 times), and ADPCM blocks that
// decode to just past 2^28 bytes of 16-bit mono at 4000 Hz (16 times), the
// shortest of their kinds; and a VOC file whose later block changes the
// format the library converts all of it from.
struct LongSound {
  const char* name;
  int64_t size;
  std::vector<std::pair<int64_t, std::string>> pieces;
};
std::vector<LongSound> too_long_sounds() {
  const uint32_t bytes = 1u << 27;
  Bytes aiff_head;
  aiff_head.big_endian = true;
  aiff_head.tag("FORM").u32(4 + 26 + 16 + bytes).tag("AIFF").raw(aiff_format(1, 4000, bytes, 18, 8));
  aiff_head.tag("SSND").u32(8 + bytes).u32(0).u32(0);
  const uint32_t blocks = 265779;  // of 256 bytes, 505 samples each
  const std::string ima = wave(adpcm_format(0x11, 1, 256, 505, 4000) + Bytes().tag("data").u32(blocks * 256).text, 40 + blocks * 256);
  // A VOC file: a sound block whose `fields` come before its samples, then
  // continuations of at most 2^24 - 1 bytes each, `samples` bytes in all,
  // then the `tail`.
  auto long_voc = [](const char* name, int type, const std::string& fields, int64_t samples, const std::string& tail) {
    LongSound file{name, 0, {}};
    const int64_t first = 0xFFFFFF - static_cast<int64_t>(fields.size());
    const std::string head = voc(voc_block(type, fields, 0xFFFFFF));
    file.pieces.push_back({0, head});
    int64_t at = static_cast<int64_t>(head.size()) + first;
    for (int64_t left = samples - first; left > 0; left -= 0xFFFFFF) {
      const int64_t n = std::min<int64_t>(left, 0xFFFFFF);
      file.pieces.push_back({at, voc_block(2, "", n)});
      at += 4 + n;
    }
    file.pieces.push_back({at, tail});
    file.size = at + static_cast<int64_t>(tail.size());
    return file;
  };
  // The second: 8-bit mono at 33,536 Hz (which grows 4 times), then an
  // extended block that makes the library convert all of it as stereo at
  // 4000 Hz (16 times).
  Bytes new_format;
  new_format.u32(33536).text += std::string("\x08\x01", 2);
  new_format.u16(0).u32(0);
  const LongSound voc_file = long_voc("8-bit-mono-at-4000-hz.voc", 1, std::string("\x06\x00", 2), bytes, "");
  const LongSound voc_extended_later = long_voc("8-bit-at-33536-hz-then-stereo-at-4000-hz.voc", 9, new_format.text,
                                                (1 << 28) + 4096, voc_extended(4000, 2) + voc_sound() + voc_end);
  return {
      {"8-bit-mono-at-4000-hz.wav", 44 + int64_t(bytes), {{0, wave(wave_format(1, 4000, 8) + Bytes().tag("data").u32(bytes).text, 36 + bytes)}}},
      {"8-bit-mono-at-4000-hz.aiff", 54 + int64_t(bytes), {{0, aiff_head.text}}},
      {"ima-adpcm-mono-at-4000-hz.wav", 48 + int64_t(blocks) * 256, {{0, ima}}},
      voc_file,
      voc_extended_later,
  };
}

// Each such sound is refused as a failed load (an empty slot) before the
// library reads it, and a sound loads after it.
TEST_F(SoundTest, SoundsTooLongToConvertAreRefused) {
  make_wav();
  theSoundSystem = new SoundSystem;
  theSoundSlots = new SoundSlot[kSoundSlotCount];
  for (const LongSound& sound : too_long_sounds()) {
    const std::string path = dir.file(sound.name);
    write_sparse(path, sound.size, sound.pieces);
    const ChildEnd end = run_in_child([&] {
      if (theSoundSystem->open() != 0) return 10;
      const uint64_t peak = address_space_peak();
      BasicString file(path.c_str());
      load_sound(file, 9, 0);
      if (theSoundSlots[9].chunk != nullptr) return 11;
      if (address_space_peak() - peak >= (uint64_t{64} << 20)) return 12;
      BasicString good(wav_path.c_str());
      load_sound(good, 9, 0);
      return theSoundSlots[9].chunk != nullptr ? 0 : 13;
    });
    EXPECT_TRUE(end.exited_with(0)) << sound.name << ": " << end.text();
    std::remove(path.c_str());
  }
}

TEST_F(SoundTest, MoviesAreNotSupported) {
  BasicString file("clip.mpg");
  testing::internal::CaptureStdout();
  play_movie(file);
  loop_movie(file);
  EXPECT_EQ(movie_is_playing(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "PLAYMOVIE + LOOPMOVIE only on Win32\nPLAYMOVIE + LOOPMOVIE only on Win32\n"
            "PLAYMOVIE + LOOPMOVIE only on Win32\n");
}

// The samples the disk driver wrote to `raw`, 16-bit little-endian.
std::vector<int16_t> raw_samples(const std::string& raw) {
  std::ifstream in(raw, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    samples.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
  return samples;
}

// The music reads its file while it plays, through the file opened when it
// loaded: with the name gone from the folder, every sample of the file still
// reaches the device, as often as the music repeats.
TEST_F(SoundTest, MusicPlaysOnFromTheFileItOpened) {
  const std::string raw = dir.path() + "/music.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "1", 1);
  // Many times the mixer's buffer of 256 frames, so that it is read in pieces.
  const int frames = 11025;
  write_wav(wav_path, frames, 6000);
  ASSERT_EQ(open_audio(), 0);
  BasicString file(wav_path.c_str());
  play_music(file);
  ASSERT_NE(theMusic, nullptr);
  ASSERT_EQ(std::remove(wav_path.c_str()), 0);
  // Wait for the audio thread to play the file twice over (bounded, not timed).
  // The device writes silence until the music starts, for as long as loading
  // takes, so the wait counts the music's samples, not the file's size.
  const auto samples_at_value = [&] {
    int count = 0;
    for (int16_t sample : raw_samples(raw)) count += sample == 6000;
    return count;
  };
  for (int i = 0; i < 10000 && samples_at_value() < frames * 2 * 2; ++i) SDL_Delay(10);
  free_music();
  theSoundSystem->close();
  delete theSoundSystem;
  theSoundSystem = nullptr;
  unsetenv("SDL_DISKAUDIOFILE");
  unsetenv("SDL_DISKAUDIODELAY");

  int at_value = 0;
  int other = 0;
  for (int16_t sample : raw_samples(raw)) {
    if (sample == 6000) {
      ++at_value;
    } else if (sample != 0) {
      ++other;
    }
  }
  EXPECT_GE(at_value, frames * 2 * 2);
  EXPECT_EQ(other, 0);
}

// On the disk driver the mixed output lands in a file: a sound played at half
// volume appears there sample for sample at half its value.
TEST_F(SoundTest, MixedSamplesReachTheDevice) {
  const std::string raw = dir.path() + "/out.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "1", 1);
  const int frames = 2205;
  write_wav(wav_path, frames, 8000);
  ASSERT_EQ(open_audio(), 0);
  BasicString file(wav_path.c_str());
  load_sound(file, 2, 0);
  const Number handle = play_sound(2, 0, 0.5);
  ASSERT_GE(handle, 0);
  // Wait for the audio thread to finish the sound (bounded, not timed).
  for (int i = 0; i < 100000 && sound_is_playing(handle); ++i) SDL_Delay(1);
  ASSERT_EQ(sound_is_playing(handle), 0);
  theSoundSystem->close();
  delete theSoundSystem;
  theSoundSystem = nullptr;
  unsetenv("SDL_DISKAUDIOFILE");
  unsetenv("SDL_DISKAUDIODELAY");

  std::ifstream in(raw, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size() % 4, 0u);
  int at_half = 0;
  int other = 0;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const int16_t sample = static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) |
                                                static_cast<uint8_t>(bytes[i + 1]) << 8);
    if (sample == 4000) {
      ++at_half;
    } else if (sample != 0) {
      ++other;
    }
  }
  EXPECT_EQ(at_half, frames * 2);
  EXPECT_EQ(other, 0);
}

}  // namespace
