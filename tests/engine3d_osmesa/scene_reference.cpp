// Replays a call script (see call_script.h) on Mesa's off-screen renderer,
// 320 by 240, and writes the picture to standard output as RGBA bytes, the
// bottom row first.
//
// Capabilities that the engine's renderer ignores (fog, alpha test, dither,
// smoothing, stencil) are ignored here too, and the depth comparison is the
// engine's: a fragment passes when it is as near as the stored one or nearer.
// Two more of the engine's rules are kept: colour tracking puts each colour
// call into the material but does nothing at the switch itself, and
// triangles are always depth-tested (the switch acts on lines only).
#include <GL/gl.h>
#include <GL/osmesa.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

bool acted_on(int cap) {
  if (cap >= GL_LIGHT0 && cap < GL_LIGHT0 + 8) return true;
  switch (cap) {
    case GL_CULL_FACE:
    case GL_LIGHTING:
    case GL_COLOR_MATERIAL:
    case GL_DEPTH_TEST:
    case GL_NORMALIZE:
    case GL_TEXTURE_2D:
      return true;
    default:
      return false;
  }
}

void replay(std::istream& in) {
  bool depth_switch = false;
  // Colour tracking as the engine does it: each colour call also sets the
  // material, from the call on (Mesa's own tracking would start at the switch).
  bool tracking = false;
  int tracked_face = GL_FRONT_AND_BACK, tracked_mode = GL_AMBIENT_AND_DIFFUSE;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string name;
    s >> name;
    if (name == "texture") {
      // The engine's texels (RGB565, row 0 first) as the texture's only level;
      // texels replace the fragment's colour and are taken nearest.
      int id = 0, w = 0, h = 0;
      s >> id >> w >> h;
      std::vector<unsigned short> texels(static_cast<size_t>(w) * h);
      for (unsigned short& t : texels) {
        unsigned v = 0;
        s >> std::hex >> v;
        t = static_cast<unsigned short>(v);
      }
      glBindTexture(GL_TEXTURE_2D, id);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, w, h, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, texels.data());
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
      glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
      continue;
    }
    std::vector<double> a;
    for (double v; s >> v;) a.push_back(v);
    float f[16] = {};
    for (size_t k = 0; k < a.size() && k < 16; ++k) f[k] = static_cast<float>(a[k]);
    const auto i = [&](size_t k) { return static_cast<int>(a[k]); };
    if (name == "color") {
      glColor4f(f[0], f[1], f[2], f[3]);
      if (tracking) glMaterialfv(tracked_face, tracked_mode, f);
    }
    else if (name == "texcoord") glTexCoord4f(f[0], f[1], f[2], f[3]);
    else if (name == "normal") glNormal3f(f[0], f[1], f[2]);
    else if (name == "begin") {
      const int mode = i(0);
      const bool lines = mode == GL_LINES || mode == GL_LINE_LOOP || mode == GL_LINE_STRIP || mode == GL_POINTS;
      (lines && !depth_switch ? glDisable : glEnable)(GL_DEPTH_TEST);
      glBegin(mode);
    }
    else if (name == "vertex") glVertex4f(f[0], f[1], f[2], f[3]);
    else if (name == "end") glEnd();
    else if (name == "enable") {
      if (!acted_on(i(0))) continue;
      if (i(0) == GL_DEPTH_TEST) {
        depth_switch = i(1) != 0;
        continue;
      }
      if (i(0) == GL_COLOR_MATERIAL) {
        tracking = i(1) != 0;
        continue;
      }
      (i(1) != 0 ? glEnable : glDisable)(i(0));
    } else if (name == "matrixmode") glMatrixMode(i(0));
    else if (name == "loadmatrix") glLoadMatrixf(f);
    else if (name == "multmatrix") glMultMatrixf(f);
    else if (name == "loadidentity") glLoadIdentity();
    else if (name == "pushmatrix") glPushMatrix();
    else if (name == "popmatrix") glPopMatrix();
    else if (name == "rotate") glRotatef(f[0], f[1], f[2], f[3]);
    else if (name == "translate") glTranslatef(f[0], f[1], f[2]);
    else if (name == "scale") glScalef(f[0], f[1], f[2]);
    else if (name == "viewport") glViewport(i(0), i(1), i(2), i(3));
    else if (name == "frustum") glFrustum(f[0], f[1], f[2], f[3], f[4], f[5]);
    else if (name == "ortho") glOrtho(f[0], f[1], f[2], f[3], f[4], f[5]);
    else if (name == "material") glMaterialfv(i(0), i(1), f + 2);
    else if (name == "colormaterial") {
      tracked_face = i(0);
      tracked_mode = i(1);
    }
    else if (name == "light") glLightfv(i(0), i(1), f + 2);
    else if (name == "lightmodel") glLightModelfv(i(0), f + 1);
    else if (name == "clear") glClear(i(0));
    else if (name == "clearcolor") glClearColor(f[0], f[1], f[2], f[3]);
    else if (name == "cleardepth") glClearDepth(f[0]);
    else if (name == "shademodel") glShadeModel(i(0));
    else if (name == "cullface") glCullFace(i(0));
    else if (name == "frontface") glFrontFace(i(0));
    else if (name == "polygonmode") glPolygonMode(i(0), i(1));
    else if (name == "bindtexture") glBindTexture(i(0), i(1));
    else std::fprintf(stderr, "unknown call: %s\n", name.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s script\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  OSMesaContext ctx = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
  if (ctx == nullptr) return 1;
  std::vector<unsigned char> pixels(320 * 240 * 4);
  if (!OSMesaMakeCurrent(ctx, pixels.data(), GL_UNSIGNED_BYTE, 320, 240)) {
    OSMesaDestroyContext(ctx);
    return 1;
  }
  glDisable(GL_DITHER);
  glDepthFunc(GL_LEQUAL);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  replay(in);
  glFinish();
  std::fwrite(pixels.data(), 1, pixels.size(), stdout);
  OSMesaDestroyContext(ctx);
  return 0;
}
