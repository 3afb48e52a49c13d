// OpenGLRainbows: drawing through the software renderer. Polygons, billboards
// and 3D text bind a sprite's renderer texture (made from the sprite's picture
// on first use), fill a vertex list and draw it with the client arrays.
#include "media/renderer_2d.h"

#include <cstdlib>
#include <cstring>

#include "fixelgl/gl.h"
#include "media/gp2x_screen.h"
#include "media/graphics.h"

#ifndef GL_DITHER
#define GL_DITHER 0x0BD0
#endif

// Draws polygons across several calls, and billboards and 3D text in one call each. bind_textures
// leaves its choice in thePolygonTexture, which later steps read to scale texture coordinates and
// to decide whether to send them. A polygon needs begin, add and end in that order; a billboard or
// text call in between can change the texture its remaining vertices are scaled by. Quads gather
// in a separate list, which draw_quads submits. The free functions at the end forward to
// theGraphics and do nothing while it is null.
GrowArray<PolygonVertex> thePolygonBuffer;
int thePolygonTexture = -1;

void free_polygon_buffer() { thePolygonBuffer.clear(); }

namespace {

// Gives the buffer back at exit, as the other exit handlers do.
const bool kPolygonBufferHandler = [] {
  // The buffer is defined above this initialiser, so the handler runs before the buffer itself is
  // destroyed.
  std::atexit(free_polygon_buffer);
  return true;
}();

bool sprite_in_table(int n) { return n >= 0 && n < kSpriteCount; }

// Right (M0, M4, M8) and up (M1, M5, M9) of the modelview: the camera's axes
// in object space.
void camera_axes(float right[3], float up[3]) {
  // GL stores matrices by column, so row r of column c is m[4 * c + r]. The axes are not
  // normalised: any scale in the modelview carries into what is built from them.
  float m[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  for (int i = 0; i < 3; ++i) {
    right[i] = m[4 * i];
    up[i] = m[4 * i + 1];
  }
}

}  // namespace

void OpenGLRainbows::bind_textures(int a, int b, int unused, const uint32_t* names) {
  (void)unused;
  thePolygonTexture = a;
  bound_sprite_a = a;
  bound_sprite_b = b;
  bind_flags = 0;
  if (a < 0 || !sprite_in_table(a)) {
    // A sprite number beyond the table has no texture: drawn as untextured.
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_COLOR_MATERIAL);
    // A negative number already means untextured. One past the table must become -1 too, or
    // add_polygon_vertex would index the size tables with it.
    if (a >= 0) thePolygonTexture = -1;
    return;
  }
  // Texture name 0 means none has been made yet, so a sprite's picture is turned into a texture
  // only when it is first bound.
  if (!sprites[a].empty() && sprite_textures[a][0] == 0) {
    sprite_textures[a][0] = static_cast<uint32_t>(sprites[a].make_texture());
  }
  // A caller's own name list is indexed by sprite number, just like the sprite table, and takes
  // precedence over the sprite's texture.
  const uint32_t name = names != nullptr ? names[a] : sprite_textures[a][0];
  glBindTexture(GL_TEXTURE_2D, static_cast<int>(name));
  glEnable(GL_TEXTURE_2D);
}

void OpenGLRainbows::begin_polygon(int n) {
  bind_textures(n, -1);
  thePolygonBuffer.grow_to(8);
  // Drops the previous polygon's vertices; end_polygon leaves them in the buffer.
  thePolygonBuffer.count = 0;
}

void OpenGLRainbows::add_polygon_vertex(int x, int y, float tu, float tv, RgbColour colour) {
  PolygonVertex v{};
  v.x = static_cast<float>(x);
  v.y = static_cast<float>(y);
  const int t = thePolygonTexture;
  if (t >= 0) {
    v.u = tu / static_cast<float>(texture_width[t]);
    // Picture rows count down from the top while v counts up from the bottom. With an image 48
    // high in a texture 64 high, tv 0 gives 0.75 and tv 48 gives 0. Untextured vertices keep the
    // zeros set above.
    v.v = (static_cast<float>(image_height[t]) - tv) / static_cast<float>(texture_height[t]);
  }
  const float s = colour_scale;
  // Red is the lowest byte: 0xFF8040 at scale 1 gives red 64/255, green 128/255 and blue 1. The
  // key colour is compared as a whole and gets alpha 0.
  v.r = static_cast<float>(colour & 0xFFu) / 255.0f * s;
  v.g = static_cast<float>((colour >> 8) & 0xFFu) / 255.0f * s;
  v.b = static_cast<float>((colour >> 16) & 0xFFu) / 255.0f * s;
  v.a = colour == settings.load_key ? 0.0f : 1.0f;
  thePolygonBuffer.append(v);
}

void OpenGLRainbows::end_polygon() {
  glEnable(GL_COLOR_MATERIAL);
  glEnable(GL_DITHER);
  glShadeModel(GL_SMOOTH);
  const PolygonVertex* first = thePolygonBuffer.items;
  if (first != nullptr) {
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, sizeof(PolygonVertex), &first->x);
    if (thePolygonTexture >= 0) {
      glEnableClientState(GL_TEXTURE_COORD_ARRAY);
      glTexCoordPointer(2, GL_FLOAT, sizeof(PolygonVertex), &first->u);
    }
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_FLOAT, sizeof(PolygonVertex), &first->r);
    // A fan joins every triangle to the first vertex, so the vertices must be added in order
    // around the outline.
    glDrawArrays(GL_TRIANGLE_FAN, 0, thePolygonBuffer.count);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
  }
  glShadeModel(GL_FLAT);
  // Undoes the untextured case of bind_textures, which turned texturing off.
  glEnable(GL_TEXTURE_2D);
  const float s = colour_scale;
  // Drawing with a colour array leaves the current colour undefined, so it is set again for later
  // drawing that sends no colours.
  glColor4f(s, s, s, s);
  glDisable(GL_DITHER);
  glDisable(GL_COLOR_MATERIAL);
}

// Expects bind_textures to have run. No colour array is sent, so the quads take the current
// colour. The list is not emptied here; callers set its count before filling it.
void OpenGLRainbows::draw_quads(int mode) {
  if (quads.count == 0) return;
  const QuadVertex* first = quads.items;
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, sizeof(QuadVertex), &first->x);
  if (thePolygonTexture >= 0) {
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, sizeof(QuadVertex), &first->u);
  }
  glDrawArrays(mode, 0, quads.count);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

// Takes four vertices of x, y, u, v, in order around the quad, and leaves the choice of texture to
// the caller.
void OpenGLRainbows::draw_quad(const float* vertices) {
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(2, GL_FLOAT, 4 * sizeof(float), vertices);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glTexCoordPointer(2, GL_FLOAT, 4 * sizeof(float), vertices + 2);
  glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

void OpenGLRainbows::draw_billboard(int n, float x, float y, float z, float size) {
  if (!sprite_in_table(n)) return;
  float right[3], up[3];
  camera_axes(right, up);
  const int w = image_width[n];
  const int h = image_height[n];
  // The point is the middle of the bottom edge. At size 1 a 64 x 32 sprite reaches 16 to each side
  // and 16 up, so it measures 32 x 16.
  const float half = static_cast<float>(w >> 2) * size;
  const float height = static_cast<float>(h >> 1) * size;
  const float p[3] = {x, y, z};
  float bl[3], br[3], tr[3], tl[3];
  for (int i = 0; i < 3; ++i) {
    bl[i] = p[i] - half * right[i];
    br[i] = p[i] + half * right[i];
    tr[i] = br[i] + height * up[i];
    tl[i] = bl[i] + height * up[i];
  }
  // Only the used part of the padded texture is mapped; going up to 1 would show the padding.
  const float uw = static_cast<float>(w) / static_cast<float>(texture_width[n]);
  const float vh = static_cast<float>(h) / static_cast<float>(texture_height[n]);
  bind_textures(n, -1);
  quads.grow_to(4);
  quads.items[0] = QuadVertex{bl[0], bl[1], bl[2], 0.0f, 0.0f};
  quads.items[1] = QuadVertex{br[0], br[1], br[2], uw, 0.0f};
  quads.items[2] = QuadVertex{tr[0], tr[1], tr[2], uw, vh};
  quads.items[3] = QuadVertex{tl[0], tl[1], tl[2], 0.0f, vh};
  quads.count = 4;
  draw_quads(GL_QUADS);
}

void OpenGLRainbows::draw_text_3d(int font, const char* text, float x, float y, float z, float size) {
  // Both states are remembered so that the end turns back on only what was on before.
  const int culling = glIsEnabled(GL_CULL_FACE);
  const int lighting = glIsEnabled(GL_LIGHTING);
  glDisable(GL_CULL_FACE);
  glDisable(GL_LIGHTING);
  float m[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  const int sprite = kTextSpriteBase + font;
  const size_t length = std::strlen(text);

  if (size == 0.0f) {
    // Text in 2D at the projected point, centred on it and standing on it.
    float proj[16];
    glGetFloatv(GL_PROJECTION_MATRIX, proj);
    int vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    const float in[4] = {x, y, z, 1.0f};
    float eye[4], clip[4];
    // Column-major products: modelview first, then projection, giving the clip coordinates whose w
    // is tested below.
    for (int r = 0; r < 4; ++r) eye[r] = m[r] * in[0] + m[4 + r] * in[1] + m[8 + r] * in[2] + m[12 + r] * in[3];
    for (int r = 0; r < 4; ++r)
      clip[r] = proj[r] * eye[0] + proj[4 + r] * eye[1] + proj[8 + r] * eye[2] + proj[12 + r] * eye[3];
    // A point on or behind the eye plane has no place on the screen (dividing
    // by a negative w would mirror it).
    if (clip[3] > 0.0f) {
      const float ndc_x = clip[0] / clip[3];
      const float ndc_y = clip[1] / clip[3];
      // The renderer's viewport counts y from the bottom of the screen; the
      // print position is relative to the clip rectangle's top-left corner.
      const float sx = static_cast<float>(vp[0]) + (ndc_x + 1.0f) * static_cast<float>(vp[2]) * 0.5f;
      // With a screen and viewport 240 high, ndc_y 0.5 lies 180 above the bottom, which is 60 from
      // the top.
      const float sy = static_cast<float>(theScreen.height) -
                       (static_cast<float>(vp[1]) + (ndc_y + 1.0f) * static_cast<float>(vp[3]) * 0.5f);
      glMatrixMode(GL_PROJECTION);
      glPushMatrix();
      glLoadIdentity();
      // Bottom and top are swapped so that y grows downwards, as the print position expects.
      glOrtho(0.0f, static_cast<float>(settings.viewport_w), static_cast<float>(settings.viewport_h), 0.0f,
              -1.0f, 1.0f);
      glMatrixMode(GL_MODELVIEW);
      glPushMatrix();
      glLoadIdentity();
      if (sprite_in_table(sprite) && font >= 0 && font < kFontCount) {
        const int gw = image_width[sprite] >> 4;
        const int gh = image_height[sprite] >> 3;
        // Half the text width is taken off: five characters of 8 pixels around 160 start at 140,
        // before the clip offset.
        const float left = sx - static_cast<float>(length) * static_cast<float>(gw) * 0.5f -
                           static_cast<float>(theScreen.clip_x);
        const float top = sy - static_cast<float>(gh) - static_cast<float>(theScreen.clip_y);
        fonts[font].print(text, float_to_int(left), float_to_int(top));
      }
      // Each matrix stack is popped under its own mode, and modelview comes last so that it stays
      // the current mode.
      glMatrixMode(GL_PROJECTION);
      glPopMatrix();
      glMatrixMode(GL_MODELVIEW);
      glPopMatrix();
    }
  } else if (sprite_in_table(sprite)) {
    // Text as textured quads in 3D, one per character, facing the camera.
    bind_textures(sprite, -1);
    const int w = image_width[sprite];
    const int h = image_height[sprite];
    // A picture taller than wide holds 16 rows of 16 characters; otherwise it holds 8 rows.
    const int glyphs = w < h ? 256 : 128;
    const int rows = w < h ? 16 : 8;
    const float ustep = static_cast<float>(w) / static_cast<float>(texture_width[sprite]) / 16.0f;
    const float vstep = static_cast<float>(h) / static_cast<float>(texture_height[sprite]) / static_cast<float>(rows);
    // The cell width scales both axes, so each character's quad is square whatever the cell's
    // height.
    const float s = size * static_cast<float>(w >> 4);
    float right[3], up[3];
    for (int i = 0; i < 3; ++i) {
      right[i] = s * m[4 * i];
      up[i] = s * m[4 * i + 1];
    }
    const float p[3] = {x, y, z};
    const float half = static_cast<float>(length) / 2.0f;
    float bl[3];
    // Starts half the text's length to the left, so that the line is centred on the point and
    // stands on it.
    for (int i = 0; i < 3; ++i) bl[i] = p[i] - right[i] * half;
    // Room for the whole text is made first, because the loop writes through a pointer instead of
    // appending. Empty text leaves the count at 0 and draw_quads returns at once.
    quads.grow_to(static_cast<int32_t>(length * 4));
    quads.count = 0;
    for (size_t k = 0; k < length; ++k) {
      // The unsigned cast keeps codes above 127 from becoming negative indexes. With 128 glyphs,
      // code 200 wraps to 72: column 8, row 4 from the top, which is row 3 counted from the bottom
      // for v.
      const int g = static_cast<unsigned char>(text[k]) % glyphs;
      const float u = ustep * static_cast<float>(g % 16);
      const float v = vstep * static_cast<float>(rows - 1 - g / 16);
      QuadVertex* q = quads.items + quads.count;
      q[0] = QuadVertex{bl[0], bl[1], bl[2], u, v};
      q[1] = QuadVertex{bl[0] + right[0], bl[1] + right[1], bl[2] + right[2], u + ustep, v};
      q[2] = QuadVertex{bl[0] + right[0] + up[0], bl[1] + right[1] + up[1], bl[2] + right[2] + up[2], u + ustep,
                        v + vstep};
      q[3] = QuadVertex{bl[0] + up[0], bl[1] + up[1], bl[2] + up[2], u, v + vstep};
      quads.count += 4;
      for (int i = 0; i < 3; ++i) bl[i] += right[i];
    }
    draw_quads(GL_QUADS);
  }
  if (culling) glEnable(GL_CULL_FACE);
  if (lighting) glEnable(GL_LIGHTING);
}

// The BASIC polygon commands.
namespace {

int to_index(Number value) { return number_to_int(value); }

}  // namespace

// A negative sprite number starts an untextured polygon.
void begin_polygon(Number texture_sprite) {
  if (theGraphics != nullptr) theGraphics->begin_polygon(to_index(texture_sprite));
}

// Positions become whole numbers here, while texture coordinates are passed on as floats, in
// pixels of the sprite's picture.
void add_polygon_vertex(Number x, Number y, Number tu, Number tv, Number colour) {
  if (theGraphics == nullptr) return;
  theGraphics->add_polygon_vertex(number_to_int(x), number_to_int(y), static_cast<float>(tu),
                                  static_cast<float>(tv), number_to_unsigned(colour));
}

void end_polygon() {
  if (theGraphics != nullptr) theGraphics->end_polygon();
}
