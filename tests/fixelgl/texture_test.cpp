/*
 * Drives the texture calls through the GL functions and then reads the renderer's own records: the
 * buckets, the bound record, the level images and the count of upper-memory blocks in use. That
 * count is compared before and after a call, so a leaked temporary or a pixmap kept too long shows
 * as a changed sum. The fixture starts a new renderer for each test, so names and buckets begin
 * from the same state. The last test calls the conversion and resampling helpers directly on small
 * arrays.
 */
#include "fixelgl/texture.h"

#include <gtest/gtest.h>

#include <vector>

#include "fixelgl/gl.h"
#include "fixelgl/list.h"
#include "fixelgl/render_target.h"
#include "memory/upper_memory.h"
#include "fixelgl/support/renderer_fixture.h"
#include "upper_memory_taken.h"

namespace {

using TextureTest = RendererTest;

// Builds tightly packed RGB rows whose colours tell where a texel came from. Up to 32 columns and
// 64 rows fit without the bytes wrapping, and x * 8 and y * 4 survive the cut to 5 and 6 bits:
// column 31 gives 248, and 248 >> 3 is 31 again.
std::vector<uint8_t> rgb_image(int w, int h) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 3];
      p[0] = static_cast<uint8_t>(x * 8);  // red follows the column
      p[1] = static_cast<uint8_t>(y * 4);  // green follows the row
      p[2] = 0xFF;
    }
  return px;
}

// A name counts as taken once binding has made its record, not when it is handed out, so two calls
// in a row may return the same names.
TEST_F(TextureTest, GenTexturesCountsFromTheLargestName) {
  unsigned names[2] = {};
  glGenTextures(2, names);
  EXPECT_EQ(names[0], 1u);
  EXPECT_EQ(names[1], 2u);
  glGenTextures(2, names);  // nothing created: the same names again
  EXPECT_EQ(names[0], 1u);
  glBindTexture(GL_TEXTURE_2D, 1);
  glBindTexture(GL_TEXTURE_2D, 2);
  glGenTextures(2, names);
  EXPECT_EQ(names[0], 3u);
  EXPECT_EQ(names[1], 4u);
  names[0] = 77;
  glGenTextures(0, names);
  EXPECT_EQ(names[0], 77u);
}

// Names 300 and 44 differ by 256 and so meet in bucket 44. The newer record goes in at the head,
// with the links set both ways, and the second bind of 300 must find the old record behind it
// instead of making another.
TEST_F(TextureTest, BindingFindsOrMakesTheRecordInItsBucket) {
  glBindTexture(GL_TEXTURE_2D, 300);
  GLTextureRecord* t = context()->bound_texture;
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->name, 300);
  EXPECT_EQ(context()->texture_buckets[44], t);
  glBindTexture(GL_TEXTURE_2D, 44);  // same bucket: at its head
  GLTextureRecord* u = context()->bound_texture;
  EXPECT_EQ(context()->texture_buckets[44], u);
  EXPECT_EQ(u->next, t);
  EXPECT_EQ(t->previous, u);
  glBindTexture(GL_TEXTURE_2D, 300);
  EXPECT_EQ(context()->bound_texture, t);

  // Texture 0 already has its record, so binding it, even twice, takes no block.
  const uint32_t used = blocks_in_use();
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_EQ(context()->bound_texture, context()->texture_buckets[0]);
  EXPECT_EQ(context()->bound_texture->name, 0);
  EXPECT_EQ(blocks_in_use(), used);
}

// Each death test runs its call in a child process, so the failed assertion leaves this process's
// renderer untouched. The patterns are regular expressions, hence the escaped brackets and stars.
TEST_F(TextureTest, BindingChecksTargetAndName) {
  EXPECT_DEATH(glBindTexture(GL_TEXTURE, 1),
               "void glopBindTexture\\(GLContext\\*, GLParam\\*\\): Assertion `target == GL_TEXTURE_2D && texture "
               ">= 0' failed");
  EXPECT_DEATH(glBindTexture(GL_TEXTURE_2D, -1), "Assertion `target == GL_TEXTURE_2D");
}

TEST_F(TextureTest, FullSizeImageIsConvertedDirectly) {
  glBindTexture(GL_TEXTURE_2D, 1);
  std::vector<uint8_t> px(256 * 256 * 3, 0xFF);
  px[0] = 0xFF, px[1] = 0, px[2] = 0;                       // pure red
  px[3] = 0x87, px[4] = 0x43, px[5] = 0x21;                 // truncated channels
  const uint32_t used = blocks_in_use();
  glTexImage2D(GL_TEXTURE_2D, 0, 3, 256, 256, 0, GL_RGB, GL_UNSIGNED_BYTE, px.data());
  const GLTextureImage& im = context()->bound_texture->levels[0];
  ASSERT_NE(im.pixmap, nullptr);
  EXPECT_EQ(im.width, 256);
  EXPECT_EQ(im.height, 256);
  // 256 * 256 texels of two bytes are 131072 bytes, which take 128 blocks.
  EXPECT_EQ(GetUpperSize(im.pixmap), 131072);
  EXPECT_EQ(blocks_in_use(), used + 128);  // no temporary block left behind
  EXPECT_EQ(im.pixmap[0], 0xF800);
  // The low bits are dropped, not rounded: 0x87 >> 3 = 16, 0x43 >> 2 = 16 and 0x21 >> 3 = 4, so
  // the texel is 0x8204.
  EXPECT_EQ(im.pixmap[1], ((0x87 >> 3) << 11) | ((0x43 >> 2) << 5) | (0x21 >> 3));
  EXPECT_EQ(im.pixmap[65535], 0xFFFF);

  // A new image for the level replaces the old pixmap.
  glTexImage2D(GL_TEXTURE_2D, 0, 3, 256, 256, 0, GL_RGB, GL_UNSIGNED_BYTE, px.data());
  EXPECT_EQ(blocks_in_use(), used + 128);
}

TEST_F(TextureTest, SmallerImageIsResampledByNearestTexel) {
  glBindTexture(GL_TEXTURE_2D, 1);
  const std::vector<uint8_t> px = rgb_image(32, 64);
  const uint32_t used = blocks_in_use();
  glTexImage2D(GL_TEXTURE_2D, 3, 3, 32, 64, 0, GL_RGB, GL_UNSIGNED_BYTE, const_cast<uint8_t*>(px.data()));
  const uint16_t* t = context()->bound_texture->levels[3].pixmap;
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(blocks_in_use(), used + 128);
  // x step 32 * 256 - 1, y step 64 * 256 - 1 (16.16): each source texel covers
  // about 8 columns and 4 rows.
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      // At x = 255 the column is 255 * 8191 >> 16 = 31, and at y = 255 the row is 255 * 16383 >>
      // 16 = 63, so the last samples stay inside the 32 by 64 source.
      const int sx = static_cast<int>((static_cast<uint32_t>(x) * (32 * 256 - 1)) >> 16);
      const int sy = static_cast<int>((static_cast<uint32_t>(y) * (64 * 256 - 1)) >> 16);
      const uint16_t want = static_cast<uint16_t>((((sx * 8) >> 3) << 11) | (((sy * 4) >> 2) << 5) | 0x1F);
      ASSERT_EQ(t[y * 256 + x], want) << x << "," << y;
    }
  EXPECT_EQ(t[7] >> 11, 0);  // column 7 still samples source column 0
  EXPECT_EQ(t[8] >> 11, 0);  // the step is one short of 8: column 8 too
  EXPECT_EQ(t[9] >> 11, 1);
}

TEST_F(TextureTest, ImagesThatCannotBeStoredSafelyAreRefused) {
  glBindTexture(GL_TEXTURE_2D, 1);
  std::vector<uint8_t> px(4 * 4 * 3, 0x80);
  const uint32_t used = blocks_in_use();
  // Each case breaks one rule: the level, a side that is zero or negative, a side that is too
  // long, or missing pixels. px holds just 48 bytes, while 32768 by 1 would need 98304, so a
  // refusal has to come before the pixels are read.
  const struct {
    int level, width, height;
    bool pixels;
  } cases[] = {{11, 4, 4, true}, {-1, 4, 4, true}, {0, 0, 4, true},    {0, 4, -2, true},
               {0, 32768, 1, true}, {0, 1, 40000, true}, {0, 4, 4, false}};
  for (const auto& c : cases) {
    glTexImage2D(GL_TEXTURE_2D, c.level, 3, c.width, c.height, 0, GL_RGB, GL_UNSIGNED_BYTE,
                 c.pixels ? px.data() : nullptr);
    EXPECT_EQ(blocks_in_use(), used) << c.level << " " << c.width << "x" << c.height;
  }
  for (const GLTextureImage& im : context()->bound_texture->levels) EXPECT_EQ(im.pixmap, nullptr);
  // Without a bound texture there is nothing to write into.
  context()->bound_texture = nullptr;
  glTexImage2D(GL_TEXTURE_2D, 0, 3, 4, 4, 0, GL_RGB, GL_UNSIGNED_BYTE, px.data());
  EXPECT_EQ(blocks_in_use(), used);
}

TEST_F(TextureTest, WithoutMemoryNothingIsMadeAndTheProgramGoesOn) {
  std::vector<uint8_t> full(256 * 256 * 3, 0x40);
  const std::vector<uint8_t> small = rgb_image(32, 64);
  glBindTexture(GL_TEXTURE_2D, 5);
  glTexImage2D(GL_TEXTURE_2D, 1, 3, 256, 256, 0, GL_RGB, GL_UNSIGNED_BYTE, full.data());
  GLTextureRecord* five = context()->bound_texture;
  const uint16_t* level_1 = five->levels[1].pixmap;
  ASSERT_NE(level_1, nullptr);
  {
    // While this object lives there is no upper memory to be had; leaving the scope gives it back
    // for the calls at the end. stdout_of keeps what the filling prints out of the test's output.
    const UpperMemoryTaken all(0, [](auto fill) { stdout_of(fill); });
    const uint32_t used = blocks_in_use();
    // An image into an empty level: the level stays empty.
    EXPECT_EQ(stdout_of([&] {
                glTexImage2D(GL_TEXTURE_2D, 2, 3, 256, 256, 0, GL_RGB, GL_UNSIGNED_BYTE, full.data());
              }),
              "UpperMalloc out of mem!");
    EXPECT_EQ(five->levels[2].pixmap, nullptr);
    EXPECT_EQ(five->levels[2].width, 0);
    // No resampling block: the level keeps its image.
    stdout_of([&] {
      glTexImage2D(GL_TEXTURE_2D, 1, 3, 32, 64, 0, GL_RGB, GL_UNSIGNED_BYTE, const_cast<uint8_t*>(small.data()));
    });
    // The old pixmap may be released only once the new image is certain, so both the pointer and
    // its first texel, 0x4208, are checked.
    EXPECT_EQ(five->levels[1].pixmap, level_1);
    EXPECT_EQ(level_1[0], ((0x40 >> 3) << 11) | ((0x40 >> 2) << 5) | (0x40 >> 3));
    // A new name without room for its record: nothing is made or bound.
    EXPECT_EQ(stdout_of([] { glBindTexture(GL_TEXTURE_2D, 7); }), "UpperMalloc out of mem!");
    // Texture 5 was bound before; the failed bind leaves no texture bound rather than the old one,
    // so the upload below cannot land in 5.
    EXPECT_EQ(context()->bound_texture, nullptr);
    EXPECT_EQ(context()->texture_buckets[7], nullptr);
    unsigned name = 0;
    glGenTextures(1, &name);
    EXPECT_EQ(name, 6u);  // 7 was not taken
    stdout_of([&] { glTexImage2D(GL_TEXTURE_2D, 0, 3, 256, 256, 0, GL_RGB, GL_UNSIGNED_BYTE, full.data()); });
    EXPECT_EQ(blocks_in_use(), used);
    // Names that have records still bind.
    glBindTexture(GL_TEXTURE_2D, 5);
    EXPECT_EQ(context()->bound_texture, five);
  }
  // With memory again the same calls make the texture.
  glBindTexture(GL_TEXTURE_2D, 7);
  ASSERT_NE(context()->bound_texture, nullptr);
  glTexImage2D(GL_TEXTURE_2D, 0, 3, 32, 64, 0, GL_RGB, GL_UNSIGNED_BYTE, const_cast<uint8_t*>(small.data()));
  EXPECT_NE(context()->bound_texture->levels[0].pixmap, nullptr);
}

TEST_F(TextureTest, DeletingTexturesFreesThemAndRebindsTextureZero) {
  std::vector<uint8_t> px(256 * 256 * 3, 0x40);
  glBindTexture(GL_TEXTURE_2D, 5);
  glTexImage2D(GL_TEXTURE_2D, 0, 3, 256, 256, 0, GL_RGB, GL_UNSIGNED_BYTE, px.data());
  glTexImage2D(GL_TEXTURE_2D, 2, 3, 256, 256, 0, GL_RGB, GL_UNSIGNED_BYTE, px.data());
  // 261 goes in ahead of 5 in the same bucket, since 261 - 256 = 5; binding 5 again makes it the
  // current texture for the delete below.
  glBindTexture(GL_TEXTURE_2D, 261);  // bucket 5, at the head
  glBindTexture(GL_TEXTURE_2D, 5);
  const uint32_t used = blocks_in_use();

  const unsigned names[] = {0, 999, 5};
  glDeleteTextures(3, names);
  EXPECT_EQ(context()->bound_texture, context()->texture_buckets[0]);
  // Two pixmaps of 128 blocks and one block for the record are given back, 257 in all.
  EXPECT_EQ(blocks_in_use(), used - 2 * 128 - 1);
  GLTextureRecord* head = context()->texture_buckets[5];
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->name, 261);
  EXPECT_EQ(head->next, nullptr);
  EXPECT_EQ(context()->texture_buckets[0]->name, 0);  // texture 0 stays

  const unsigned head_name[] = {261};
  glDeleteTextures(1, head_name);  // not bound: no rebinding
  EXPECT_EQ(context()->texture_buckets[5], nullptr);
  glDeleteTextures(-1, names);
}

TEST_F(TextureTest, DeletingTheBoundTextureWhileCompilingRecordsTheRebinding) {
  glBindTexture(GL_TEXTURE_2D, 5);
  // This list mode both records and runs, so the rebinding has to show in the list's first cell
  // and in the context.
  glNewList(1, GL_COMPILE_AND_EXECUTE);
  const unsigned names[] = {5};
  glDeleteTextures(1, names);
  glEndList();
  EXPECT_EQ(context()->list_slots[1]->first->cells[0].i, 32);
  EXPECT_EQ(context()->bound_texture, context()->texture_buckets[0]);
}

TEST_F(TextureTest, DeletingAfterTheRendererStoppedDoesNothing) {
  gl_stop_renderer();
  const unsigned names[] = {1};
  glDeleteTextures(1, names);
  EXPECT_EQ(theGLContext, nullptr);
}

TEST_F(TextureTest, EnvironmentParametersAndPixelStoreChangeNothing) {
  glBindTexture(GL_TEXTURE_2D, 1);
  // A byte copy of the whole context catches a changed value in any field, though not in what its
  // pointers lead to.
  const std::vector<uint8_t> before(reinterpret_cast<const uint8_t*>(context()),
                                    reinterpret_cast<const uint8_t*>(context()) + sizeof(GLContext));
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const std::vector<uint8_t> after(reinterpret_cast<const uint8_t*>(context()),
                                   reinterpret_cast<const uint8_t*>(context()) + sizeof(GLContext));
  EXPECT_EQ(before, after);

  gl_reset_texture_state(context());
  EXPECT_EQ(context()->bound_texture, nullptr);
  EXPECT_EQ(context()->texturing_on, 0);
}

TEST_F(TextureTest, ImageConversions) {
  const uint8_t src[6] = {0xFF, 0x80, 0x08, 0x12, 0x34, 0x56};
  uint16_t d565[2];
  gl_rgb888_to_rgb565(d565, src, 2, 1);
  EXPECT_EQ(d565[0], (31 << 11) | (32 << 5) | 1);
  uint32_t d32[2];
  gl_rgb888_to_xrgb8888(d32, src, 1, 2);
  EXPECT_EQ(d32[1], 0x123456u);

  const std::vector<uint8_t> img = rgb_image(4, 4);
  std::vector<uint8_t> big(8 * 8 * 3);
  gl_resample_image_nearest(big.data(), 8, 8, img.data(), 4, 4);
  // Step 32767 (one short of a half): (2, 2) still samples (0, 0), (3, 3) samples (1, 1).
  EXPECT_EQ(big[(2 * 8 + 2) * 3], img[0]);
  EXPECT_EQ(big[(3 * 8 + 3) * 3], img[(1 * 4 + 1) * 3]);
  EXPECT_EQ(big[0], img[0]);

  std::vector<uint8_t> smooth(7 * 7 * 3);
  // Seven samples over four columns step by (4 - 1) / (7 - 1) = 0.5 column, which puts sample 1 at
  // 0.5.
  gl_resample_image_smooth(smooth.data(), 7, 7, img.data(), 4, 4);
  EXPECT_EQ(smooth[0], img[0]);
  // Half way between columns 0 and 1 (red 0 and 8): about 4.
  EXPECT_NEAR(smooth[3], 4, 1);
}

}  // namespace
