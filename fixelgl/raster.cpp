#include "fixelgl/raster.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "fixelgl/fixed.h"

// Every wrapping step, product and left shift of a signed value goes through
// uint32_t, so the bits are those of two's complement on every host.
namespace {

inline int32_t add32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t sub32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t mul32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t shl32(int32_t v, unsigned k) { return static_cast<int32_t>(static_cast<uint32_t>(v) << k); }

// The full 64-bit product of an sll and a 32-bit integer, modulo 2^64.
inline sll mul_sll_int(sll a, int32_t n) {
  return static_cast<sll>(static_cast<uint64_t>(a) * static_cast<uint64_t>(static_cast<int64_t>(n)));
}

inline uint16_t* pixel_row(ZBufferRecord* zb, int y) {
  return reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(zb->colour_buffer) +
                                     static_cast<size_t>(y) * static_cast<size_t>(zb->line_size));
}
inline uint16_t* depth_row(ZBufferRecord* zb, int y) {
  return zb->depth_buffer + static_cast<size_t>(y) * static_cast<size_t>(zb->width);
}

inline bool inside(const ZRasterWindow& w, int x, int y) { return x >= w.x0 && x <= w.x1 && y >= w.y0 && y <= w.y1; }

// Depths past 16 bits (the near plane's z >> 14 is 65,536) are stored as
// the nearest depth rather than wrapped round to the farthest.
inline uint16_t stored_depth(uint32_t depth) { return static_cast<uint16_t>(depth > 0xFFFFu ? 0xFFFFu : depth); }

// Points and lines: depth z >> 14 taken as signed.
inline void write_tested(ZBufferRecord* zb, int x, int y, int32_t z, uint16_t colour) {
  const int32_t depth = int_sar(z, 14);
  uint16_t* d = depth_row(zb, y) + x;
  if (depth >= static_cast<int32_t>(*d)) {
    pixel_row(zb, y)[x] = colour;
    *d = stored_depth(static_cast<uint32_t>(depth));
  }
}

// floor((a * b + c) / d) for 0 < d < 2^47, a * b + c below 2^80 and a
// quotient below 2^64: the sum is kept in two words, hi * 2^64 + lo, and
// divided through 2^64 = q1 * d + r1.
uint64_t mul_add_div(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
  const uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
  const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const uint64_t mid = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
  uint64_t lo = (mid << 32) | (p00 & 0xFFFFFFFFu);
  uint64_t hi = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
  lo += c;
  if (lo < c) ++hi;
  if (hi == 0) return lo / d;
  const uint64_t q1 = UINT64_MAX / d, r1 = UINT64_MAX % d + 1;
  return hi * q1 + lo / d + (hi * r1 + lo % d) / d;
}

// The walk's minor offset after k steps. Each step adds 2 * minor to the
// error term and a diagonal step takes 2 * major off it, which keeps the
// term in (2 * minor - 2 * major, 2 * minor]; so after k steps the diagonal
// steps number ceil((2 * minor * k - major) / (2 * major)).
struct LineSteps {
  int64_t major, minor;  // major > 0, 0 <= minor <= major, both below 2^32
  int64_t diagonals(int64_t k) const {
    return static_cast<int64_t>(mul_add_div(static_cast<uint64_t>(2 * minor), static_cast<uint64_t>(k),
                                            static_cast<uint64_t>(major - 1), static_cast<uint64_t>(2 * major)));
  }
  // The error term after k steps, with d = diagonals(k): it lies within
  // 2^33 of 0, so the wrap of the unsigned products cancels out.
  int64_t error(int64_t k, int64_t d) const {
    const uint64_t v = static_cast<uint64_t>(2 * minor) * static_cast<uint64_t>(k + 1) - static_cast<uint64_t>(major) -
                       static_cast<uint64_t>(2 * major) * static_cast<uint64_t>(d);
    return static_cast<int64_t>(v);
  }
  // The first step whose minor offset is at least t; major + 1 when none is.
  int64_t first_reaching(int64_t t) const {
    if (t <= 0) return 0;
    if (t > minor) return major + 1;
    return static_cast<int64_t>(mul_add_div(static_cast<uint64_t>(major), static_cast<uint64_t>(2 * t - 1), 0,
                                            static_cast<uint64_t>(2 * minor))) +
           1;
  }
  // The last step whose minor offset is at most t; -1 when none is.
  int64_t last_within(int64_t t) const {
    if (t < 0) return -1;
    if (t >= minor) return major;
    return first_reaching(t + 1) - 1;
  }
};

// The shared line walk: orders the ends downwards (rightwards along a row),
// starts the line's values (line.start(first end, last end, n)) and plots
// the pixels of the n + 1 steps that fall inside the window w, in walk
// order, with plot(x, y, line) and line.step() between them. The walk starts
// at the first step inside w, with the error term and the line's values
// advanced to that step (line.skip(k)), and ends at the last step inside w,
// so a line reaching far beyond w costs no more than the pixels it can write.
template <typename Line, typename Plot>
void walk_line(const ZRasterPoint* p1, const ZRasterPoint* p2, const ZRasterWindow& w, Plot plot) {
  Line line;
  if (p1->y > p2->y || (p1->y == p2->y && p1->x > p2->x)) std::swap(p1, p2);
  const int64_t dx = int64_t{p2->x} - p1->x;
  const int64_t dy = int64_t{p2->y} - p1->y;
  const int64_t adx = dx < 0 ? -dx : dx;
  const int64_t n = std::max(adx, dy);
  line.start(*p1, *p2, static_cast<int32_t>(static_cast<uint32_t>(n)));
  if (n == 0) {
    if (inside(w, p1->x, p1->y)) plot(p1->x, p1->y, line);
    return;
  }
  const int sx = dx < 0 ? -1 : 1;
  const bool x_major = adx >= dy;
  const LineSteps steps{x_major ? adx : dy, x_major ? dy : adx};

  // The window as ranges of the offsets from the first pixel along x
  // (towards p2's side) and along y.
  const int64_t x1 = p1->x, y1 = p1->y;
  const int64_t x_lo = sx > 0 ? w.x0 - x1 : x1 - w.x1;
  const int64_t x_hi = sx > 0 ? w.x1 - x1 : x1 - w.x0;
  const int64_t y_lo = w.y0 - y1, y_hi = w.y1 - y1;
  const int64_t major_lo = x_major ? x_lo : y_lo, major_hi = x_major ? x_hi : y_hi;
  const int64_t minor_lo = x_major ? y_lo : x_lo, minor_hi = x_major ? y_hi : x_hi;
  const int64_t first = std::max({int64_t{0}, major_lo, steps.first_reaching(minor_lo)});
  const int64_t last = std::min({n, major_hi, steps.last_within(minor_hi)});
  if (first > last) return;

  // The pixels of the first and the last step; the walk between them moves
  // monotonically along both axes, so it stays within the rectangle they
  // span, and that lies inside w when both do (always, by the ranges above;
  // checked so that no write can leave the window).
  auto pixel_at = [&](int64_t k, int64_t d, int64_t* x, int64_t* y) {
    *x = x1 + sx * (x_major ? k : d);
    *y = y1 + (x_major ? d : k);
  };
  int64_t a = 2 * steps.minor - steps.major;
  int64_t fx = x1, fy = y1;
  if (first > 0) {
    const int64_t d = steps.diagonals(first);
    a = steps.error(first, d);
    pixel_at(first, d, &fx, &fy);
    line.skip(static_cast<uint32_t>(first));
  }
  int64_t lx = p2->x, ly = p2->y;
  if (last < n) pixel_at(last, steps.diagonals(last), &lx, &ly);
  if (!inside(w, static_cast<int>(fx), static_cast<int>(fy)) || !inside(w, static_cast<int>(lx), static_cast<int>(ly)))
    return;

  int x = static_cast<int>(fx), y = static_cast<int>(fy);
  const int64_t straight = 2 * steps.minor, diagonal = 2 * steps.major - 2 * steps.minor;
  for (int64_t left = last - first;; --left) {
    plot(x, y, line);
    if (left == 0) break;
    line.step();
    if (a > 0) {
      x += sx;
      y += 1;
      a -= diagonal;
    } else {
      if (x_major) x += sx; else y += 1;
      a += straight;
    }
  }
}

// A line in one colour carries nothing along the walk.
struct LinePlain {
  void start(const ZRasterPoint&, const ZRasterPoint&, int32_t) {}
  void skip(uint32_t) {}
  void step() {}
};

// Shaded lines carry each channel as value << 8. The step count n is taken
// as a signed 32-bit value, so from 2^31 steps on the values do not step.
struct LineColour {
  int32_t r = 0, g = 0, b = 0, dr = 0, dg = 0, db = 0;
  void start(const ZRasterPoint& p1, const ZRasterPoint& p2, int32_t n) {
    r = shl32(p1.r, 8);
    g = shl32(p1.g, 8);
    b = shl32(p1.b, 8);
    if (n > 0) {
      dr = shl32(sub32(p2.r, p1.r), 8) / n;
      dg = shl32(sub32(p2.g, p1.g), 8) / n;
      db = shl32(sub32(p2.b, p1.b), 8) / n;
    }
  }
  uint16_t pixel() const {
    return zb_pack_colour(static_cast<int32_t>(static_cast<uint32_t>(r) >> 8),
                          static_cast<int32_t>(static_cast<uint32_t>(g) >> 8),
                          static_cast<int32_t>(static_cast<uint32_t>(b) >> 8));
  }
  // k steps at once: the same wrapping sums as k single steps.
  void skip(uint32_t k) {
    const int32_t n = static_cast<int32_t>(k);
    r = add32(r, mul32(dr, n));
    g = add32(g, mul32(dg, n));
    b = add32(b, mul32(db, n));
  }
  void step() {
    r = add32(r, dr);
    g = add32(g, dg);
    b = add32(b, db);
  }
};

struct LineDepth {
  int32_t z = 0, dz = 0;
  void start(const ZRasterPoint& p1, const ZRasterPoint& p2, int32_t n) {
    z = p1.z;
    if (n > 0) dz = sub32(p2.z, p1.z) / n;
  }
  void skip(uint32_t k) { z = add32(z, mul32(dz, static_cast<int32_t>(k))); }
  void step() { z = add32(z, dz); }
};

struct LineColourDepth {
  LineColour c;
  LineDepth d;
  void start(const ZRasterPoint& p1, const ZRasterPoint& p2, int32_t n) {
    c.start(p1, p2, n);
    d.start(p1, p2, n);
  }
  void skip(uint32_t k) {
    c.skip(k);
    d.skip(k);
  }
  void step() {
    c.step();
    d.step();
  }
};

// ---- Triangles ----------------------------------------------------------

// Up to four integer quantities and two float quantities per triangle.
constexpr int kMaxQ = 4;
constexpr int kMaxF = 2;

struct Gradients {
  int32_t dx[kMaxQ], dy[kMaxQ];
  float fdx[kMaxF], fdy[kMaxF];
};

// One row's span: column x to x + n, with the row's pixel and depth rows.
struct Span {
  uint16_t* pixels;
  uint16_t* depth;
  int x;
  int n;
  bool checked;  // some columns lie outside the write window
  int wx0, wx1;
  template <bool kChecked>
  bool writable(int px) const {
    return !kChecked || (px >= wx0 && px <= wx1);
  }
};

// Edge walk and gradients shared by the four fills. Fill provides
//   static constexpr int kQ, kF;
//   int32_t q(const ZRasterPoint&, int k); float f(const ZRasterPoint&, int k);
//   void prepare(const Gradients&); void span(const Span&, const int32_t* q, const float* f);
template <typename Fill>
void raster_triangle(ZBufferRecord* zb, ZRasterPoint* p0, ZRasterPoint* p1, ZRasterPoint* p2,
                     const ZRasterWindow* window, Fill& fill) {
  constexpr int kQ = Fill::kQ;
  constexpr int kF = Fill::kF;
  // Sort by y; equal rows keep their given order.
  if (p1->y < p0->y) std::swap(p0, p1);
  if (p2->y < p0->y) {
    ZRasterPoint* t = p2;
    p2 = p1;
    p1 = p0;
    p0 = t;
  } else if (p2->y < p1->y) {
    std::swap(p1, p2);
  }

  const int32_t dx1 = sub32(p1->x, p0->x), dy1 = sub32(p1->y, p0->y);
  const int32_t dx2 = sub32(p2->x, p0->x), dy2 = sub32(p2->y, p0->y);
  const int32_t area = sub32(mul32(dx1, dy2), mul32(dx2, dy1));
  if (area == 0) return;

  const sll inv = sll_reciprocal_int(area);
  const sll fdx1 = mul_sll_int(inv, dx1), fdy1 = mul_sll_int(inv, dy1);
  const sll fdx2 = mul_sll_int(inv, dx2), fdy2 = mul_sll_int(inv, dy2);

  Gradients g{};
  for (int k = 0; k < kQ; ++k) {
    const int32_t d1 = sub32(fill.q(*p1, k), fill.q(*p0, k));
    const int32_t d2 = sub32(fill.q(*p2, k), fill.q(*p0, k));
    g.dx[k] = sll_int(sll_sub(mul_sll_int(fdy2, d1), mul_sll_int(fdy1, d2)));
    g.dy[k] = sll_int(sll_sub(mul_sll_int(fdx1, d2), mul_sll_int(fdx2, d1)));
  }
  if (kF > 0) {
    const float ffdx1 = sll_to_float(fdx1), ffdy1 = sll_to_float(fdy1);
    const float ffdx2 = sll_to_float(fdx2), ffdy2 = sll_to_float(fdy2);
    for (int k = 0; k < kF; ++k) {
      const float d1 = fill.f(*p1, k) - fill.f(*p0, k);
      const float d2 = fill.f(*p2, k) - fill.f(*p0, k);
      g.fdx[k] = ffdy2 * d1 - ffdy1 * d2;
      g.fdy[k] = ffdx1 * d2 - ffdx2 * d1;
    }
  }

  const ZRasterWindow w = zb_write_window(zb, window);
  if (w.x0 > w.x1 || w.y0 > w.y1) return;
  {
    const int min_x = std::min({p0->x, p1->x, p2->x}), max_x = std::max({p0->x, p1->x, p2->x});
    if (max_x < w.x0 || min_x > w.x1 || p2->y < w.y0 || p0->y > w.y1) return;
  }
  fill.prepare(g);

  // Left edge state.
  int x = 0;
  int32_t error = 0, derror = 0, step_min = 0, step_max = 0;
  int32_t q_left[kMaxQ] = {}, dq_min[kMaxQ] = {}, dq_max[kMaxQ] = {};
  float f_left[kMaxF] = {}, df_min[kMaxF] = {}, df_max[kMaxF] = {};
  // Right edge state (16.16).
  int32_t xr = 0, slope_r = 0;

  auto set_left = [&](const ZRasterPoint* l1, const ZRasterPoint* l2) {
    const int32_t ldy = sub32(l2->y, l1->y);
    const int32_t slope = ldy > 0 ? shl32(sub32(l2->x, l1->x), 16) / ldy : 0;
    x = l1->x;
    error = 0;
    derror = slope & 0xFFFF;
    step_min = int_sar(slope, 16);
    step_max = add32(step_min, 1);
    for (int k = 0; k < kQ; ++k) {
      q_left[k] = fill.q(*l1, k);
      dq_min[k] = add32(g.dy[k], mul32(g.dx[k], step_min));
      dq_max[k] = add32(dq_min[k], g.dx[k]);
    }
    for (int k = 0; k < kF; ++k) {
      f_left[k] = fill.f(*l1, k);
      df_min[k] = g.fdy[k] + g.fdx[k] * static_cast<float>(step_min);
      df_max[k] = df_min[k] + g.fdx[k];
    }
  };
  auto set_right = [&](const ZRasterPoint* r1, const ZRasterPoint* r2) {
    const int32_t rdy = sub32(r2->y, r1->y);
    slope_r = rdy > 0 ? shl32(sub32(r2->x, r1->x), 16) / rdy : 0;
    xr = shl32(r1->x, 16);
  };

  int y = p0->y;
  for (int part = 0; part < 2; ++part) {
    int64_t rows;
    if (part == 0) {
      if (inv > 0) {
        set_left(p0, p2);
        set_right(p0, p1);
      } else {
        set_left(p0, p1);
        set_right(p0, p2);
      }
      rows = int64_t{p1->y} - p0->y;
    } else {
      if (inv > 0) set_right(p1, p2); else set_left(p1, p2);
      rows = int64_t{p2->y} - p1->y + 1;
    }
    for (; rows > 0; --rows, ++y) {
      if (y > w.y1) return;  // below the window: nothing more to write
      const int xe = int_sar(xr, 16);
      if (y >= w.y0 && y <= w.y1 && xe >= x && xe >= w.x0 && x <= w.x1) {
        Span s{pixel_row(zb, y), depth_row(zb, y), x, xe - x, x < w.x0 || xe > w.x1, w.x0, w.x1};
        fill.span(s, q_left, f_left);
      }
      error = add32(error, derror);
      if (error > 0) {
        error = sub32(error, 0x10000);
        x = add32(x, step_max);
        for (int k = 0; k < kQ; ++k) q_left[k] = add32(q_left[k], dq_max[k]);
        for (int k = 0; k < kF; ++k) f_left[k] += df_max[k];
      } else {
        x = add32(x, step_min);
        for (int k = 0; k < kQ; ++k) q_left[k] = add32(q_left[k], dq_min[k]);
        for (int k = 0; k < kF; ++k) f_left[k] += df_min[k];
      }
      xr = add32(xr, slope_r);
    }
  }
}

// Fills take z as unsigned and shift it logically.
inline bool depth_passes(uint16_t* d, uint32_t z) {
  const uint32_t depth = z >> 14;
  if (depth < *d) return false;
  *d = stored_depth(depth);
  return true;
}

struct FlatFill {
  static constexpr int kQ = 1;
  static constexpr int kF = 0;
  uint16_t colour;
  int32_t dzdx = 0;
  int32_t q(const ZRasterPoint& p, int) const { return p.z; }
  float f(const ZRasterPoint&, int) const { return 0.0f; }
  void prepare(const Gradients& g) { dzdx = g.dx[0]; }
  void span(const Span& s, const int32_t* q, const float* f) const {
    if (s.checked) run<true>(s, q, f); else run<false>(s, q, f);
  }
  template <bool kChecked>
  void run(const Span& s, const int32_t* q, const float*) const {
    uint32_t z = static_cast<uint32_t>(q[0]);
    const uint32_t dz = static_cast<uint32_t>(dzdx);
    for (int px = s.x, end = s.x + s.n; px <= end; ++px, z += dz) {
      if (s.template writable<kChecked>(px) && depth_passes(s.depth + px, z)) s.pixels[px] = colour;
    }
  }
};

struct SmoothFill {
  static constexpr int kQ = 4;  // z, r, g, b
  static constexpr int kF = 0;
  static constexpr uint32_t kGuardBits = (1u << 11) | (1u << 21);
  int32_t dzdx = 0;
  uint32_t inc = 0;
  int32_t q(const ZRasterPoint& p, int k) const {
    switch (k) {
      case 0: return p.z;
      case 1: return p.r;
      case 2: return p.g;
      default: return p.b;
    }
  }
  float f(const ZRasterPoint&, int) const { return 0.0f; }
  void prepare(const Gradients& g) {
    dzdx = g.dx[0];
    inc = (static_cast<uint32_t>(g.dx[1] / 64) << 22) | (static_cast<uint32_t>(g.dx[2] / 32) & 0x7FFu) |
          ((static_cast<uint32_t>(g.dx[3] / 128) & 0x1FFu) << 12);
  }
  void span(const Span& s, const int32_t* q, const float* f) const {
    if (s.checked) run<true>(s, q, f); else run<false>(s, q, f);
  }
  template <bool kChecked>
  void run(const Span& s, const int32_t* q, const float*) const {
    uint32_t z = static_cast<uint32_t>(q[0]);
    const uint32_t dz = static_cast<uint32_t>(dzdx);
    uint32_t w = (((static_cast<uint32_t>(q[1]) & 0xFFFFu) >> 6) << 22) |
                 ((static_cast<uint32_t>(q[2]) & 0xFFFFu) >> 5) | ((static_cast<uint32_t>(q[3]) & 0xFF80u) << 5);
    for (int px = s.x, end = s.x + s.n; px <= end; ++px, z += dz) {
      if (s.template writable<kChecked>(px) && depth_passes(s.depth + px, z)) {
        const uint32_t m = w & 0xF81F07E0u;
        s.pixels[px] = static_cast<uint16_t>(m | (m >> 16));
      }
      w = (w + inc) & ~kGuardBits;
    }
  }
};

inline uint16_t texel(const uint16_t* texture, uint32_t s, uint32_t t) {
  return texture[((t & 0x3FC00000u) | (s & 0x003FC000u)) >> 14];
}

struct AffineFill {
  static constexpr int kQ = 3;  // z, s, t
  static constexpr int kF = 0;
  const uint16_t* texture;
  int32_t dzdx = 0, dsdx = 0, dtdx = 0;
  int32_t q(const ZRasterPoint& p, int k) const { return k == 0 ? p.z : k == 1 ? p.s : p.t; }
  float f(const ZRasterPoint&, int) const { return 0.0f; }
  void prepare(const Gradients& g) {
    dzdx = g.dx[0];
    dsdx = g.dx[1];
    dtdx = g.dx[2];
  }
  void span(const Span& s, const int32_t* q, const float* f) const {
    if (s.checked) run<true>(s, q, f); else run<false>(s, q, f);
  }
  template <bool kChecked>
  void run(const Span& s, const int32_t* q, const float*) const {
    uint32_t z = static_cast<uint32_t>(q[0]), ts = static_cast<uint32_t>(q[1]), tt = static_cast<uint32_t>(q[2]);
    const uint32_t dz = static_cast<uint32_t>(dzdx), ds = static_cast<uint32_t>(dsdx), dt = static_cast<uint32_t>(dtdx);
    for (int px = s.x, end = s.x + s.n; px <= end; ++px, z += dz, ts += ds, tt += dt) {
      if (s.template writable<kChecked>(px) && depth_passes(s.depth + px, z)) s.pixels[px] = texel(texture, ts, tt);
    }
  }
};

// 1/z from all of z, fraction bits included: the exact quotient 2^62 / z,
// rounded once to a float and scaled back by 2^-62 (exact: a power of two).
// A depth of 0 or less (none the pipeline makes) gives 0.
inline float inverse_z(uint32_t z) {
  const int32_t zs = static_cast<int32_t>(z);
  if (zs <= 0) return 0.0f;
  return static_cast<float>((uint64_t{1} << 62) / static_cast<uint64_t>(zs)) * 0x1p-62f;
}

struct PerspectiveFill {
  static constexpr int kQ = 1;  // z
  static constexpr int kF = 2;  // sz, tz
  const uint16_t* texture;
  int32_t dzdx = 0;
  float dszdx = 0.0f, dtzdx = 0.0f;
  int32_t q(const ZRasterPoint& p, int) const { return p.z; }
  float f(const ZRasterPoint& p, int k) const { return k == 0 ? p.sz : p.tz; }
  void prepare(const Gradients& g) {
    dzdx = g.dx[0];
    dszdx = g.fdx[0];
    dtzdx = g.fdx[1];
  }
  void span(const Span& s, const int32_t* q, const float* f) const {
    if (s.checked) run<true>(s, q, f); else run<false>(s, q, f);
  }
  template <bool kChecked>
  void run(const Span& s, const int32_t* q, const float* f) const {
    uint32_t z = static_cast<uint32_t>(q[0]);
    const uint32_t dz = static_cast<uint32_t>(dzdx);
    float sz = f[0], tz = f[1];
    float zinv = inverse_z(z);
    const float fdz = static_cast<float>(dzdx);
    uint32_t ts = 0, tt = 0, ds = 0, dt = 0;
    auto texture_steps = [&]() {
      const float ss = zinv * sz, sst = zinv * tz;
      ts = static_cast<uint32_t>(float_to_int_saturated(ss));
      tt = static_cast<uint32_t>(float_to_int_saturated(sst));
      ds = static_cast<uint32_t>(float_to_int_saturated(zinv * (dszdx - fdz * ss)));
      dt = static_cast<uint32_t>(float_to_int_saturated(zinv * (dtzdx - fdz * sst)));
    };
    int px = s.x;
    int remaining = s.n;  // pixels left, less one
    while (remaining >= 7) {
      texture_steps();
      zinv = inverse_z(z + 8 * dz);  // for the next 8 pixels
      for (int i = 0; i < 8; ++i, ++px, z += dz, ts += ds, tt += dt) {
        if (s.template writable<kChecked>(px) && depth_passes(s.depth + px, z)) s.pixels[px] = texel(texture, ts, tt);
      }
      sz += 8.0f * dszdx;
      tz += 8.0f * dtzdx;
      remaining -= 8;
    }
    if (remaining >= 0) {
      texture_steps();
      for (; remaining >= 0; --remaining, ++px, z += dz, ts += ds, tt += dt) {
        if (s.template writable<kChecked>(px) && depth_passes(s.depth + px, z)) s.pixels[px] = texel(texture, ts, tt);
      }
    }
  }
};

}  // namespace

ZRasterWindow zb_write_window(const ZBufferRecord* zb, const ZRasterWindow* window) {
  ZRasterWindow w{0, 0, zb->width - 1, zb->height - 1};
  if (window != nullptr) {
    w.x0 = std::max(w.x0, window->x0);
    w.y0 = std::max(w.y0, window->y0);
    w.x1 = std::min(w.x1, window->x1);
    w.y1 = std::min(w.y1, window->y1);
  }
  return w;
}

void zb_plot_point(ZBufferRecord* zb, const ZRasterPoint* p, const ZRasterWindow* window) {
  const ZRasterWindow w = zb_write_window(zb, window);
  if (inside(w, p->x, p->y)) write_tested(zb, p->x, p->y, p->z, zb_pack_colour(p->r, p->g, p->b));
}

void zb_draw_line_flat(ZBufferRecord* zb, const ZRasterPoint* p1, const ZRasterPoint* p2, uint16_t colour,
                       const ZRasterWindow* window) {
  const ZRasterWindow w = zb_write_window(zb, window);
  walk_line<LinePlain>(p1, p2, w, [&](int x, int y, const LinePlain&) { pixel_row(zb, y)[x] = colour; });
}

void zb_draw_line_shaded(ZBufferRecord* zb, const ZRasterPoint* p1, const ZRasterPoint* p2,
                         const ZRasterWindow* window) {
  const ZRasterWindow w = zb_write_window(zb, window);
  walk_line<LineColour>(p1, p2, w, [&](int x, int y, const LineColour& line) { pixel_row(zb, y)[x] = line.pixel(); });
}

void zb_draw_line_flat_depth(ZBufferRecord* zb, const ZRasterPoint* p1, const ZRasterPoint* p2, uint16_t colour,
                             const ZRasterWindow* window) {
  const ZRasterWindow w = zb_write_window(zb, window);
  walk_line<LineDepth>(p1, p2, w,
                       [&](int x, int y, const LineDepth& line) { write_tested(zb, x, y, line.z, colour); });
}

void zb_draw_line_shaded_depth(ZBufferRecord* zb, const ZRasterPoint* p1, const ZRasterPoint* p2,
                               const ZRasterWindow* window) {
  const ZRasterWindow w = zb_write_window(zb, window);
  walk_line<LineColourDepth>(p1, p2, w, [&](int x, int y, const LineColourDepth& line) {
    write_tested(zb, x, y, line.d.z, line.c.pixel());
  });
}

void zb_draw_line(ZBufferRecord* zb, const ZRasterPoint* p1, const ZRasterPoint* p2, const ZRasterWindow* window) {
  const uint16_t c1 = zb_pack_colour(p1->r, p1->g, p1->b);
  if (c1 == zb_pack_colour(p2->r, p2->g, p2->b)) zb_draw_line_flat(zb, p1, p2, c1, window);
  else zb_draw_line_shaded(zb, p1, p2, window);
}

void zb_draw_line_depth(ZBufferRecord* zb, const ZRasterPoint* p1, const ZRasterPoint* p2,
                        const ZRasterWindow* window) {
  const uint16_t c1 = zb_pack_colour(p1->r, p1->g, p1->b);
  if (c1 == zb_pack_colour(p2->r, p2->g, p2->b)) zb_draw_line_flat_depth(zb, p1, p2, c1, window);
  else zb_draw_line_shaded_depth(zb, p1, p2, window);
}

void zb_raster_triangle_flat(ZBufferRecord* zb, ZRasterPoint* p0, ZRasterPoint* p1, ZRasterPoint* p2,
                             const ZRasterWindow* window) {
  // The colour of the lowest point after sorting by y (the last of equal rows).
  const ZRasterPoint* lowest = p0;
  {
    ZRasterPoint* a = p0;
    ZRasterPoint* b = p1;
    ZRasterPoint* c = p2;
    if (b->y < a->y) std::swap(a, b);
    if (c->y < a->y) lowest = b;
    else if (c->y < b->y) lowest = b;
    else lowest = c;
  }
  FlatFill fill{zb_pack_colour(lowest->r, lowest->g, lowest->b)};
  raster_triangle(zb, p0, p1, p2, window, fill);
}

void zb_raster_triangle_smooth(ZBufferRecord* zb, ZRasterPoint* p0, ZRasterPoint* p1, ZRasterPoint* p2,
                               const ZRasterWindow* window) {
  SmoothFill fill;
  raster_triangle(zb, p0, p1, p2, window, fill);
}

void zb_raster_triangle_textured(ZBufferRecord* zb, ZRasterPoint* p0, ZRasterPoint* p1, ZRasterPoint* p2,
                                 const ZRasterWindow* window) {
  if (zb->current_texture == nullptr) {
    zb_raster_triangle_flat(zb, p0, p1, p2, window);
    return;
  }
  AffineFill fill{zb->current_texture};
  raster_triangle(zb, p0, p1, p2, window, fill);
}

void zb_raster_triangle_textured_perspective(ZBufferRecord* zb, ZRasterPoint* p0, ZRasterPoint* p1,
                                             ZRasterPoint* p2, const ZRasterWindow* window) {
  if (zb->current_texture == nullptr) {
    zb_raster_triangle_flat(zb, p0, p1, p2, window);
    return;
  }
  for (ZRasterPoint* p : {p0, p1, p2}) {
    p->sz = static_cast<float>(p->s) * static_cast<float>(p->z);
    p->tz = static_cast<float>(p->t) * static_cast<float>(p->z);
  }
  PerspectiveFill fill{zb->current_texture};
  raster_triangle(zb, p0, p1, p2, window, fill);
}

void zb_use_texture_pixmap(ZBufferRecord* zb, const uint16_t* texels) { zb->current_texture = texels; }
