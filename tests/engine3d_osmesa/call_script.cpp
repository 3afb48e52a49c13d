/*
 * Recording relies on the renderer's own display lists: one call opens a list in
 * compile-and-execute mode, the other closes it, walks its cells and deletes it. The walk goes
 * cell by cell through the list's chunks, and a called list is handled by recursion. Most
 * operations become a text line straight from their operands, while client-array operations just
 * update a shadow copy of the array state, which array elements are later resolved against. The
 * two calls must come in pairs, since they share one list number.
 */
#include "engine3d_osmesa/call_script.h"

#include <cstdio>
#include <vector>

#include "fixelgl/context.h"
#include "fixelgl/gl.h"
#include "fixelgl/list.h"
#include "fixelgl/op_table.h"
#include "fixelgl/texture.h"

namespace {

// Set when recording begins and read when it ends, so one recording can be open at a time.
int theRecordingList = 0;

// Shadow of the client array state, rebuilt from the recorded operations. It starts with all
// arrays off, so a recording has to contain its own enable and pointer calls. The pointers are
// followed during the walk, after recording has ended: the array memory must still exist then and
// hold the values that were drawn.
struct ClientArrays {
  int flags = 0;
  const float* vertex = nullptr;
  int vertex_size = 0, vertex_stride = 0;
  const float* colour = nullptr;
  int colour_size = 0, colour_stride = 0;
  const float* normal = nullptr;
  int normal_stride = 0;
  const float* texcoord = nullptr;
  int texcoord_size = 0, texcoord_stride = 0;
};

const GLTextureRecord* texture_named(int name) {
  // The unsigned cast keeps the bucket index in range even for a negative name.
  const GLTextureRecord* t = theGLContext->texture_buckets[static_cast<unsigned>(name) % kTextureBuckets];
  while (t != nullptr && t->name != name) t = t->next;
  return t;
}

// Lives for one script. Array state and the set of written textures carry across called lists, as
// all levels of the recursion use the same object.
struct Writer {
  std::string out;
  ClientArrays arrays;
  std::vector<int> textures_written;

  // The texels of a texture, once: "texture name width height" and the
  // RGB565 values in hexadecimal, as they stand now.
  void texture(int name) {
    for (int n : textures_written)
      if (n == name) return;
    // Noted before the lookup, so a name without a texture or texels is not looked up again.
    textures_written.push_back(name);
    const GLTextureRecord* t = texture_named(name);
    if (t == nullptr || t->levels[0].pixmap == nullptr) return;
    const GLTextureImage& image = t->levels[0];
    // Large enough for the longest header: 8 characters, three numbers of up to 11, two spaces and
    // the terminator make 44.
    char buf[48];
    std::snprintf(buf, sizeof buf, "texture %d %d %d", name, image.width, image.height);
    out += buf;
    for (int k = 0; k < image.width * image.height; ++k) {
      std::snprintf(buf, sizeof buf, " %x", image.pixmap[k]);
      out += buf;
    }
    out += '\n';
  }

  void line(const char* name, const double* v, int n) {
    out += name;
    char buf[32];
    for (int k = 0; k < n; ++k) {
      // Nine significant digits are enough to restore a float exactly, and whole numbers below a
      // billion print without an exponent, so a clear mask of 0x4100 reads 16640.
      std::snprintf(buf, sizeof buf, " %.9g", v[k]);
      out += buf;
    }
    out += '\n';
  }
  // Each character of kinds tells how to read one operand: 'f' is converted from the renderer's
  // fixed point, anything else is taken as an integer. The string needs at least n characters, and
  // n may not exceed the 20 values of the buffer; the matrices use 16.
  void cells(const char* name, const GLParam* p, int first, int n, const char* kinds) {
    double v[20];
    for (int k = 0; k < n; ++k) v[k] = kinds[k] == 'f' ? sll_to_double(p[first + k].f) : p[first + k].i;
    line(name, v, n);
  }

  static const float* element(const float* base, int index, int stride, int size) {
    // Stride is in bytes, and 0 means tightly packed: with size 3 and stride 0, index 2 lies 24
    // bytes in.
    const int step = stride != 0 ? stride : size * 4;
    return reinterpret_cast<const float*>(reinterpret_cast<const char*>(base) + static_cast<long long>(index) * step);
  }

  void array_element(int i) {
    // Without a vertex array the element writes nothing at all, not even a colour or normal from
    // arrays that are on.
    if ((arrays.flags & kClientVertexArray) == 0) return;
    if (arrays.flags & kClientColorArray) {
      const float* e = element(arrays.colour, i, arrays.colour_stride, arrays.colour_size);
      const double v[4] = {e[0], e[1], e[2], arrays.colour_size > 3 ? e[3] : 1.0};
      line("color", v, 4);
    }
    if (arrays.flags & kClientNormalArray) {
      const float* e = element(arrays.normal, i, arrays.normal_stride, 3);
      const double v[3] = {e[0], e[1], e[2]};
      line("normal", v, 3);
    }
    if (arrays.flags & kClientTexCoordArray) {
      const float* e = element(arrays.texcoord, i, arrays.texcoord_stride, arrays.texcoord_size);
      const int s = arrays.texcoord_size;
      // Absent components get OpenGL's defaults, so a two-component element (0.5, 2) is written as
      // 0.5 2 0 1.
      const double v[4] = {e[0], s > 1 ? e[1] : 0.0, s > 2 ? e[2] : 0.0, s > 3 ? e[3] : 1.0};
      line("texcoord", v, 4);
    }
    // The vertex goes last because it takes the colour, normal and texture coordinates current at
    // that moment.
    const float* e = element(arrays.vertex, i, arrays.vertex_stride, arrays.vertex_size);
    const int s = arrays.vertex_size;
    const double v[4] = {e[0], e[1], s > 2 ? e[2] : 0.0, s > 3 ? e[3] : 1.0};
    line("vertex", v, 4);
  }

  // Writes the operations of list n. An unused or out-of-range number adds nothing, and the depth
  // limit ends lists that call themselves.
  void list(int n, int depth) {
    if (depth > kMaxCallListDepth || n < 0 || n >= kListSlots || theGLContext->list_slots[n] == nullptr) return;
    const GLParam* cell = theGLContext->list_slots[n]->first->cells;
    for (;;) {
      const int op = cell[0].i;
      // A list can span several chunks; this operation holds the pointer to the next one, where
      // reading resumes at its first cell.
      if (op == kOpNextBuffer) {
        cell = static_cast<const GLListChunk*>(cell[1].p)->cells;
        continue;
      }
      if (op == kOpEndList) return;
      this->op(cell, depth);
      // The count has to include the operation's own cell as well as its operands, or the next
      // read would land on an operand.
      cell += theOpCellCounts[op];
    }
  }

  void op(const GLParam* p, int depth) {
    switch (p[0].i) {
      case kOpColor: cells("color", p, 1, 4, "ffff"); break;
      case kOpTexCoord: cells("texcoord", p, 1, 4, "ffff"); break;
      case kOpNormal: cells("normal", p, 1, 3, "fff"); break;
      case kOpBegin: cells("begin", p, 1, 1, "i"); break;
      case kOpVertex: cells("vertex", p, 1, 4, "ffff"); break;
      case kOpEnd: line("end", nullptr, 0); break;
      // One name serves both directions: the second value is 0 for disable.
      case kOpEnableDisable: cells("enable", p, 1, 2, "ii"); break;
      case kOpMatrixMode: cells("matrixmode", p, 1, 1, "i"); break;
      case kOpLoadMatrix: cells("loadmatrix", p, 1, 16, "ffffffffffffffff"); break;
      case kOpMultMatrix: cells("multmatrix", p, 1, 16, "ffffffffffffffff"); break;
      case kOpLoadIdentity: line("loadidentity", nullptr, 0); break;
      case kOpPushMatrix: line("pushmatrix", nullptr, 0); break;
      case kOpPopMatrix: line("popmatrix", nullptr, 0); break;
      case kOpRotate: cells("rotate", p, 1, 4, "ffff"); break;
      case kOpTranslate: cells("translate", p, 1, 3, "fff"); break;
      case kOpScale: cells("scale", p, 1, 3, "fff"); break;
      case kOpViewport: cells("viewport", p, 1, 4, "iiii"); break;
      case kOpFrustum: cells("frustum", p, 1, 6, "ffffff"); break;
      case kOpOrtho: cells("ortho", p, 1, 6, "ffffff"); break;
      case kOpMaterial: cells("material", p, 1, 6, "iiffff"); break;
      case kOpColorMaterial: cells("colormaterial", p, 1, 2, "ii"); break;
      case kOpLight: cells("light", p, 1, 6, "iiffff"); break;
      case kOpLightModel: cells("lightmodel", p, 1, 5, "iffff"); break;
      case kOpClear: cells("clear", p, 1, 1, "i"); break;
      case kOpClearColor: cells("clearcolor", p, 1, 4, "ffff"); break;
      case kOpClearDepth: cells("cleardepth", p, 1, 1, "f"); break;
      case kOpShadeModel: cells("shademodel", p, 1, 1, "i"); break;
      case kOpCullFace: cells("cullface", p, 1, 1, "i"); break;
      // The cell holds a flag, but the replay hands the value to glFrontFace, so it is turned into
      // the GL constant.
      case kOpFrontFace: {
        const double v[1] = {p[1].i != 0 ? static_cast<double>(GL_CW) : static_cast<double>(GL_CCW)};
        line("frontface", v, 1);
        break;
      }
      case kOpPolygonMode: cells("polygonmode", p, 1, 2, "ii"); break;
      case kOpCallList: list(p[1].i, depth + 1); break;
      case kOpArrayElement: array_element(p[1].i); break;
      case kOpEnableClientState: arrays.flags |= p[1].i; break;
      // The operand is the mask of bits to keep, not of those to clear, hence no complement here.
      case kOpDisableClientState: arrays.flags &= p[1].i; break;
      case kOpVertexPointer:
        arrays.vertex_size = p[1].i;
        arrays.vertex_stride = p[2].i;
        arrays.vertex = static_cast<const float*>(p[3].p);
        break;
      case kOpColorPointer:
        arrays.colour_size = p[1].i;
        arrays.colour_stride = p[2].i;
        arrays.colour = static_cast<const float*>(p[3].p);
        break;
      case kOpNormalPointer:
        arrays.normal_stride = p[1].i;
        arrays.normal = static_cast<const float*>(p[2].p);
        break;
      case kOpTexCoordPointer:
        arrays.texcoord_size = p[1].i;
        arrays.texcoord_stride = p[2].i;
        arrays.texcoord = static_cast<const float*>(p[3].p);
        break;
      case kOpBindTexture:
        // Texels come before the bind, so the texture has its picture by the time the script
        // selects it.
        texture(p[2].i);
        cells("bindtexture", p, 1, 2, "ii");
        break;
      default: break;  // hints, edge flags, names, pixel storage: nothing the pictures depend on
    }
  }
};

}  // namespace

void begin_call_recording() {
  // The list number is reserved through the renderer, so recording does not overwrite a list the
  // scene already uses.
  theRecordingList = glGenLists(1);
  glNewList(static_cast<unsigned>(theRecordingList), GL_COMPILE_AND_EXECUTE);
}

std::string end_call_recording() {
  glEndList();
  Writer w;
  // The walk needs the closed list and reads its cells in place, so it sits between ending and
  // deleting it.
  w.list(theRecordingList, 0);
  glDeleteLists(theRecordingList, 1);
  return w.out;
}
