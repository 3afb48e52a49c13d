// The simulated display: presenting through the display address registers,
// the vertical-sync signal, PNG frames and the window.
#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "platform/console.h"
#include "platform/sim/sim_control.h"
#include "support/soc_block.h"

namespace {

// Tests what the simulated display does with a buffer: a test paints pixels into simulated memory,
// presents their address through the registers, and checks the displayed frame, the PNG file or
// the button word that follows. Presenting drives all of this, since it advances the frame count,
// writes chosen frames and takes in window keys. The vertical-sync tests use the console clock
// instead and poll a register bit until enough simulated time has passed.
constexpr uint32_t kFront = 0x3101000;
constexpr uint32_t kBack = 0x3381000;
constexpr size_t kPixels = 320 * 240;

class SimDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::reset();
    soc_ = map_soc_block();
    ASSERT_NE(soc_, MAP_FAILED);
  }

  // The screen's order: low half to 0x2912 and, read back, to 0x290E; then
  // the high half to 0x2914 and, read back, to 0x2910.
  void present(uint32_t address) {
    console::reg16_write(soc_, 0x2912, uint16_t(address & 0xFFFF));
    console::reg16_write(soc_, 0x290E, console::reg16_read(soc_, 0x2912));
    console::reg16_write(soc_, 0x2914, uint16_t(address >> 16));
    console::reg16_write(soc_, 0x2910, console::reg16_read(soc_, 0x2914));
  }

  // Each pixel is seed + 7 * index, cut to 16 bits. Different seeds give different pictures, so
  // showing the wrong buffer cannot pass.
  static void paint(uint32_t address, uint16_t seed) {
    auto* p = reinterpret_cast<uint16_t*>(sim::phys_to_host(address, kPixels * 2));
    for (size_t i = 0; i < kPixels; ++i) p[i] = uint16_t(seed + i * 7);
  }

  // Returns a copy, so the comparison does not depend on later changes to the memory.
  static std::vector<uint16_t> pixels_at(uint32_t address) {
    const auto* p = reinterpret_cast<const uint16_t*>(sim::phys_to_host(address, kPixels * 2));
    return std::vector<uint16_t>(p, p + kPixels);
  }

  bool vsync_bit() { return (console::reg16_read(soc_, 0x1182) & 0x10) != 0; }

  volatile void* soc_ = nullptr;
};

TEST_F(SimDisplay, AddressWritePresentsExactlyThatBuffer) {
  paint(kFront, 1);
  paint(kBack, 2);
  paint(0x2000000, 3);
  // The buffers are visited out of order and kBack twice, so the result cannot come from a fixed
  // alternation between two addresses.
  for (uint32_t address : {kBack, kFront, 0x2000000u, kBack}) {
    const uint64_t before = sim::frame_count();
    present(address);
    EXPECT_EQ(sim::frame_count(), before + 1);
    EXPECT_EQ(sim::displayed_address(), address);
    EXPECT_EQ(sim::displayed_frame(), pixels_at(address)) << std::hex << address;
  }
  EXPECT_EQ(console::reg16_read(soc_, 0x2912), kBack & 0xFFFF);
  EXPECT_EQ(console::reg16_read(soc_, 0x2910), kBack >> 16);
}

TEST_F(SimDisplay, OnlyTheHighHalfCompletesAnAddress) {
  present(kBack);
  console::reg16_write(soc_, 0x2912, 0x1000);
  console::reg16_write(soc_, 0x290E, 0x1000);
  console::reg16_write(soc_, 0x2914, 0x0310);
  // Three of the four writes have been made and the old picture must stay. Showing it earlier
  // would combine a new low half with an old high half.
  EXPECT_EQ(sim::frame_count(), 1u);
  EXPECT_EQ(sim::displayed_address(), kBack);
  console::reg16_write(soc_, 0x2910, 0x0310);
  EXPECT_EQ(sim::frame_count(), 2u);
  EXPECT_EQ(sim::displayed_address(), kFront);
}

TEST_F(SimDisplay, AnAddressOutsideMemoryShowsBlack) {
  // Gives memory a picture other than black, so that the zeros expected below stand out.
  paint(kFront, 5);
  // A frame takes 153600 bytes (0x25800), so this one would end at 0x4015800, beyond 0x4000000.
  present(0x3FF0000);  // the frame would run past the end of memory
  EXPECT_EQ(sim::displayed_frame(), std::vector<uint16_t>(kPixels, 0));
}

TEST_F(SimDisplay, VerticalSyncBitTogglesAtSixtyHertzOfConsoleTime) {
  console::reg16_write(soc_, 0x1182, 0xFFEF);  // the other bits are plain storage
  // The loop below makes no clock call that advances time, so it ends only because reading the
  // sync register moves the clock. A one-microsecond step keeps the measurement fine enough for
  // the tolerance used.
  sim::set_clock_read_step_us(1);
  for (bool polarity : {false, true}) {
    sim::set_vsync_polarity(polarity);
    EXPECT_EQ((console::reg16_read(soc_, 0x2920) & 0x40) != 0, polarity);
    const uint64_t start = sim::now_us();
    int sync_starts = 0;
    uint64_t in_sync = 0;
    // The display is in sync when the bit differs from the polarity. The starting level is taken
    // first so that a sync already under way is not counted as a new start.
    bool was = vsync_bit() != polarity;
    uint64_t polls = 0;
    while (sim::now_us() - start < 1000000) {
      const uint16_t value = console::reg16_read(soc_, 0x1182);
      EXPECT_EQ(value & ~0x10, 0xFFEF);
      const bool now = ((value & 0x10) != 0) != polarity;
      // A bool adds 0 or 1, so this counts the changes from out of sync to in sync, one for each
      // period.
      sync_starts += now && !was;
      in_sync += now;
      was = now;
      ++polls;
    }
    EXPECT_EQ(sync_starts, 60) << "polarity " << polarity;
    // In sync for a tenth of each period.
    EXPECT_NEAR(double(in_sync) / double(polls), 0.1, 0.002);
  }
}

TEST_F(SimDisplay, WaitingForTheSyncLevelEndsOnTheVirtualClock) {
  // The flip's wait: poll until bit 4 reads 1; it costs console time only.
  sim::advance_clock_us(5000);
  const uint64_t start = sim::now_us();
  while (!vsync_bit()) {
  }
  EXPECT_GT(sim::now_us() - start, 0u);
  EXPECT_LE(sim::now_us() - start, 16667u);
  // Time multiplied by 60, modulo a million, is the position within the period in millionths. A
  // sync seen at 16667 microseconds gives 1000020, hence 20.
  EXPECT_LT(sim::now_us() * 60 % 1000000, 100000u);  // inside the first tenth of a period
}

// An empty string means that the directory could not be created.
std::string temp_dir() {
  char pattern[] = "/tmp/sim_display_XXXXXX";
  const char* dir = mkdtemp(pattern);
  return dir ? dir : "";
}

// On failure the result is empty and the width and height are left alone, so a caller that set
// them to 0 notices from the size.
std::vector<uint8_t> read_png_rgb(const std::string& path, unsigned* width, unsigned* height) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  // The format is set between the two read calls, because the first one fills in the file's own
  // format and the second converts to the one asked for.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  *width = image.width;
  *height = image.height;
  return rgb;
}

TEST_F(SimDisplay, ChosenFramesAreWrittenAsPng) {
  const std::string dir = temp_dir() + "/frames";  // created by the first write
  ASSERT_TRUE(sim::set_frame_dump(dir, "1,3-4"));
  for (uint16_t f = 0; f < 6; ++f) {
    // Even frames use one buffer and odd frames the other, each with its own seed, so a file
    // holding the wrong frame would have different pixels.
    paint(f % 2 ? kBack : kFront, uint16_t(f * 1000));
    present(f % 2 ? kBack : kFront);
  }
  for (int f = 0; f < 6; ++f) {
    char name[64];
    std::snprintf(name, sizeof name, "%s/frame-%06d.png", dir.c_str(), f);
    EXPECT_EQ(access(name, F_OK) == 0, f == 1 || f == 3 || f == 4) << name;
  }
  unsigned w = 0, h = 0;
  const std::vector<uint8_t> rgb = read_png_rgb(dir + "/frame-000003.png", &w, &h);
  ASSERT_EQ(w, 320u);
  ASSERT_EQ(h, 240u);
  for (size_t i = 0; i < kPixels; ++i) {
    const unsigned p = uint16_t(3000 + i * 7);  // frame 3 as painted
    // The 5 and 6-bit channels are widened by repeating their top bits, so that full intensity
    // becomes 255. The first pixel, 3000, has r 1, g 29 and b 24, which give 8, 117 and 198.
    const unsigned r = p >> 11, g = (p >> 5) & 0x3F, b = p & 0x1F;
    ASSERT_EQ(rgb[i * 3 + 0], (r << 3) | (r >> 2)) << i;
    ASSERT_EQ(rgb[i * 3 + 1], (g << 2) | (g >> 4)) << i;
    ASSERT_EQ(rgb[i * 3 + 2], (b << 3) | (b >> 2)) << i;
  }
  // Removes the parent made by temp_dir(), of which "frames" is a subdirectory.
  std::system(("rm -rf " + dir.substr(0, dir.rfind('/'))).c_str());
}

TEST_F(SimDisplay, BadFrameListsAndBadPngTargetsAreRefused) {
  // Refused are an empty item, a word, a range running backwards, a range open at either end and a
  // wrong separator.
  for (const char* list : {"1,", "x", "5-3", "-4", "1;2", "3-"}) EXPECT_FALSE(sim::set_frame_dump("/tmp", list)) << list;
  for (const char* list : {"all", "", "7", " 1 , 2-9 "}) EXPECT_TRUE(sim::set_frame_dump("", list)) << list;
  // A frame must have exactly 320 by 240 pixels. The next line has the right size but a directory
  // that does not exist, so each call fails for its own reason.
  EXPECT_FALSE(sim::write_frame_png("/tmp/never.png", std::vector<uint16_t>(10)));
  EXPECT_FALSE(sim::write_frame_png("/nonexistent-dir/f.png", std::vector<uint16_t>(kPixels)));
}

TEST_F(SimDisplay, WindowShowsFramesAndMapsKeysToButtons) {
  // SDL's dummy driver needs no screen, and it has to be chosen before the video system starts.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  sim::set_headless(false);
  present(kFront);
  // Puts a key event in SDL's queue as if a user had pressed or released the key. The event is
  // zeroed first because only the fields used here are set.
  auto key = [](SDLKey sym, bool down) {
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = sym;
    ASSERT_EQ(SDL_PushEvent(&event), 0);
  };
  // Two neighbouring directions give the single bit of the diagonal and not both of their own,
  // while opposite ones cancel out. Keys without a button, such as SDLK_a, leave the word at 0.
  struct Case {
    std::vector<SDLKey> keys;
    uint32_t word;
  } cases[] = {
      {{SDLK_UP}, 1u << 0},
      {{SDLK_UP, SDLK_LEFT}, 1u << 1},
      {{SDLK_LEFT}, 1u << 2},
      {{SDLK_DOWN, SDLK_LEFT}, 1u << 3},
      {{SDLK_DOWN}, 1u << 4},
      {{SDLK_DOWN, SDLK_RIGHT}, 1u << 5},
      {{SDLK_RIGHT}, 1u << 6},
      {{SDLK_UP, SDLK_RIGHT}, 1u << 7},
      {{SDLK_UP, SDLK_DOWN}, 0},
      {{SDLK_RETURN, SDLK_SPACE}, 3u << 8},
      {{SDLK_z, SDLK_x, SDLK_c, SDLK_v}, 0xFu << 12},
      {{SDLK_q, SDLK_w}, 3u << 10},
      {{SDLK_KP_PLUS, SDLK_KP_MINUS}, 3u << 16},
      {{SDLK_EQUALS, SDLK_MINUS}, 3u << 16},
      {{SDLK_s}, 1u << 18},
      {{SDLK_a, SDLK_ESCAPE}, 0},
  };
  for (const Case& c : cases) {
    for (SDLKey k : c.keys) key(k, true);
    // Keys count from the next presented frame on.
    EXPECT_EQ(sim::button_word(), 0u);
    present(kFront);
    EXPECT_EQ(sim::button_word(), c.word) << c.keys.size() << " keys, first " << c.keys[0];
    // The releases also wait for the next present, so the word is checked for 0 after it and the
    // next case starts with no key down.
    for (SDLKey k : c.keys) key(k, false);
    present(kFront);
    EXPECT_EQ(sim::button_word(), 0u);
  }
  // Restores headless mode and the environment, which later tests in the same process would
  // otherwise inherit.
  sim::set_headless(true);
  unsetenv("SDL_VIDEODRIVER");
}

TEST_F(SimDisplay, WithoutADisplayTheProgramEndsNamingTheHeadlessVariable) {
  // The statement runs in a child process, so neither its exit nor its environment changes touch
  // the other tests. The text is searched for in what the child writes to standard error.
  EXPECT_EXIT(
      {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("SDL_VIDEODRIVER");
        sim::set_headless(false);
        present(kFront);
      },
      ::testing::ExitedWithCode(1), "SIM_HEADLESS=1");
}

}  // namespace
