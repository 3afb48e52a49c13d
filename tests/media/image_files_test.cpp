// BMP and PNG files made by ImageMagick at test time load to the pixels that
// ImageMagick itself reports; damaged files are refused; the writers produce
// files that ImageMagick reads back.
#include "media/image_files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "flat_picture.h"
#include "printed_by.h"
#include "media/image565.h"
#include "address_space.h"
#include "child_checks.h"
#include "sanitizer.h"
#include "screen_fixture.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

std::string convert_tool() { return fs::exists("/usr/bin/convert") ? "/usr/bin/convert" : "convert"; }

Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
void write_file(const fs::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}
uint32_t le32(const Bytes& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
void put_le32(Bytes* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

class ImageFilesTest : public ScreenTest {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/image_files_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // 9 by 5 pixels of 45 different colours, one of them the default key
    // (255, 0, 128), and a copy with transparent pixels.
    ASSERT_TRUE(magick("-size 9x5 xc:black -channel R -fx i/8 -channel G -fx j/4 -channel B -fx \"(i+j)/12\" +channel "
                       "-fill \"#FF0080\" -draw \"point 2,1\" -depth 8 " + path("src.png")));
    ASSERT_TRUE(magick(path("src.png") + " -alpha set -channel A -fx \"i<3?0:(j==4?0.5:1)\" +channel " +
                       path("alpha.png")));
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  static std::string path(const std::string& name) { return (dir_ / name).string(); }
  static bool magick(const std::string& args) {
    const std::string cmd = convert_tool() + " " + args + " 2>&1";
    const int rc = std::system(cmd.c_str());
    EXPECT_EQ(rc, 0) << cmd;
    return rc == 0;
  }
  // What ImageMagick reads from `file`: 8-bit R, G, B, A per pixel, rows top down.
  static Bytes magick_rgba(const std::string& file) {
    const std::string raw = file + ".rgba";
    if (!magick(file + " -depth 8 rgba:" + raw)) return {};
    return read_file(raw);
  }
  // One ImageMagick run making every job's file from image `source` (0 or 1)
  // of `inputs`.
  struct Job {
    int source;
    std::string options;
    std::string file;
  };
  static bool magick_batch(const std::string& inputs, const std::vector<Job>& jobs) {
    std::string args = "-respect-parentheses " + inputs;
    for (const Job& j : jobs) {
      args += " \\( -clone " + std::to_string(j.source) + " " + j.options + " -write " + j.file + " +delete \\)";
    }
    return magick(args + " null:");
  }
  // What ImageMagick reads from each file, in one run.
  static std::vector<Bytes> magick_rgba_all(const std::vector<std::string>& files) {
    std::string args;
    for (const auto& f : files) args += f + " ";
    if (!magick(args + "-depth 8 +adjoin rgba:" + path("report_%d.rgba"))) return {};
    std::vector<Bytes> out;
    for (size_t i = 0; i < files.size(); ++i) out.push_back(read_file(path("report_" + std::to_string(i) + ".rgba")));
    return out;
  }
  static Bytes picture_bytes(const RgbaImage& img) {
    return Bytes(img.data, img.data + static_cast<size_t>(img.width) * img.height * 4);
  }

  static fs::path dir_;
};
fs::path ImageFilesTest::dir_;

// RGBA rows of `width` pixels in the opposite order.
Bytes upside_down(const Bytes& rgba, size_t width) {
  Bytes out;
  const size_t row = width * 4;
  for (size_t at = rgba.size(); at >= row; at -= row) out.insert(out.end(), rgba.begin() + (at - row), rgba.begin() + at);
  return out;
}

// Turns a bottom-up BMP into the same picture stored top down.
Bytes to_top_down(const Bytes& bmp) {
  Bytes out = bmp;
  const uint32_t offset = le32(bmp, 10);
  const int32_t w = static_cast<int32_t>(le32(bmp, 18)), h = static_cast<int32_t>(le32(bmp, 22));
  const uint32_t bits = bmp[28] | bmp[29] << 8;
  const size_t row = (bits * static_cast<uint32_t>(w) + 31) / 32 * 4;
  for (int32_t r = 0; r < h; ++r) {
    std::copy_n(bmp.begin() + offset + r * row, row, out.begin() + offset + (h - 1 - r) * row);
  }
  put_le32(&out, 22, static_cast<uint32_t>(-h));
  return out;
}

TEST_F(ImageFilesTest, BmpFilesLoadToThePixelsImageMagickReports) {
  const struct {
    const char* name;
    const char* options;  // a "BMP3:" prefix asks for the plain 40-byte header
    const char* prefix;
    int bits;
  } cases[] = {
      {"b1.bmp", "+dither -colors 2", "", 1},
      {"b1v3.bmp", "+dither -colors 2", "BMP3:", 1},
      {"b4.bmp", "+dither -colors 9 -compress none", "", 4},
      {"b4v3.bmp", "+dither -colors 9 -compress none", "BMP3:", 4},
      {"b8.bmp", "-type palette -compress none", "", 8},
      {"b8v3.bmp", "-type palette -compress none", "BMP3:", 8},
      {"b24.bmp", "-type truecolor", "", 24},
      {"b24v3.bmp", "-type truecolor", "BMP3:", 24},
      {"b32.bmp", "-type truecolormatte", "", 32},
  };
  std::vector<Job> jobs;
  for (const auto& c : cases) jobs.push_back({0, c.options, std::string(c.prefix) + path(c.name)});
  ASSERT_TRUE(magick_batch(path("src.png"), jobs));
  std::vector<std::string> files;
  for (const auto& c : cases) {
    const Bytes bytes = read_file(path(c.name));
    ASSERT_EQ(bytes[28], c.bits) << c.name << ": ImageMagick chose another depth";
    ASSERT_EQ(bytes[30], c.bits == 32 ? 3 : 0) << c.name << ": ImageMagick compressed it";
    write_file(path(std::string("td_") + c.name), to_top_down(bytes));
    files.push_back(path(c.name));
    files.push_back(path(std::string("td_") + c.name));
  }
  const std::vector<Bytes> reports = magick_rgba_all(files);
  ASSERT_EQ(reports.size(), files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    RgbaImage img;
    ASSERT_EQ(img.load_bmp(files[i].c_str(), kNoKeyColour), 1);
    EXPECT_EQ(img.width, 9);
    EXPECT_EQ(img.height, 5);
    // A negative height counts as its absolute value and the rows are still
    // taken as bottom up: a top-down file comes out upside down.
    EXPECT_EQ(picture_bytes(img), i % 2 == 0 ? reports[i] : upside_down(reports[i], 9));
  }
  // Top down and bottom up hold the same picture.
  EXPECT_EQ(reports[0], reports[1]);
}

TEST_F(ImageFilesTest, BmpKeyColourBecomesTransparent) {
  ASSERT_TRUE(magick(path("src.png") + " -type truecolor BMP3:" + path("key.bmp")));
  RgbaImage img;
  ASSERT_EQ(img.load_bmp(path("key.bmp").c_str(), kDefaultKeyColour), 1);
  const uint8_t* keyed = img.pixel(2, 1);
  EXPECT_EQ(Bytes(keyed, keyed + 4), (Bytes{0, 0, 0, 0}));
  int transparent = 0;
  for (int i = 0; i < 45; ++i) transparent += img.data[i * 4 + 3] == 0;
  EXPECT_EQ(transparent, 1);

  ASSERT_EQ(img.load_bmp(path("key.bmp").c_str(), kNoKeyColour), 1);
  EXPECT_EQ(Bytes(img.pixel(2, 1), img.pixel(2, 1) + 4), (Bytes{255, 0, 128, 255}));
}

TEST_F(ImageFilesTest, PngFilesLoadToThePixelsImageMagickReports) {
  const struct {
    const char* name;
    int source;  // 0 opaque, 1 with transparent and half-transparent pixels
    const char* options;
    const char* prefix;
    int channels;
  } cases[] = {
      {"grey.png", 0, "-colorspace Gray -define png:color-type=0 -define png:bit-depth=8", "", 1},
      {"grey2.png", 0, "-colorspace Gray -depth 2 -define png:color-type=0 -define png:bit-depth=2", "", 1},
      {"palette.png", 0, "", "PNG8:", 3},
      {"palette_trns.png", 1, "-channel A -threshold 50% +channel", "PNG8:", 4},
      {"rgb.png", 0, "", "PNG24:", 3},
      {"rgb16.png", 0, "", "PNG48:", 3},
      {"rgba.png", 1, "", "PNG32:", 4},
      {"rgba16.png", 1, "", "PNG64:", 4},
      {"interlaced.png", 1, "-interlace PNG", "PNG32:", 4},
      {"interlaced_rgb.png", 0, "-interlace PNG", "PNG24:", 3},
      {"interlaced_grey.png", 0, "-colorspace Gray -interlace PNG -define png:color-type=0 -define png:bit-depth=8", "", 1},
  };
  std::vector<Job> jobs;
  std::vector<std::string> files;
  for (const auto& c : cases) {
    jobs.push_back({c.source, c.options, std::string(c.prefix) + path(c.name)});
    files.push_back(path(c.name));
  }
  ASSERT_TRUE(magick_batch(path("src.png") + " " + path("alpha.png"), jobs));
  const std::vector<Bytes> reports = magick_rgba_all(files);
  ASSERT_EQ(reports.size(), files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    const char* file = files[i].c_str();
    int w = 0, h = 0, row_bytes = 0, channels = 0;
    ASSERT_EQ(PngReader::open(file, &w, &h, &row_bytes, &channels), 1);
    PngReader::close();
    EXPECT_EQ(channels, cases[i].channels);
    EXPECT_EQ(row_bytes, w * channels);

    RgbaImage img;
    ASSERT_EQ(img.load_png(file, kNoKeyColour), 1);
    EXPECT_EQ(img.width, 9);
    EXPECT_EQ(img.height, 5);
    EXPECT_EQ(picture_bytes(img), reports[i]);
    // The BMP reader turns PNG files away.
    RgbaImage as_bmp;
    EXPECT_EQ(as_bmp.load_bmp(file, kNoKeyColour), 0);
  }
}

TEST_F(ImageFilesTest, PngKeyAppliesToRgbOnly) {
  ASSERT_TRUE(magick(path("src.png") + " PNG24:" + path("key_rgb.png")));
  RgbaImage img;
  ASSERT_EQ(img.load_png(path("key_rgb.png").c_str(), kDefaultKeyColour), 1);
  EXPECT_EQ(Bytes(img.pixel(2, 1), img.pixel(2, 1) + 4), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(img.pixel(3, 1)[3], 255);

  ASSERT_TRUE(magick(path("src.png") + " -alpha set PNG32:" + path("key_rgba.png")));
  ASSERT_EQ(img.load_png(path("key_rgba.png").c_str(), kDefaultKeyColour), 1);
  EXPECT_EQ(Bytes(img.pixel(2, 1), img.pixel(2, 1) + 4), (Bytes{255, 0, 128, 255}));
}

TEST_F(ImageFilesTest, GreyWithAlphaIsRefused) {
  ASSERT_TRUE(magick(path("alpha.png") + " -colorspace Gray -define png:color-type=4 " + path("grey_alpha.png")));
  RgbaImage img;
  ASSERT_TRUE(img.resize(2, 2));
  EXPECT_EQ(img.load_png(path("grey_alpha.png").c_str(), kNoKeyColour), 0);
  EXPECT_EQ(img.width, 2);  // untouched
}

// Offset of the first chunk of `type` in a PNG file.
size_t find_chunk(const Bytes& png, const char* type) {
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t len = png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
    if (std::equal(type, type + 4, png.begin() + at + 4)) return at;
    at += 12 + len;
  }
  ADD_FAILURE() << "no chunk " << type;
  return 8;
}

// The chunk at `at` with its CRC recomputed.
void fix_png_crc(Bytes* png, size_t at) {
  const uint32_t len = (*png)[at] << 24 | (*png)[at + 1] << 16 | (*png)[at + 2] << 8 | (*png)[at + 3];
  const uLong crc = crc32(0, png->data() + at + 4, len + 4);
  for (int i = 0; i < 4; ++i) (*png)[at + 8 + len + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
}
void put_be32(Bytes* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

TEST_F(ImageFilesTest, DamagedFilesAreRefused) {
  ASSERT_TRUE(magick(path("src.png") + " -type truecolor BMP3:" + path("good24.bmp")));
  ASSERT_TRUE(magick(path("src.png") + " -type palette -compress none BMP3:" + path("good8.bmp")));
  ASSERT_TRUE(magick(path("src.png") + " -type truecolormatte " + path("good32.bmp")));
  ASSERT_TRUE(magick(path("src.png") + " PNG24:" + path("good.png")));
  ASSERT_TRUE(magick(path("src.png") + " -type palette -compress RLE BMP3:" + path("rle8.bmp")));
  const Bytes bmp24 = read_file(path("good24.bmp")), bmp8 = read_file(path("good8.bmp"));
  const Bytes bmp32 = read_file(path("good32.bmp")), png = read_file(path("good.png"));

  auto with = [](Bytes b, size_t at, uint32_t v) {
    put_le32(&b, at, v);
    return b;
  };
  auto with16 = [](Bytes b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v), b[at + 1] = static_cast<uint8_t>(v >> 8);
    return b;
  };
  auto cut = [](Bytes b, size_t n) {
    b.resize(n);
    return b;
  };
  auto png_with_size = [&](uint32_t w, uint32_t h) {
    Bytes b = png;
    put_be32(&b, 16, w);
    put_be32(&b, 20, h);
    fix_png_crc(&b, 8);
    return b;
  };
  const size_t idat = find_chunk(png, "IDAT");
  const size_t idat_len = png[idat + 2] << 8 | png[idat + 3];
  Bytes png_bad_data = png;
  png_bad_data[idat + 8 + idat_len / 2] ^= 0x55;  // inside the image data: a CRC error

  const struct {
    const char* what;
    Bytes file;
  } cases[] = {
      {"empty", {}},
      {"only the magic", {'B', 'M'}},
      {"truncated header", cut(bmp24, 30)},
      {"truncated pixel data", cut(bmp24, bmp24.size() - 1)},
      {"truncated palette", cut(bmp8, 60)},
      {"huge width", with(bmp24, 18, 100000)},
      {"huge height", with(bmp24, 22, 100000)},
      {"most negative height", with(bmp24, 22, 0x80000000u)},
      {"zero width", with(bmp24, 18, 0)},
      {"zero height", with(bmp24, 22, 0)},
      {"too many pixels in all", with(with(bmp24, 18, 8000), 22, 8000)},
      {"data offset past the end", with(bmp24, 10, static_cast<uint32_t>(bmp24.size()) + 1)},
      {"data offset inside the header", with(bmp24, 10, 20)},
      {"data offset far off", with(bmp24, 10, 0xFFFFFFF0u)},
      {"unknown header size", with(bmp24, 14, 12)},
      {"huge header size", with(bmp24, 14, 0xFFFFFFFFu)},
      {"two planes", with16(bmp24, 26, 2)},
      {"16 bits", with16(bmp24, 28, 16)},
      {"2 bits", with16(bmp8, 28, 2)},
      {"run-length compression", read_file(path("rle8.bmp"))},
      {"run-length compression claimed", with(bmp8, 30, 1)},
      {"bit fields on 24 bits", with(bmp24, 30, 3)},
      {"other channel masks", with(bmp32, 54, 0x0000FF00u)},
      {"bad magic", with16(bmp24, 0, 0x4D42 ^ 0x0101)},
      {"png: truncated in the image data", cut(png, idat + 8 + idat_len / 2)},
      {"png: truncated before the end chunk", cut(png, find_chunk(png, "IEND"))},
      {"png: only the signature", cut(png, 8)},
      {"png: damaged data", png_bad_data},
      {"png: huge width", png_with_size(100000, 5)},
      {"png: too many pixels in all", png_with_size(8000, 8000)},
      {"png: zero height", png_with_size(9, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = path("damaged.bin");
    write_file(file, c.file);
    RgbaImage img;
    ASSERT_TRUE(img.resize(3, 3));
    EXPECT_EQ(img.load_bmp(file.c_str(), kNoKeyColour), 0);
    EXPECT_EQ(img.data, nullptr);
    EXPECT_EQ(img.width, 0);
    EXPECT_EQ(img.capacity, 0);
    EXPECT_EQ(img.load_png(file.c_str(), kNoKeyColour), 0);
    Image565 sprite;
    EXPECT_EQ(sprite.load(file.c_str(), kDefaultKeyColour), 0);
    EXPECT_TRUE(sprite.empty());
  }
  RgbaImage img;
  EXPECT_EQ(img.load_bmp(path("missing.bmp").c_str(), kNoKeyColour), 0);
  EXPECT_EQ(img.load_png(path("missing.png").c_str(), kNoKeyColour), 0);
}

TEST_F(ImageFilesTest, ThePaletteIsWhatLiesBeforeThePixelData) {
  // The colour count is not consulted: claiming 2 colours changes nothing.
  ASSERT_TRUE(magick(path("src.png") + " -type palette -compress none BMP3:" + path("short.bmp")));
  Bytes b = read_file(path("short.bmp"));
  put_le32(&b, 46, 2);
  write_file(path("short.bmp"), b);
  RgbaImage img;
  ASSERT_EQ(img.load_bmp(path("short.bmp").c_str(), kNoKeyColour), 1);
  EXPECT_EQ(picture_bytes(img), magick_rgba(path("src.png")));

  // A palette of two entries, pixels using indices beyond it: those read as
  // black, nothing is read past the palette. 3 by 2, rows of 4 bytes, bottom up.
  Bytes small(54 + 8 + 8, 0);
  small[0] = 'B', small[1] = 'M';
  put_le32(&small, 2, static_cast<uint32_t>(small.size()));
  put_le32(&small, 10, 62);
  put_le32(&small, 14, 40);
  put_le32(&small, 18, 3);
  put_le32(&small, 22, 2);
  small[26] = 1, small[28] = 8;
  const uint8_t palette[8] = {10, 20, 30, 0, 40, 50, 60, 0};  // B, G, R, unused
  std::copy_n(palette, 8, small.begin() + 54);
  const uint8_t indices[8] = {0, 1, 2, 0, 255, 1, 0, 0};  // bottom row, then top row
  std::copy_n(indices, 8, small.begin() + 62);
  write_file(path("two_colours.bmp"), small);
  ASSERT_EQ(img.load_bmp(path("two_colours.bmp").c_str(), kNoKeyColour), 1);
  EXPECT_EQ(picture_bytes(img), (Bytes{0, 0, 0, 255, 60, 50, 40, 255, 30, 20, 10, 255,
                                       30, 20, 10, 255, 60, 50, 40, 255, 0, 0, 0, 255}));
}

TEST_F(ImageFilesTest, ReadersReuseALargeEnoughBuffer) {
  ASSERT_TRUE(magick("-size 3x2 xc:red PNG24:" + path("small.png")));
  RgbaImage img;
  ASSERT_TRUE(img.resize(20, 20));
  uint8_t* buffer = img.data;
  ASSERT_EQ(img.load_png(path("small.png").c_str(), kNoKeyColour), 1);
  EXPECT_EQ(img.data, buffer);
  EXPECT_EQ(img.capacity, 20 * 20 * 4);
  EXPECT_EQ(img.width, 3);
  ASSERT_TRUE(magick(path("src.png") + " PNG24:" + path("bigger.png")));
  img.release();
  ASSERT_TRUE(img.resize(1, 1));
  EXPECT_EQ(img.capacity, 4);
  ASSERT_EQ(img.load_png(path("bigger.png").c_str(), kNoKeyColour), 1);
  EXPECT_EQ(img.capacity, 9 * 5 * 4);
}

// Records the size a reader asks about and gives the answer set.
struct RecordingCheck : PictureSizeCheck {
  explicit RecordingCheck(bool answer) : answer(answer) {
    context = this;
    accepts = [](void* self, int32_t w, int32_t h) {
      RecordingCheck& c = *static_cast<RecordingCheck*>(self);
      ++c.asked;
      c.width = w, c.height = h;
      return c.answer;
    };
  }
  bool answer;
  int asked = 0;
  int32_t width = 0, height = 0;
};

TEST_F(ImageFilesTest, ASizeCheckIsAskedWithTheHeadersSizeBeforeAnythingIsDecoded) {
  const std::string bmp = path("flat.bmp"), png = path("flat.png"), cut = path("flat_cut.png");
  ASSERT_TRUE(write_flat_bmp(bmp, 9, 5, 1, 2, 3));
  ASSERT_TRUE(write_flat_png(png, 9, 5, 1, 2, 3));
  const Bytes whole = read_file(png);
  const size_t idat = find_chunk(whole, "IDAT");
  write_file(cut, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(idat + 10)));
  using Loader = int (RgbaImage::*)(const char*, RgbColour, PictureSizeCheck*);
  const struct {
    const char* what;
    Loader load;
    std::string file;
  } readers[] = {{"bmp", &RgbaImage::load_bmp, bmp}, {"png", &RgbaImage::load_png, png}};
  for (const auto& r : readers) {
    SCOPED_TRACE(r.what);
    RgbaImage img;
    RecordingCheck refuse(false);
    ASSERT_TRUE(img.resize(2, 2));
    EXPECT_EQ((img.*r.load)(r.file.c_str(), kNoKeyColour, &refuse), 0);
    EXPECT_EQ(refuse.asked, 1);
    EXPECT_EQ(refuse.width, 9);
    EXPECT_EQ(refuse.height, 5);
    EXPECT_EQ(img.data, nullptr);  // refused for its size: empty
    RecordingCheck accept(true);
    ASSERT_EQ((img.*r.load)(r.file.c_str(), kNoKeyColour, &accept), 1);
    EXPECT_EQ(accept.asked, 1);
    for (int i = 0; i < 9 * 5; ++i) ASSERT_EQ(Bytes(img.data + 4 * i, img.data + 4 * i + 4), (Bytes{1, 2, 3, 255})) << i;
  }
  // Damaged image data is found only while decoding, after the check: the
  // picture is empty. A file turned away at its header is never asked about.
  RgbaImage img;
  ASSERT_TRUE(img.resize(2, 2));
  RecordingCheck accept(true);
  EXPECT_EQ(img.load_png(cut.c_str(), kNoKeyColour, &accept), 0);
  EXPECT_EQ(accept.asked, 1);
  EXPECT_EQ(img.data, nullptr);
  EXPECT_EQ(img.width, 0);
  RecordingCheck never(true);
  ASSERT_TRUE(img.resize(2, 2));
  EXPECT_EQ(img.load_png(bmp.c_str(), kNoKeyColour, &never), 0);
  EXPECT_EQ(img.width, 2);  // untouched
  EXPECT_EQ(img.load_bmp(png.c_str(), kNoKeyColour, &never), 0);
  EXPECT_EQ(img.load_png(path("missing.png").c_str(), kNoKeyColour, &never), 0);
  EXPECT_EQ(never.asked, 0);
}

// In a child process: ends it with status 1 and `why` when `ok` is false.
void require(bool ok, const std::string& why) {
  if (ok) return;
  std::fprintf(stderr, "%s\n", why.c_str());
  std::exit(1);
}

TEST_F(ImageFilesTest, ReadersTakeOnlyRegularFilesWhateverTheCaseOfTheirName) {
  ASSERT_EQ(mkfifo(path("pipe.png").c_str(), 0600), 0);
  fs::create_directory(path("folder.bmp"));
  ASSERT_TRUE(write_flat_bmp(path("case.bmp"), 3, 2, 1, 2, 3));
  ASSERT_TRUE(write_flat_png(path("case.png"), 3, 2, 1, 2, 3));
  // In a child: opening the FIFO waits for a writer and reading "/dev/zero"
  // never ends; should either happen, the alarm ends the child and the
  // test fails.
  EXPECT_EXIT(
      {
        alarm(10);
        printed_by([&] {
          for (const std::string& name : {path("pipe.png"), path("PIPE.png"), path("Pipe.PNG"), std::string("/dev/zero"),
                                          std::string("/dev/ZERO"), path("folder.bmp"), path("FOLDER.bmp")}) {
            RgbaImage img;
            require(img.resize(2, 2), "resize");
            require(img.load_bmp(name.c_str(), kNoKeyColour) == 0 && img.data == nullptr, "load_bmp took " + name);
            require(img.load_png(name.c_str(), kNoKeyColour) == 0, "load_png took " + name);
            Image565 sprite;
            require(sprite.load(name.c_str(), kDefaultKeyColour) == 0 && sprite.empty(), "Image565::load took " + name);
          }
          // A regular file keeps its readers' ways: the BMP reader finds it in
          // other letter case, the PNG reader only by its exact name.
          RgbaImage img;
          require(img.load_bmp(path("CASE.bmp").c_str(), kNoKeyColour) == 1, "CASE.bmp");
          require(img.load_png(path("CASE.png").c_str(), kNoKeyColour) == 0, "CASE.png");
          require(img.load_png(path("case.png").c_str(), kNoKeyColour) == 1, "case.png");
        });
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

// The console's lower memory: what the program's heap may grow by.
constexpr uint64_t kConsoleHeap = uint64_t{32} << 20;

TEST_F(ImageFilesTest, AHugePictureIsRefusedWithAMessageAndTheProgramGoesOn) {
  if (!address_space_limits_apply()) GTEST_SKIP() << "no address-space limit applies to the program here";
  // 4,096 x 4,096 of one colour: a 2 KB PNG and a 2 MB BMP. Decoded, 64 MB;
  // as RGB565, 32 MB, more than any run of upper memory.
  const std::string png = path("huge.png"), bmp = path("huge.bmp");
  ASSERT_TRUE(write_flat_png(png, 4096, 4096, 10, 200, 30));
  ASSERT_TRUE(write_flat_bmp(bmp, 4096, 4096, 10, 200, 30));
  EXPECT_LT(fs::file_size(png), 4096u);
  EXPECT_EXIT(
      {
        // 120 MB in all (or 16 MB more than the program has now, should that
        // be more): the decoded copy cannot be had either way.
        limit_address_space(std::max<uint64_t>(uint64_t{120} << 20, address_space_now() + (uint64_t{16} << 20)));
        Image565 sprite;
        int result = -1;
        std::string out = printed_by([&] { result = sprite.load(png.c_str(), kDefaultKeyColour); });
        require(result == 0 && sprite.empty() && out == "UpperMalloc out of mem!Out of memory\n",
                "Image565::load printed: " + out);
        // The readers alone, with the console's heap to grow in: the decoded
        // copy cannot be had.
        limit_address_space(address_space_now() + kConsoleHeap);
        RgbaImage picture;
        out = printed_by([&] { result = picture.load_png(png.c_str(), kNoKeyColour); });
        require(result == 0 && picture.data == nullptr && out == "# malloc error: " + png + " (4096 x 4096)\n",
                "load_png printed: " + out);
        out = printed_by([&] { result = picture.load_bmp(bmp.c_str(), kNoKeyColour); });
        require(result == 0 && picture.data == nullptr && out == "# malloc error: " + bmp + " (4096 x 4096)\n",
                "load_bmp printed: " + out);
        // The program goes on: small pictures still load.
        require(picture.load_png(path("src.png").c_str(), kNoKeyColour) == 1 && picture.width == 9, "small png");
        require(sprite.load(path("src.png").c_str(), kDefaultKeyColour) == 1, "small sprite");
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(ImageFilesTest, TheLargestPictureTheConsoleLoadsStillLoads) {
  // 3,072 x 2,048: 24 MB decoded in the heap, 12 MB of RGB565 in upper
  // memory. One row more than 4,096 x 2,048 (8 Mpx) is more than the whole
  // heap decoded, and more than the largest run of upper memory as RGB565.
  const std::string largest = path("largest.png"), too_large = path("too_large.png");
  ASSERT_TRUE(write_flat_png(largest, 3072, 2048, 10, 200, 30));
  ASSERT_TRUE(write_flat_png(too_large, 4096, 2049, 10, 200, 30));
  const bool limited = address_space_limits_apply();
  EXPECT_EXIT(
      {
        if (limited) limit_address_space(address_space_now() + kConsoleHeap);
        Image565 image;
        int result = -1;
        std::string out = printed_by([&] { result = image.load(largest.c_str(), kNoKeyColour); });
        require(result == 1 && image.width == 3072 && image.height == 2048 && out.empty(), "largest printed: " + out);
        const Rgb565 colour = rgb_bytes_to_565(10, 200, 30);
        for (int64_t i : {int64_t{0}, int64_t{3071}, int64_t{3072} * 1000 + 17, int64_t{3072} * 2048 - 1})
          require(image.pixels[i] == colour, "pixel " + std::to_string(i));
        out = printed_by([&] { result = image.load(too_large.c_str(), kNoKeyColour); });
        require(result == 0 && image.empty() && out == "UpperMalloc out of mem!Out of memory\n",
                "too large as RGB565 printed: " + out);
        if (limited) {
          RgbaImage picture;
          limit_address_space(address_space_now() + kConsoleHeap);
          out = printed_by([&] { result = picture.load_png(too_large.c_str(), kNoKeyColour); });
          require(result == 0 && out == "# malloc error: " + too_large + " (4096 x 2049)\n", "too large printed: " + out);
        }
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

// A BMP refused for its size is not given to the PNG reader after it: libpng
// would only say on the error stream that it is not a PNG file.
TEST_F(ImageFilesTest, ABmpRefusedForItsSizeIsNotTriedAsPng) {
  const std::string too_large = path("too_large.bmp"), too_wide = path("too_wide.bmp");
  // More than upper memory holds as RGB565; wider than any picture loads.
  ASSERT_TRUE(write_flat_bmp(too_large, 4096, 2049, 10, 200, 30));
  ASSERT_TRUE(write_flat_bmp(too_wide, kMaxImageSide + 1, 1, 10, 200, 30));
  struct Case {
    std::string file;
    std::string printed;
  };
  for (const Case& c : {Case{too_large, "UpperMalloc out of mem!Out of memory\n"}, Case{too_wide, ""}}) {
    SCOPED_TRACE(c.file);
    Image565 image;
    int result = -1;
    testing::internal::CaptureStderr();
    const std::string out = printed_by([&] { result = image.load(c.file.c_str(), kNoKeyColour); });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(image.empty());
    EXPECT_EQ(out, c.printed);
    EXPECT_EQ(err, "");
  }
  // A picture that fits still loads.
  Image565 image;
  EXPECT_EQ(image.load(path("src.png").c_str(), kNoKeyColour), 1);
}

class ImageSaveTest : public ScreenTest {};

TEST_F(ImageSaveTest, Saved24BitBmpHasPaddedRowsAndReadsBack) {
  char dir_pattern[] = "/tmp/image_save_test_XXXXXX";
  ASSERT_NE(mkdtemp(dir_pattern), nullptr);
  const fs::path dir = dir_pattern;
  for (int w : {5, 3, 4}) {
    RgbaImage picture;
    ASSERT_TRUE(picture.resize(w, 2));
    for (int i = 0; i < w * 2; ++i) {
      picture.data[i * 4] = static_cast<uint8_t>(40 * i), picture.data[i * 4 + 1] = static_cast<uint8_t>(255 - 20 * i);
      picture.data[i * 4 + 2] = static_cast<uint8_t>(7 * i), picture.data[i * 4 + 3] = 255;
    }
    Image565 img;
    img.from_rgba(picture, kDefaultKeyColour, nullptr);
    const std::string file = (dir / ("saved" + std::to_string(w) + ".bmp")).string();
    ASSERT_EQ(img.save_bmp(file.c_str()), 1);
    const Bytes b = read_file(file);
    const uint32_t row = (static_cast<uint32_t>(w) * 3 + 3) & ~3u;
    ASSERT_EQ(b.size(), 54 + row * 2);
    EXPECT_EQ(le32(b, 2), b.size());
    EXPECT_EQ(le32(b, 10), 54u);
    EXPECT_EQ(le32(b, 14), 40u);
    EXPECT_EQ(le32(b, 38), 10000u);
    EXPECT_EQ(b[28], 24);

    // The engine's reader and ImageMagick both see the Rgb565 colours shifted up.
    RgbaImage back;
    ASSERT_EQ(back.load_bmp(file.c_str(), kNoKeyColour), 1);
    Bytes want;
    for (int i = 0; i < w * 2; ++i) {
      const RgbColour c = rgb565_to_rgb(img.pixels[i]);
      want.insert(want.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 255});
    }
    EXPECT_EQ(Bytes(back.data, back.data + w * 2 * 4), want);
    const std::string raw = file + ".rgba";
    ASSERT_EQ(std::system((convert_tool() + " " + file + " -depth 8 rgba:" + raw).c_str()), 0);
    EXPECT_EQ(read_file(raw), want);
  }
  // A 5 by 1 image: rows of 16 bytes, a file of 70.
  RgbaImage one_row;
  ASSERT_TRUE(one_row.resize(5, 1));
  for (int i = 0; i < 5; ++i) one_row.data[i * 4 + 3] = 255;
  Image565 img;
  img.from_rgba(one_row, kDefaultKeyColour, nullptr);
  const std::string file = (dir / "row.bmp").string();
  ASSERT_EQ(img.save_bmp(file.c_str()), 1);
  const Bytes b = read_file(file);
  EXPECT_EQ(b.size(), 70u);
  EXPECT_EQ(le32(b, 2), 70u);

  // Nowhere to write: both messages and 0.
  testing::internal::CaptureStdout();
  const std::string bad = (dir / "no_such_dir" / "x.bmp").string();
  EXPECT_EQ(img.save_bmp(bad.c_str()), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("can't write to file: " + bad + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("can't open out file " + bad + "\n"), std::string::npos) << out;
  EXPECT_EQ(img.save_bmp(nullptr), 0);
  fs::remove_all(dir);
}

// `img` becomes a w by h picture of colours that differ with `seed`.
void seeded_picture(Image565& img, int w, int h, int seed) {
  RgbaImage picture;
  EXPECT_TRUE(picture.resize(w, h));
  for (int i = 0; i < w * h; ++i) {
    picture.data[i * 4] = static_cast<uint8_t>(i * 5 + seed);
    picture.data[i * 4 + 1] = static_cast<uint8_t>(i * 3 + 2 * seed);
    picture.data[i * 4 + 2] = static_cast<uint8_t>(i + 3 * seed);
    picture.data[i * 4 + 3] = 255;
  }
  img.from_rgba(picture, kDefaultKeyColour, nullptr);
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A larger picture saved over an old one on a full file system: the save
// answers 0, and the old picture is there byte for byte, with nothing beside
// it. Run in a child with a small tmpfs of its own (needs the right to mount).
TEST_F(ImageSaveTest, ASaveThatCannotBeWrittenKeepsTheOldPicture) {
  char dir_pattern[] = "/tmp/image_save_test_XXXXXX";
  ASSERT_NE(mkdtemp(dir_pattern), nullptr);
  const fs::path dir = dir_pattern;
  Image565 old_picture, new_picture;
  seeded_picture(old_picture, 4, 4, 1);
  seeded_picture(new_picture, 64, 64, 2);  // 12 KiB of rows
  const ChildEnd end = run_on_small_tmpfs(dir.string(), 64 * 1024, [&] {
    if (old_picture.save_bmp("picture.bmp") != 1) return 10;
    const Bytes old_bytes = read_file("picture.bmp");
    if (fill_file_system("filler") <= 0) return 11;
    if (new_picture.save_bmp("picture.bmp") != 0) return 13;
    if (read_file("picture.bmp") != old_bytes) return 14;
    if (names_in(".") != std::vector<std::string>{"filler", "picture.bmp"}) return 15;
    return 0;
  });
  fs::remove_all(dir);
  if (end.exited_with(kCannotMount)) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root and mount)";
  EXPECT_TRUE(end.exited_with(0)) << end.text();
}

// A picture whose rows memory cannot hold is not saved, and the old
// picture stays: the save answers 0 with the message, in a child whose
// address space leaves less than the rows take.
TEST_F(ImageSaveTest, ASaveWithoutMemoryForItsRowsKeepsTheOldPicture) {
  if (!address_space_limits_apply()) GTEST_SKIP() << "no address-space limit applies to the program here";
  char dir_pattern[] = "/tmp/image_save_test_XXXXXX";
  ASSERT_NE(mkdtemp(dir_pattern), nullptr);
  const fs::path dir = dir_pattern;
  Image565 old_picture, new_picture;
  seeded_picture(old_picture, 4, 4, 1);
  seeded_picture(new_picture, 2000, 2000, 2);  // 12 MB of rows
  const ChildEnd end = run_in_child([&] {
    if (chdir(dir.c_str()) != 0) return 9;
    if (old_picture.save_bmp("picture.bmp") != 1) return 10;
    const Bytes old_bytes = read_file("picture.bmp");
    std::printf("ready\n");  // standard output's buffer is made now
    limit_address_space(address_space_now() + (4u << 20));
    int saved = -1;
    const std::string printed = printed_by([&] { saved = new_picture.save_bmp("picture.bmp"); });
    if (saved != 0) return 11;
    if (printed != "can't write to file: picture.bmp\n") return 12;
    if (read_file("picture.bmp") != old_bytes) return 13;
    if (names_in(".") != std::vector<std::string>{"picture.bmp"}) return 14;
    return 0;
  });
  fs::remove_all(dir);
  EXPECT_TRUE(end.exited_with(0)) << end.text();
}

// A FIFO named as the picture is refused at once (run in a child that an
// alarm ends, should the open wait for a reader); a link is replaced by the
// new picture, and the file it pointed to is left as it was.
TEST_F(ImageSaveTest, FifoAndLinkTargetsAreNeverWrittenThrough) {
  char dir_pattern[] = "/tmp/image_save_test_XXXXXX";
  ASSERT_NE(mkdtemp(dir_pattern), nullptr);
  const fs::path dir = dir_pattern;
  Image565 img;
  seeded_picture(img, 5, 3, 7);
  const std::string fifo = (dir / "fifo.bmp").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const ChildEnd end = run_in_child([&] {
    int saved = -1;
    const std::string printed = printed_by([&] { saved = img.save_bmp(fifo.c_str()); });
    if (saved != 0) return 10;
    if (printed != "can't write to file: " + fifo + "\ncan't open out file " + fifo + "\n") return 11;
    return 0;
  });
  EXPECT_TRUE(end.exited_with(0)) << end.text();
  struct stat st {};
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  const std::string plain = (dir / "plain.bmp").string();
  ASSERT_EQ(img.save_bmp(plain.c_str()), 1);
  const Bytes picture = read_file(plain);
  write_file(dir / "target.bmp", Bytes{'o', 'l', 'd'});
  fs::create_symlink(dir / "target.bmp", dir / "link.bmp");
  fs::create_symlink(dir / "nowhere" / "x.bmp", dir / "dangling.bmp");
  for (const char* name : {"link.bmp", "dangling.bmp"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(img.save_bmp((dir / name).string().c_str()), 1);
    EXPECT_EQ(read_file(dir / name), picture);
    EXPECT_FALSE(fs::is_symlink(dir / name));
  }
  EXPECT_EQ(read_file(dir / "target.bmp"), (Bytes{'o', 'l', 'd'}));
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"dangling.bmp", "fifo.bmp", "link.bmp", "plain.bmp", "target.bmp"}));
  fs::remove_all(dir);
}

TEST_F(ImageFilesTest, RgbaPngWriterStoresBgraWordsAsRgba) {
  const uint32_t px[6] = {0xFF0000FFu, 0x80FF0000u, 0x0000FF00u, 0xFF102030u, 0xFFFFFFFFu, 0x00000000u};
  const std::string file = path("written.png");
  ASSERT_EQ(write_rgba_png(file.c_str(), px, 3, 2), 1);
  Bytes want;
  for (uint32_t p : px) want.insert(want.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)});
  EXPECT_EQ(magick_rgba(file), want);
  RgbaImage img;
  ASSERT_EQ(img.load_png(file.c_str(), kNoKeyColour), 1);
  EXPECT_EQ(picture_bytes(img), want);
  EXPECT_EQ(write_rgba_png(path("no_dir/x.png").c_str(), px, 3, 2), 0);
}

}  // namespace
