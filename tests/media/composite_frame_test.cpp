// One whole frame drawn with the 2D commands (background, sprites with and
// without a colour key, text in two fonts, lines and rectangles) and
// presented, compared pixel for pixel with the same picture composed by
// ImageMagick from the same source images.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "media/bitmap_font.h"
#include "media/commands_2d.h"
#include "media/image_files.h"
#include "support/graphics_fixture.h"
#include "support/image_magick.h"
#include "support/scratch_dir.h"

namespace {

class CompositeFrameTest : public GraphicsFixture {
 protected:
  ScratchDir dir;

  std::string quoted(const std::string& s) { return "'" + s + "'"; }

  // The composition steps for ImageMagick of `text` printed with glyph cells
  // of w x h from `font` at (x, y).
  std::string glyph_steps(const std::string& font, const std::string& text, int x, int y, int w,
                          int h) {
    std::string steps;
    for (size_t i = 0; i < text.size(); ++i) {
      const int c = static_cast<unsigned char>(text[i]) % 128;
      steps += " \\( " + font + " -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" +
               std::to_string(c % 16 * w) + "+" + std::to_string(c / 16 * h) +
               " +repage \\) -geometry +" + std::to_string(x + static_cast<int>(i) * w) + "+" +
               std::to_string(y) + " -composite";
    }
    return steps;
  }
};

TEST_F(CompositeFrameTest, FrameMatchesAnIndependentComposition) {
  const std::string bg = dir.file("bg.png");
  const std::string keyed = dir.file("keyed.png");
  const std::string plain = dir.file("plain.png");
  const std::string font0 = dir.file("font0.png");
  const std::string font1 = dir.file("font1.png");
  const std::string expected = dir.file("expected.rgb");

  // The source images.
  ASSERT_TRUE(run_convert("-size 320x240 gradient:'rgb(20,40,200)-rgb(230,140,10)' PNG24:" + bg));
  ASSERT_TRUE(run_convert("-size 24x16 xc:'rgb(255,0,128)' +antialias -fill 'rgb(250,200,30)' "
                          "-draw 'circle 12,8 12,2' -fill 'rgb(10,10,240)' -draw 'rectangle 0,0 5,3' "
                          "PNG24:" + keyed));
  ASSERT_TRUE(run_convert("-size 16x16 gradient:'rgb(255,255,255)-rgb(0,120,60)' PNG24:" + plain));
  // Font 0: the built-in font's picture, written out as it is.
  {
    RgbaImage picture;
    make_builtin_font_image(&picture);
    const std::string raw = dir.file("font0.rgba");
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(picture.data), picture.width * picture.height * 4);
    ASSERT_TRUE(run_convert("-size 128x64 -depth 8 rgba:" + raw + " PNG32:" + font0));
  }
  // Font 1: 128 glyphs of 16 x 16, each a bar whose size follows its code.
  {
    std::string draw;
    for (int c = 0; c < 128; ++c) {
      const int x0 = c % 16 * 16 + 1;
      const int y0 = c / 16 * 16 + 2;
      draw += " rectangle " + std::to_string(x0) + "," + std::to_string(y0) + " " +
              std::to_string(x0 + c % 13 + 1) + "," + std::to_string(y0 + c % 11 + 2);
    }
    ASSERT_TRUE(run_convert("-size 256x128 xc:none +antialias -fill 'rgb(40,250,120)' -draw '" +
                            draw + "' PNG32:" + font1));
  }

  // The engine draws the frame.
  BasicString name(bg.c_str());
  load_background_file(name);
  name.assign_cstr(plain.c_str());
  load_sprite_file(name, 2);
  name.assign_cstr(keyed.c_str());
  load_sprite_file(name, 1);
  draw_sprite(2, -5, 230);  // cut at the screen's edges
  draw_sprite(2, 100, 60);
  draw_sprite(1, 40, 30);
  draw_sprite(1, 310, 100);
  draw_rect(60, 150, 50, 20, 0x2080E0);
  draw_rect(200, 100, -30, 20, 0xF0F0F0);
  draw_line(10, 200, 150, 200, 0x00FFFF);
  draw_line(300, 10, 300, 90, 0xFF00FF);
  draw_line(150, 20, 190, 60, 0x0000FF);
  theGraphics->load_builtin_font(0);
  set_font(0);
  BasicString text("Hello, 42!");
  print_text(text, 20, 110);
  name.assign_cstr(font1.c_str());
  load_font_file(name, 1);
  BasicString text1("Ab3~");
  print_text(text1, 180, 180);
  theGraphics->present_frame();
  const std::vector<uint16_t> frame = sim::displayed_frame();
  ASSERT_EQ(frame.size(), 320u * 240u);

  // ImageMagick composes the same picture.
  std::string points;
  for (int i = 0; i <= 40; ++i) points += " point " + std::to_string(150 + i) + "," + std::to_string(20 + i);
  const std::string command =
      bg + " \\( " + plain + " \\) -geometry -5+230 -composite"
      " \\( " + plain + " \\) -geometry +100+60 -composite"
      " \\( " + keyed + " -transparent 'rgb(255,0,128)' \\) -geometry +40+30 -composite"
      " \\( " + keyed + " -transparent 'rgb(255,0,128)' \\) -geometry +310+100 -composite"
      " +antialias -stroke none"
      " -fill 'rgb(224,128,32)' -draw 'rectangle 60,150 109,169'"
      " -fill 'rgb(240,240,240)' -draw 'rectangle 171,100 200,119'"
      " -fill 'rgb(255,255,0)' -draw 'rectangle 10,200 150,200'"
      " -fill 'rgb(255,0,255)' -draw 'rectangle 300,10 300,90'"
      " -fill 'rgb(255,0,0)' -draw '" + points + "'" +
      glyph_steps(font0, "Hello, 42!", 20, 110, 8, 8) + glyph_steps(font1, "Ab3~", 180, 180, 16, 16) +
      " -depth 8 rgb:" + expected;
  ASSERT_TRUE(run_convert(command));
  const std::vector<uint8_t> rgb = read_raw_rgb(expected);
  ASSERT_EQ(rgb.size(), 320u * 240u * 3u);

  int differences = 0;
  for (int i = 0; i < 320 * 240; ++i) {
    const Rgb565 want = rgb_bytes_to_565(rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]);
    if (frame[i] != want && ++differences <= 10) {
      ADD_FAILURE() << "pixel " << i % 320 << "," << i / 320 << ": frame 0x" << std::hex << frame[i]
                    << ", composed 0x" << want;
    }
  }
  EXPECT_EQ(differences, 0);
  // The picture is not trivially uniform.
  EXPECT_NE(frame[0], frame[319 + 239 * 320]);
}

}  // namespace
