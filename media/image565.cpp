// Image565: filling from decoded pictures, drawing (plain, keyed, alpha,
// stretched), collisions, rotation, screen grabs and the small helpers.
#include "media/image565.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "media/gp2x_screen.h"
#include "media/image_files.h"
#include "memory/upper_memory.h"

namespace {

// floor(v / 2^n): an arithmetic right shift without shifting a negative value.
int64_t shift_down(int64_t v, int n) {
  // Division truncates towards zero, so negative values are rounded up in magnitude first: for v =
  // -3 and n = 1, d is 2 and -((3 + 2 - 1) / 2) gives -2, where -3 / 2 would give -1.
  const int64_t d = int64_t{1} << n;
  return v >= 0 ? v / d : -((-v + d - 1) / d);
}

int32_t saturate_int32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Sine in 16.16 fixed point by a parabola, in single precision.
int32_t parabola_sine(float angle) {
  float a = angle;
  // A NaN would pass through both loops and reach the integer conversion at the end, which is
  // undefined for it.
  if (!std::isfinite(a)) a = 0.0f;
  // Far-off angles are brought near first, so that the loops below end.
  if (std::fabs(a) > 36000.0f) a = std::fmod(a, 360.0f);
  while (a > 360.0f) a -= 360.0f;
  while (a < 0.0f) a += 360.0f;
  // The second half turn is folded onto negative angles, since sin(180 + t) = sin(-t): 270 becomes
  // -90. The parabola below holds only from -180 to 180.
  if (a > 180.0f) a = 180.0f - a;
  const float x = a / 57.29578f;
  // The parabola is exact at 0, 90 and 180 degrees, and the next line corrects it in between. At
  // 30 degrees x is 0.5236, this gives about 0.5556, and the correction brings it to about 0.5.
  float y = 1.2732395f * x - 0.40528473f * x * std::fabs(x);
  y = y + 0.225f * (y * std::fabs(y) - y);
  return static_cast<int32_t>(y * 65536.0f);
}

}  // namespace

bool Image565::allocate(int32_t w, int32_t h, bool report) {
  const uint64_t bytes = static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 2u;
  // UpperMalloc takes a 32-bit size, so a larger byte count is treated as a failed allocation; cut
  // to 32 bits it could succeed with far too small a run.
  void* p = bytes <= UINT32_MAX ? UpperMalloc(static_cast<uint32_t>(bytes)) : nullptr;
  void* flags = p != nullptr ? UpperMalloc(static_cast<uint32_t>(h)) : nullptr;
  if (p == nullptr || flags == nullptr) {
    if (report) std::puts("Out of memory");
    if (p != nullptr) UpperFree(p);
    return false;
  }
  // The members are set only after both runs are held, and old pointers are overwritten without
  // being freed. Callers must therefore clear the image first.
  pixels = static_cast<Rgb565*>(p);
  row_has_key = static_cast<uint8_t*>(flags);
  width = w;
  height = h;
  return true;
}

void Image565::clear() {
  if (pixels != nullptr) UpperFree(pixels);
  if (row_has_key != nullptr) UpperFree(row_has_key);
  pixels = nullptr;
  row_has_key = nullptr;
  // Only the texture's name is forgotten here; deleting the texture itself is the work of
  // delete_texture_id.
  texture = 0;
  width = 0;
  height = 0;
  has_key = 0;
}

void Image565::from_rgba(const RgbaImage& image, RgbColour key_colour, ImageRect* rect) {
  key = rgb_to_565(key_colour);
  clear();
  ImageRect whole{0, image.width - 1, 0, image.height - 1};
  ImageRect& r = rect != nullptr ? *rect : whole;
  // With a caller's `rect` the clamped bounds are written back into it. For a picture 100 wide, x0
  // = 90 and x1 = 120 become 90 to 99, which is 10 columns as both ends count.
  if (r.x1 > image.width - 1) r.x1 = image.width - 1;
  if (r.y1 > image.height - 1) r.y1 = image.height - 1;
  // An empty rectangle, or one starting outside the picture, gives an empty image.
  if (image.data == nullptr || r.x0 < 0 || r.y0 < 0 || r.x1 < r.x0 || r.y1 < r.y0) return;
  if (!allocate(r.x1 - r.x0 + 1, r.y1 - r.y0 + 1, true)) return;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t flag = 0;
    Rgb565* out = pixels + static_cast<int64_t>(y) * width;
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* p = image.pixel(r.x0 + x, r.y0 + y);
      // Only alpha 0 raises the flag. An opaque pixel whose colour converts to the key's value
      // does not, so has_key tells of transparent pixels here, not of the value's presence.
      if (p[3] == 0) {
        out[x] = key;
        flag = 1;
      } else {
        out[x] = rgb_bytes_to_565(p[0], p[1], p[2]);
      }
    }
    row_has_key[y] = flag;
    if (flag) has_key = 1;
  }
}

bool Image565::upper_memory_holds(int32_t w, int32_t h) {
  Image565 probe;
  // The probe's destructor gives both runs back on return.
  return probe.allocate(w, h, true);
}

int Image565::load(const char* file, RgbColour key_colour) { return load(file, key_colour, key_colour); }

int Image565::load(const char* file, RgbColour key_colour, RgbColour image_key) {
  // Asked once a reader has taken the header: the image's own runs are given
  // back first, as the conversion would, and the two runs the conversion
  // takes are taken and given back, so that it finds them where they were.
  PictureSizeCheck check;
  check.context = this;
  check.accepts = [](void* image, int32_t w, int32_t h) {
    static_cast<Image565*>(image)->clear();
    return upper_memory_holds(w, h);
  };
  RgbaImage picture;
  // If neither reader gets as far as asking the check, the image keeps its old picture; once the
  // check has been asked the old picture is gone, even when decoding then fails.
  if (!picture.load_bmp(file, key_colour, &check) && !picture.load_png(file, key_colour, &check)) return 0;
  from_rgba(picture, image_key, nullptr);
  // from_rgba reports nothing itself, so the pixel pointer shows whether its allocation succeeded.
  return pixels != nullptr ? 1 : 0;
}

void Image565::draw(int x, int y) const {
  if (pixels == nullptr) return;
  const Gp2xScreen& s = theScreen;
  // sx0 and sy0 count the columns and rows cut off at the left and top; the visible size is what
  // remains after the right and bottom are cut too. With width 32 and clip_w 320, x = -10 gives
  // sx0 = 10 and vw = 22, and x = 300 gives vw = 20. The sums are in 64 bits so that coordinates
  // near the int limits do not overflow.
  const int64_t sx0 = x < 0 ? -int64_t{x} : 0;
  const int64_t sy0 = y < 0 ? -int64_t{y} : 0;
  const int64_t vw = (int64_t{x} + width > s.clip_w ? int64_t{s.clip_w} - x : width) - sx0;
  const int64_t vh = (int64_t{y} + height > s.clip_h ? int64_t{s.clip_h} - y : height) - sy0;
  if (vw <= 0 || vh <= 0) return;
  const int64_t dx = x + sx0 + s.clip_x, dy = y + sy0 + s.clip_y;
  if (s.alpha == 0) {
    const uint32_t phys = UpperVirtToPhys(pixels);
    // Without has_key the plain copy also writes pixels that equal the key, whereas the writer
    // loop below skips them whatever has_key says.
    if (has_key) {
      blit_copy_keyed(phys, static_cast<int>(sx0), static_cast<int>(sy0), width * 2, static_cast<int>(dx),
                      static_cast<int>(dy), static_cast<int>(vw), static_cast<int>(vh), key);
    } else {
      blit_copy(phys, static_cast<int>(sx0), static_cast<int>(sy0), width * 2, static_cast<int>(dx),
                static_cast<int>(dy), static_cast<int>(vw), static_cast<int>(vh));
    }
    return;
  }
  const PixelWriter put = s.writer;
  for (int64_t r = 0; r < vh; ++r) {
    const Rgb565* src = pixels + (sy0 + r) * width + sx0;
    Rgb565* dst = s.draw_pixels + (dy + r) * s.width + dx;
    for (int64_t c = 0; c < vw; ++c) {
      if (src[c] != key) put(dst + c, src[c]);
    }
  }
}

void Image565::draw_stretched(int x1, int y1, int x2, int y2) const {
  // Equal rows are turned away here because vstep divides by the height. Equal columns need no
  // test of their own: they make `columns` zero or less, and the function returns before hstep
  // divides.
  if (pixels == nullptr || y1 == y2) return;
  const Gp2xScreen& s = theScreen;
  const int64_t left = std::min(x1, x2), right = std::max(x1, x2);
  const int64_t top = std::min(y1, y2), bottom = std::max(y1, y2);
  const int64_t f = left < 0 ? -left : 0;
  const int64_t i = top < 0 ? -top : 0;
  const int64_t columns = std::min<int64_t>(s.clip_w, right) - left - f;
  // Rows are counted from the unclipped top, so that clipping does not shift the picture. For top
  // = -10, bottom = 250 and clip_h = 240, i is 10 and last_row 250, which draws 240 rows.
  const int64_t last_row = s.clip_h < bottom ? std::min(bottom - top, s.clip_h - top) : bottom - top;
  if (columns <= 0 || last_row - i <= 0) return;
  // Steps are 16.16 fractions of the whole image per target pixel. An image 32 wide stretched to
  // 64 has hstep 1024, and column 3 reads (1024 * 96) >> 16 = source column 1. As the division
  // rounds down, the index stays below the image's width and height.
  const int64_t hstep = 65536 / (right - left), vstep = 65536 / (bottom - top);
  const int64_t dx = left + f + s.clip_x, dy = top + i + s.clip_y;
  const PixelWriter put = s.writer;
  const bool keyed = s.alpha != 0 || has_key;
  for (int64_t r = i; r < last_row; ++r) {
    const Rgb565* src = pixels + ((vstep * (r * height)) >> 16) * width;
    Rgb565* dst = s.draw_pixels + (dy + r - i) * s.width + dx;
    for (int64_t c = f; c < f + columns; ++c) {
      const Rgb565 p = src[(hstep * (c * width)) >> 16];
      if (keyed && p == key) continue;
      if (s.alpha != 0) {
        put(dst + (c - f), p);
      } else {
        dst[c - f] = p;
      }
    }
  }
}

void Image565::draw_background() const {
  if (pixels == nullptr) return;
  // The copy is never keyed, so transparent pixels appear in the key colour. The size is capped at
  // the frame because no clipping is done otherwise.
  blit_copy(UpperVirtToPhys(pixels), 0, 0, width * 2, 0, 0, std::min(width, kFrameWidth),
            std::min(height, kFrameHeight));
}

int Image565::collides_with(int x, int y, const Image565& other, int ox, int oy) const {
  if (pixels == nullptr || other.pixels == nullptr) return 0;
  // The loops run over the overlap of the two rectangles, with right and bottom exclusive: an
  // image 32 wide at x = 0 and another at ox = 32 only touch, and give 0.
  const int64_t left = std::max(x, ox);
  const int64_t right = std::min(int64_t{x} + width, int64_t{ox} + other.width);
  const int64_t top = std::max(y, oy);
  const int64_t bottom = std::min(int64_t{y} + height, int64_t{oy} + other.height);
  if (right < left || bottom < top || left >= right) return 0;
  for (int64_t col = left; col < right; ++col) {
    for (int64_t row = top; row < bottom; ++row) {
      const Rgb565 a = pixels[(row - y) * width + (col - x)];
      const Rgb565 b = other.pixels[(row - oy) * other.width + (col - ox)];
      // Each pixel is compared with its own image's key, since the two keys may differ. The values
      // alone count here, not has_key.
      if (a != key && b != other.key) return 1;
    }
  }
  return 0;
}

void Image565::make_rotated(float angle, Image565* result) const {
  if (result == this) return;  // the result must be another image
  result->clear();
  if (pixels == nullptr) return;
  // 1.42 is just over the square root of 2, the ratio of a square's diagonal to its side, so the
  // corners have room at any angle: 100 gives 142.
  const int64_t side = static_cast<int64_t>(std::max(width, height)) * 142 / 100;
  if (side == 0 || side > kMaxImageSide * 2) return;
  const int32_t s = static_cast<int32_t>(side);
  if (!result->allocate(s, s, false)) return;
  result->key = key;
  // The cosine is the sine a quarter turn further on, so one approximation serves both.
  const int64_t sine = parabola_sine(angle), cosine = parabola_sine(angle + 90.0f);
  const int64_t half = s >> 1;
  for (int32_t cy = 0; cy < s; ++cy) {
    uint8_t flag = 0;
    Rgb565* out = result->pixels + static_cast<int64_t>(cy) * s;
    for (int32_t cx = 0; cx < s; ++cx) {
      const int64_t dx = cx - half, dy = cy - half;
      // Each target pixel is mapped back to the source pixel it shows; mapping forwards would
      // leave holes. The products round down rather than towards zero, so that the steps stay even
      // across the middle, where truncation would repeat a source position.
      const int64_t sx = shift_down(dx * cosine, 16) - shift_down(dy * sine, 16) + width / 2;
      const int64_t sy = shift_down(dx * sine, 16) + shift_down(dy * cosine, 16) + height / 2;
      Rgb565 p = key;
      if (sx >= 0 && sx < width && sy >= 0 && sy < height) p = pixels[sy * width + sx];
      out[cx] = p;
      // Any pixel with the key's value sets the flag, whether it came from outside the source or
      // was copied from it.
      if (p == key) flag = 1;
    }
    result->row_has_key[cy] = flag;
    if (flag) result->has_key = 1;
  }
}

void Image565::grab_screen(int x1, int y1, int x2, int y2, RgbColour key_colour) {
  clear();
  flush_caches();
  const Gp2xScreen& s = theScreen;
  const int64_t w = x1 > x2 ? int64_t{x1} - x2 : int64_t{x2} - x1;
  const int64_t h = y1 > y2 ? int64_t{y1} - y2 : int64_t{y2} - y1;
  // The size is recorded before the test below, so a grab wholly outside the clip rectangle still
  // reports the size asked for. Once past that test it is zeroed again, and only a successful
  // allocate sets it.
  width = saturate_int32(w);
  height = saturate_int32(h);
  if (x1 + w < 0 || x1 >= s.clip_w || y1 + h < 0 || y1 >= s.clip_h || s.draw_pixels == nullptr) return;
  const bool partial = x1 < 0 || y1 < 0 || x1 + w > s.clip_w || y1 + h > s.clip_h;
  width = 0;
  height = 0;
  if (w > INT32_MAX || h > INT32_MAX || !allocate(static_cast<int32_t>(w), static_cast<int32_t>(h), true)) {
    if (w > INT32_MAX || h > INT32_MAX) std::puts("Out of memory");
    return;
  }
  key = rgb_to_565(key_colour);
  // A partial grab starts as all key, and the visible part is copied over it. Every row is then
  // flagged, including rows that end up without a key pixel.
  if (partial) std::fill(pixels, pixels + w * h, key);
  std::memset(row_has_key, partial ? 1 : 0, static_cast<size_t>(h));
  has_key = partial ? 1 : 0;
  // These are the columns that really exist in the clip rectangle. For x1 = -10 and w = 32 they
  // run from 0 to 21 and land in image columns 10 to 31, leaving 0 to 9 as key.
  const int64_t c0 = std::max<int64_t>(0, x1), c1 = std::min<int64_t>(x1 + w, s.clip_w);
  const int64_t r0 = std::max<int64_t>(0, y1), r1 = std::min<int64_t>(y1 + h, s.clip_h);
  for (int64_t row = r0; row < r1; ++row) {
    const Rgb565* src = s.draw_pixels + (row + s.clip_y) * s.width + s.clip_x;
    Rgb565* dst = pixels + (row - y1) * w;
    for (int64_t col = c0; col < c1; ++col) {
      dst[col - x1] = src[col];
      if (src[col] == key) {
        row_has_key[row - y1] = 1;
        has_key = 1;
      }
    }
  }
}

void Image565::copy_from(const Image565& other) {
  // Clearing first would destroy the source when an image is copied onto itself.
  if (&other == this) return;
  clear();
  if (other.pixels == nullptr || !allocate(other.width, other.height, true)) return;
  std::memcpy(pixels, other.pixels, static_cast<size_t>(width) * static_cast<size_t>(height) * 2);
  if (other.row_has_key != nullptr) {
    std::memcpy(row_has_key, other.row_has_key, static_cast<size_t>(height));
  } else {
    std::memset(row_has_key, 0, static_cast<size_t>(height));
  }
  // Keyed draws use this image's own key, so it must already equal the other's for the copy to
  // show the same transparent pixels.
  has_key = other.has_key;
}

void Image565::grab_back_buffer() {
  clear();
  const Gp2xScreen& s = theScreen;
  if (s.draw_pixels == nullptr || s.width <= 0 || s.height <= 0) return;
  if (!allocate(s.width, s.height, true)) return;
  std::memcpy(pixels, s.draw_pixels, static_cast<size_t>(width) * static_cast<size_t>(height) * 2);
  // has_key stays 0 from clear(), so at alpha 0 draw() copies the buffer whole, whatever colours
  // it holds.
  std::memset(row_has_key, 0, static_cast<size_t>(height));
}

void Image565::transpose() {
  if (pixels == nullptr) return;
  Image565 turned;
  if (!turned.allocate(height, width, true)) {
    // Without memory for the turned copy the image ends up empty, not unturned.
    clear();
    return;
  }
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // The new rows are `height` long. In an image 3 wide and 2 high, pixel (2, 0) moves from
      // index 2 to 2 * 2 + 0 = 4.
      turned.pixels[static_cast<int64_t>(x) * height + y] = pixels[static_cast<int64_t>(y) * width + x];
    }
  }
  // Row flags follow the pixels: a new row holds a key pixel when any of its pixels is the key.
  for (int32_t r = 0; r < turned.height; ++r) {
    const Rgb565* row = turned.pixels + static_cast<int64_t>(r) * turned.width;
    turned.row_has_key[r] = has_key && std::find(row, row + turned.width, key) != row + turned.width;
  }
  // clear() zeroes has_key and texture, so both are saved across it; the key survives by itself.
  const uint8_t keyed = has_key;
  const int32_t tex = texture;
  clear();
  pixels = turned.pixels;
  row_has_key = turned.row_has_key;
  width = turned.width;
  height = turned.height;
  has_key = keyed;
  texture = tex;
  // The runs now belong to this image. Left in `turned`, they would be freed by its destructor
  // while still in use here.
  turned.pixels = nullptr;
  turned.row_has_key = nullptr;
}

void Image565::make_cross_image() {
  RgbaImage picture;
  if (!picture.resize(14, 14)) return;
  for (int32_t y = 0; y < 14; ++y) {
    for (int32_t x = 0; x < 14; ++x) {
      uint8_t* p = picture.pixel(x, y);
      // The two diagonals are drawn in rows 4 to 9 only: row 4 has white at x = 4 and 9, row 6 at
      // 6 and 7.
      const bool cross = y >= 4 && y <= 9 && (x == y || x == 13 - y);
      p[0] = cross ? 255 : 0;
      p[1] = cross ? 255 : 0;
      p[2] = 255;
      p[3] = 255;
    }
  }
  from_rgba(picture, kNoKeyColour, nullptr);
}
