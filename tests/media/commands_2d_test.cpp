// The 2D graphics commands: argument rules, loaders with the in-place path,
// fonts, alpha modes and the pixels each drawing command leaves.
#include "media/commands_2d.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "program/frame_step.h"
#include "runtime/pack_codec.h"
#include "runtime/packed_archive.h"
#include "support/graphics_fixture.h"
#include "support/image_magick.h"
#include "support/scratch_dir.h"

namespace {

constexpr Rgb565 kRed = 0xF800;
// The 565 form of rgb(255,0,128): red 31, green 0, blue 128 >> 3 = 16.
constexpr Rgb565 kKey = 0xF810;

class Commands2dTest : public GraphicsFixture {
 protected:
  void SetUp() override {
    GraphicsFixture::SetUp();
    // The current font is a global and would otherwise carry over from an earlier test in the same
    // process.
    theCurrentFont = 0;
    // 10 x 10: red with a 2-pixel border of the key colour.
    sprite_file = dir.file("red.png");
    // ImageMagick rectangles include both corners, so 2,2 to 7,7 is 6 x 6 red pixels. PNG24 writes
    // no alpha channel, so transparency can come only from the key colour.
    ASSERT_TRUE(run_convert("-size 10x10 xc:'rgb(255,0,128)' -fill red -draw 'rectangle 2,2 7,7' "
                            "PNG24:" + sprite_file));
  }

  // Every pixel of the draw buffer inside the rectangle [x0, x1) x [y0, y1)
  // equals `inside`, and the one-pixel ring around it is `outside`.
  static void expect_block(int x0, int y0, int x1, int y1, Rgb565 inside, Rgb565 outside) {
    // x1 and y1 are exclusive, so running up to and including them covers the far side of the
    // ring.
    for (int y = y0 - 1; y <= y1; ++y) {
      for (int x = x0 - 1; x <= x1; ++x) {
        const bool in = x >= x0 && x < x1 && y >= y0 && y < y1;
        ASSERT_EQ(drawn(x, y), in ? inside : outside) << x << "," << y;
      }
    }
  }

  ScratchDir dir;
  std::string sprite_file;
};

TEST_F(Commands2dTest, SetFontClampsAndTruncates) {
  struct Case {
    Number n;
    // Fractions are cut toward zero (2.9 gives 2, -0.5 gives 0) and the result stays within 0 to
    // 31, even for 1e12, which does not fit a 32-bit int.
    int font;
  } cases[] = {{40, 31}, {31, 31}, {-3, 0}, {2.9, 2}, {-0.5, 0}, {1e12, 31}};
  for (const Case& c : cases) {
    set_font(c.n);
    EXPECT_EQ(theCurrentFont, c.font) << c.n;
  }
}

TEST_F(Commands2dTest, FontFileLoadingSelectsTheFontAndNeverLeavesItEmpty) {
  BasicString missing(dir.file("missing.bmp").c_str());
  // A missing file still selects the font and leaves it with usable 8 x 8 glyphs.
  load_font_file(missing, 5);
  EXPECT_EQ(theCurrentFont, 5);
  Number w = 0, h = 0;
  get_font_size(w, h);
  EXPECT_EQ(w, 8);
  EXPECT_EQ(h, 8);
  EXPECT_FALSE(theGraphics->fonts[5].glyphs['A'].empty());

  const std::string file = dir.file("font.png");
  // Not narrower than high, so it is cut into 16 x 8 glyphs: 160 / 16 = 10 by 80 / 8 = 10. Font
  // number 40 is clamped to 31.
  ASSERT_TRUE(run_convert("-size 160x80 xc:white PNG24:" + file));
  BasicString name(file.c_str());
  load_font_file(name, 40);
  EXPECT_EQ(theCurrentFont, 31);
  get_font_size(w, h);
  EXPECT_EQ(w, 10);
  EXPECT_EQ(h, 10);
  EXPECT_STREQ(name.c_str(), file.c_str());
}

TEST_F(Commands2dTest, SpriteFileLoading) {
  BasicString name(sprite_file.c_str());
  // The sprite number is truncated, so 3.8 loads sprite 3.
  load_sprite_file(name, 3.8);
  EXPECT_STREQ(name.c_str(), sprite_file.c_str());
  Number w = 0, h = 0;
  get_sprite_size(3, w, h);
  EXPECT_EQ(w, 10);
  EXPECT_EQ(h, 10);
  EXPECT_TRUE(theGraphics->sprites[3].has_key);

  // A missing file prints the message and leaves the sprite free.
  BasicString missing(dir.file("nowhere.png").c_str());
  testing::internal::CaptureStdout();
  load_sprite_file(missing, 3);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string message = "LOADSPRITE: failed to open file: " + dir.file("nowhere.png") + "\n";
  // Only the end of the output is compared, so other text may come before the message. The size
  // check comes first because the subtraction below would wrap around on shorter output.
  ASSERT_GE(out.size(), message.size()) << out;
  EXPECT_EQ(out.substr(out.size() - message.size()), message) << out;
  EXPECT_EQ(theGraphics->texture_width[3], -1);
  EXPECT_EQ(theGraphics->image_width[3], 0);
  EXPECT_TRUE(theGraphics->sprites[3].empty());

  // Sprite numbers outside the table load nothing.
  for (Number n : {-1.0, 65536.0}) {
    BasicString again(sprite_file.c_str());
    load_sprite_file(again, n);
    EXPECT_EQ(load_sprite_file_keyed(again, n), 0.0);
  }
  // Sprite 3 was freed by the failed load, so the whole table must be empty; a number that wrapped
  // into another slot, such as 65536 to 0, would be found here.
  for (int n = 0; n < kSpriteCount; ++n) ASSERT_TRUE(theGraphics->sprites[n].empty()) << n;
}

TEST_F(Commands2dTest, KeyedLoadingUsesTheDefaultKeyWhateverTheTransparentColour) {
  // This colour does not occur in the sprite, so whether has_key is set tells which key a loader
  // used.
  set_transparent_colour(0x00FF00);
  EXPECT_EQ(theGraphics->settings.load_key, 0x00FF00u);
  EXPECT_EQ(theGraphics->settings.font_key, 0x00FF00u);
  BasicString name(sprite_file.c_str());
  EXPECT_EQ(load_sprite_file_keyed(name, 4), 1.0);
  EXPECT_TRUE(theGraphics->sprites[4].has_key);
  // Pixel 0 lies in the border: key pixels keep the key colour in the sprite and are marked
  // transparent by has_key alone.
  EXPECT_EQ(theGraphics->sprites[4].pixels[0], kKey);
  load_sprite_file(name, 5);
  EXPECT_FALSE(theGraphics->sprites[5].has_key) << "the transparent colour does not occur";
  BasicString missing(dir.file("nowhere.png").c_str());
  testing::internal::CaptureStdout();
  // On failure the keyed loader reports 0 and prints no message, unlike load_sprite_file, but it
  // frees the sprite just the same.
  EXPECT_EQ(load_sprite_file_keyed(missing, 4), 0.0);
  EXPECT_EQ(testing::internal::GetCapturedStdout().find("LOADSPRITE"), std::string::npos);
  EXPECT_TRUE(theGraphics->sprites[4].empty());
}

// A name that is no file but an entry of the packed archive: the variable
// afterwards holds the path of the extracted file.
TEST_F(Commands2dTest, SpritesComeFromThePackedArchive) {
  std::ifstream in(sprite_file, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  PackCodec codec;
  const int32_t stored = codec.encode(png.data(), static_cast<int32_t>(png.size()));
  std::vector<uint8_t> archive(codec.output, codec.output + stored);
  auto put32 = [&archive](int32_t v) {
    // Least significant byte first: 300 is written as 44, 1, 0, 0.
    for (int i = 0; i < 4; ++i) archive.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
  };
  const std::string entry = "card.png";
  // The directory follows the packed data: name length, name, data offset and stored size. As the
  // data starts at offset 0, the directory starts at `stored`, which is also the last number
  // written.
  archive.push_back(static_cast<uint8_t>(entry.size()));
  archive.insert(archive.end(), entry.begin(), entry.end());
  put32(0);       // data offset
  put32(stored);  // stored size
  archive.push_back(0);
  archive.insert(archive.end(), {'s', 'b', 'X'});
  put32(stored);  // directory offset
  const std::string archive_file = dir.file("media.sbx");
  // The temporary stream is closed at the end of this statement, so the archive is complete on
  // disk before it is used.
  std::ofstream(archive_file, std::ios::binary)
      .write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));

  theMediaArchive = create_packed_archive();
  set_temporary_folder((dir.path() + "/").c_str());
  set_archive_paths(BasicString(archive_file.c_str()), BasicString());
  // The entry is stored as "card.png", so it has to be found although the requested name has a
  // folder in front.
  BasicString name("gfx/card.png");
  load_sprite_file(name, 3);
  const std::string resolved = name.c_str();
  // rfind with position 0 matches only at the start, which makes this a prefix test.
  EXPECT_EQ(resolved.rfind(dir.path() + "/sbx", 0), 0u) << resolved;
  EXPECT_EQ(resolved.substr(resolved.size() - entry.size()), entry);
  EXPECT_EQ(theGraphics->image_width[3], 10);
  EXPECT_TRUE(theGraphics->sprites[3].has_key);
  // The archive and the temporary folder are global and would outlast this test's scratch
  // directory.
  release_packed_archive(theMediaArchive);
  set_temporary_folder("/tmp/");
}

// A path longer than any fixed reservation is kept whole in the variable.
TEST_F(Commands2dTest, LongPathsAreNeverCut) {
  std::string path = dir.path();
  // A single file name is limited to 255 bytes on Linux, so the length comes from nested
  // directories, made one by one because mkdir creates only the last part of a path.
  while (path.size() < 600) {
    path += "/a-rather-long-directory-name-for-the-test";
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  }
  const std::string file = path + "/sprite.png";
  ASSERT_TRUE(run_convert(sprite_file + " PNG24:" + file));
  BasicString name(file.c_str());
  load_sprite_file(name, 9);
  EXPECT_STREQ(name.c_str(), file.c_str());
  EXPECT_EQ(theGraphics->image_width[9], 10);
  BasicString font(file.c_str());
  load_font_file(font, 1);
  EXPECT_STREQ(font.c_str(), file.c_str());
}

TEST_F(Commands2dTest, BackgroundFileIsDrawnAndKept) {
  const std::string file = dir.file("bg.png");
  ASSERT_TRUE(run_convert("-size 320x240 xc:'rgb(0,0,255)' PNG24:" + file));
  BasicString name(file.c_str());
  load_background_file(name);
  EXPECT_EQ(drawn(319, 239), 0x001F);
  theGraphics->present_frame();
  EXPECT_EQ(drawn(0, 0), 0x001F) << "the next frame starts with it";

  BasicString missing(dir.file("missing.png").c_str());
  load_background_file(missing);
  // A failed load drops the kept picture and blacks the screen, so the next frame starts black
  // too.
  EXPECT_TRUE(theGraphics->screen_images[0].empty());
  EXPECT_EQ(drawn(0, 0), 0);
  theGraphics->present_frame();
  EXPECT_EQ(drawn(0, 0), 0);

  // Loaded again so that blank_screen has a kept picture to drop.
  load_background_file(name);
  blank_screen();
  EXPECT_TRUE(theGraphics->screen_images[0].empty());
  EXPECT_EQ(drawn(100, 100), 0);
}

TEST_F(Commands2dTest, AlphaModes) {
  // Alpha is the value times 255, cut toward zero: 0.5 gives 127.5, so 127. A tiny non-zero value
  // still gives 1 or -1, as 0.001 does (0.255). The colour scale is the magnitude, at most 1, and
  // is 1 for the value 0.
  struct Case {
    Number a;
    int alpha;
    float scale;
  } cases[] = {{0, 0, 1.0f},       {0.001, 1, 0.001f}, {0.5, 127, 0.5f},  {-0.5, -127, 0.5f},
               {-2, -255, 1.0f},   {2, 255, 1.0f},     {1, 255, 1.0f},    {-0.001, -1, 0.001f},
               {257.0, 1, 1.0f}, {-1e-9, -1, 1e-9f}};
  for (const Case& c : cases) {
    set_alpha_mode(c.a);
    EXPECT_EQ(theScreen.alpha, c.alpha) << c.a;
    EXPECT_FLOAT_EQ(theGraphics->colour_scale, c.scale) << c.a;
  }
  // Additive drawing at 127/256 onto black.
  set_alpha_mode(0.5);
  // Command colours have red in the low byte, so 0x0000FF is red.
  draw_rect(0, 0, 4, 4, 0x0000FF);
  // Full red is 31, and 31 * 127 >> 8 = 15, so about half the red is left.
  EXPECT_EQ(drawn(1, 1), (31 * 127 >> 8) << 11);
  set_alpha_mode(0);
}

TEST_F(Commands2dTest, ZoomedSpritesScaleAboutTheirCentre) {
  const std::string file = dir.file("solid.png");
  ASSERT_TRUE(run_convert("-size 10x10 xc:red PNG24:" + file));
  BasicString name(file.c_str());
  load_sprite_file(name, 1);
  // The centre stays at (55, 55): 20 x 20 pixels reach from 45 to 65.
  draw_sprite_zoomed(1, 50, 50, 2, 2);
  expect_block(45, 45, 65, 65, kRed, 0);
  draw_sprite_zoomed(1, 150, 50, 1, 1);
  expect_block(150, 50, 160, 60, kRed, 0);
  draw_sprite_zoomed(1, 150, 150, 3, 0.5);  // 30 x 5 about (155, 155), from y 152.5
  expect_block(140, 152, 170, 157, kRed, 0);
  // Stretching takes a size in pixels and keeps the top-left corner in place, unlike zooming.
  draw_sprite_stretched(1, 250, 150, 20, 4);
  expect_block(250, 150, 270, 154, kRed, 0);
  draw_sprite(1, 260.5, 10.5);
  expect_block(260, 10, 270, 20, kRed, 0);
}

TEST_F(Commands2dTest, RotatedSpriteCommands) {
  BasicString name(sprite_file.c_str());
  load_sprite_file(name, 1);
  // The commands draw in the left 100 columns and the direct calls draw the same 100 pixels to the
  // right, so both must match pixel by pixel. The .7 positions show that the fraction reaches the
  // drawing code unchanged.
  draw_sprite_rotated(1, 50, 50, 30);
  theGraphics->draw_sprite_rotated(1, 150, 50, 30, 1.0f);
  draw_sprite_rotated_zoomed(1, 50.7, 150, 30, 2);
  theGraphics->draw_sprite_rotated(1, 150.7f, 150, 30, 2.0f);
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 100; ++x) ASSERT_EQ(drawn(x, y), drawn(x + 100, y)) << x << "," << y;
  }
  // Without a red centre, two blank halves would also match.
  EXPECT_EQ(drawn(55, 55), kRed);
  EXPECT_EQ(drawn(55, 155), kRed);
}

TEST_F(Commands2dTest, PrimitiveCommands) {
  // A negative width extends to the left and includes the starting column: 20 - 10 + 1 = 11, so
  // columns 11 to 20 are filled.
  draw_rect(20, 20, -10, 5, 0x0000FF);
  expect_block(11, 20, 21, 25, kRed, 0);
  // Both end points belong to the line, so 100 to 104 is five pixels.
  draw_line(100, 10, 104, 10, 0x00FF00);
  expect_block(100, 10, 105, 11, 0x07E0, 0);
  draw_line(200, 200, 203, 203, 0xFFFFFF);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(drawn(200 + i, 200 + i), 0xFFFF) << i;
  EXPECT_EQ(drawn(201, 200), 0);
  set_pixel(300.9, 100.2, 0x8000FF);
  EXPECT_EQ(drawn(300, 100), kKey);
  // Reading back loses the low bits that 565 cannot hold: red 0xFF returns as 31 << 3 = 0xF8,
  // while blue 0x80 survives.
  EXPECT_EQ(get_pixel(300, 100), 0x8000F8);
  EXPECT_EQ(get_pixel(-1, 0), 0);
  // White first, so that the 0 written next is a visible change.
  set_pixel(5, 5, 0xFFFFFF);
  set_pixel(5, 5, -1);  // a negative colour converts to 0
  EXPECT_EQ(drawn(5, 5), 0);
  // The viewport shifts both drawing and reading: get_pixel(1, 1) below reads screen pixel (41,
  // 61).
  set_viewport(40, 60, 0, 0);
  draw_rect(0, 0, 2, 2, 0x0000FF);
  expect_block(40, 60, 42, 62, kRed, 0);
  EXPECT_EQ(get_pixel(1, 1), 0x0000F8);
  set_viewport(0, 0, 0, 0);
}

TEST_F(Commands2dTest, SizesAndSettings) {
  Number w = 0, h = 0;
  get_screen_size(w, h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  // w and h still hold 320 and 240, so the zero sum shows that an unknown sprite number overwrites
  // both.
  get_sprite_size(70000, w, h);
  EXPECT_EQ(w + h, 0);
  EXPECT_EQ(is_fullscreen(), 0.0);
  theGraphics->set_fullscreen();
  EXPECT_EQ(is_fullscreen(), 1.0);
  set_frame_rate(25);
  EXPECT_EQ(theGraphics->settings.ms_per_frame, 40.0);
  EXPECT_EQ(get_sprite_texture_id(3), 0.0);
  EXPECT_EQ(get_sprite_texture_id(-3), 0.0);
  EXPECT_EQ(get_sprite_texture_id(65536), 0.0);
}

TEST_F(Commands2dTest, TextCommandsUseTheCurrentFont) {
  theGraphics->load_builtin_font(0);
  BasicString digits("2.5");
  print_text(digits, 10, 10);
  // Must print the same three glyphs as the text "2.5", 20 pixels lower; 3 * 8 = 24 columns are
  // compared.
  print_number(2.5, 10, 30);
  bool any = false;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 24; ++x) {
      ASSERT_EQ(drawn(10 + x, 10 + y), drawn(10 + x, 30 + y)) << x << "," << y;
      // Guards against a match of two blank areas.
      any = any || drawn(10 + x, 10 + y) == 0xFFFF;
    }
  }
  EXPECT_TRUE(any);
  // Font 1 is empty: nothing is drawn.
  set_font(1);
  print_text(digits, 100, 100);
  expect_block(100, 100, 130, 110, 0, 0);
}

TEST_F(Commands2dTest, GrabAndCollideCommands) {
  draw_rect(10, 10, 4, 4, 0x0000FF);
  // The grabbed 6 x 6 area is larger than the 4 x 4 rectangle, so the size must come from the
  // arguments and not from what was drawn.
  grab_sprite(2, 10, 10, 6, 6);
  Number w = 0, h = 0;
  get_sprite_size(2, w, h);
  EXPECT_EQ(w, 6);
  EXPECT_EQ(theGraphics->sprites[2].pixels[0], kRed);
  grab_background();
  EXPECT_EQ(theGraphics->screen_images[0].width, 320);
  theGraphics->present_frame();
  EXPECT_EQ(drawn(12, 12), kRed) << "the grabbed background starts the next frame";

  BasicString name(sprite_file.c_str());
  load_sprite_file(name, 6);
  load_sprite_file(name, 7);
  // Arguments: a, xa, ya, b, xb, yb.
  EXPECT_EQ(sprites_collide(6, 0, 0, 7, 5, 5), 1.0);
  EXPECT_EQ(sprites_collide(6, 0, 0, 7, 6, 0), 0.0);
  EXPECT_EQ(sprites_collide(6, 100, 0, 7, 0, 0), 0.0);
}

TEST_F(Commands2dTest, SavingCommands) {
  draw_rect(0, 0, 320, 240, 0x00FF00);
  BasicString screen_file(dir.file("screen.bmp").c_str());
  save_screen_bmp(screen_file);
  struct stat st;
  ASSERT_EQ(stat(screen_file.c_str(), &st), 0);
  // A 54-byte header and 3 bytes per pixel; a row of 960 bytes is a multiple of 4 and needs no
  // padding.
  EXPECT_EQ(st.st_size, 54 + 320 * 3 * 240);
  grab_sprite(1, 0, 0, 5, 1);
  BasicString sprite_bmp(dir.file("sprite.bmp").c_str());
  save_sprite_bmp(sprite_bmp, 1);
  ASSERT_EQ(stat(sprite_bmp.c_str(), &st), 0);
  // A row of 5 pixels is 15 bytes, padded to 16: 54 + 16 = 70.
  EXPECT_EQ(st.st_size, 70);
}

TEST_F(Commands2dTest, FrameTimeAndElapsedTime) {
  // Equal times differ by 0, for which 1 is reported.
  theFrameTimeMs = thePrevFrameTimeMs = graphics_now_ms();
  EXPECT_EQ(get_frame_time_ms(), 1.0) << "before two frames";
  // Frames in step: each starts right after the previous one's pacing.
  for (int i = 0; i < 3; ++i) show_screen();
  EXPECT_NEAR(get_frame_time_ms(), 1000.0 / 30, 0.1);
  theTimerBaseMs = graphics_now_ms();
  // The clock is simulated, so half a second passes without waiting.
  sim::advance_clock_us(500000);
  EXPECT_NEAR(get_elapsed_ms(), 500.0, 0.1);
}

TEST_F(Commands2dTest, FadeToBitmapCrossFadesAndKeepsTheBitmap) {
  const std::string file = dir.file("blue.png");
  ASSERT_TRUE(run_convert("-size 320x240 xc:'rgb(0,0,255)' PNG24:" + file));
  BasicString missing(dir.file("missing.png").c_str());
  const uint64_t frames_before_missing = sim::frame_count();
  fade_to_bitmap(missing);
  EXPECT_EQ(sim::frame_count(), frames_before_missing);

  draw_rect(0, 0, 320, 240, 0x0000FF);  // red
  // Must be set before the fade starts. Frame 20 of about 45 falls well inside the fade, and no
  // frame is shown before `before` is read, so both use the same count.
  sim::set_frame_dump(dir.path(), std::to_string(sim::frame_count() + 20));
  const uint64_t before = sim::frame_count();
  BasicString name(file.c_str());
  fade_to_bitmap(name);
  sim::set_frame_dump("");
  const uint64_t frames = sim::frame_count() - before;
  EXPECT_GE(frames, 44u);
  EXPECT_LE(frames, 47u);
  // The displayed frame is one array of 320-pixel rows: this is row 160, column 100.
  EXPECT_EQ(sim::displayed_frame()[160 * 320 + 100], 0x001F);
  // The bitmap stays as the background in image 0, while images 1 and 2 must be free again after
  // the fade.
  EXPECT_EQ(theGraphics->screen_images[0].width, 320);
  EXPECT_TRUE(theGraphics->screen_images[1].empty());
  EXPECT_TRUE(theGraphics->screen_images[2].empty());
  // A frame in the middle holds both pictures.
  const std::string png = dir.file("frame-" + std::string(6 - std::to_string(before + 20).size(), '0') +
                                   std::to_string(before + 20) + ".png");
  ASSERT_TRUE(run_convert(png + " -crop 1x1+5+5 -depth 8 rgb:" + dir.file("mid.rgb")));
  const std::vector<uint8_t> mid = read_raw_rgb(dir.file("mid.rgb"));
  ASSERT_EQ(mid.size(), 3u);
  // Red has started to fade but is not gone, and blue has started to appear but is not full. The
  // wide range leaves room for the exact step the frame falls on.
  EXPECT_GT(mid[0], 40);
  EXPECT_LT(mid[0], 215);
  EXPECT_GT(mid[2], 40);
  EXPECT_LT(mid[2], 215);
}

}  // namespace
