/*
 * Fills and empties numbered object slots, with meshes built vertex by vertex or read from a file.
 * start_object empties a slot and records its number in theBuildObject, new_strip and add_vertex
 * append to that slot's first frame, and end_object turns the collected corners into drawable data
 * and ends the construction. The calls must come in that order: without an object under
 * construction the later ones return without effect. load_object picks its loader by the first
 * bytes of the file, not by its name. Slots own renderer textures, so emptying one deletes them
 * too.
 */
#include "engine3d/object_store.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "engine3d/object_file.h"
#include "engine3d/world_file.h"
#include "fixelgl/gl.h"
#include "fixelgl/render_target.h"
#include "media/graphics.h"
#include "runtime/file_names.h"
#include "runtime/runtime_error.h"

Rainbows3D* theGraphics3D = nullptr;
int32_t theBuildObject = -1;

namespace {

// The lower bound also turns away theBuildObject's idle value of -1, so building_frame needs no
// test of its own for it.
bool valid_slot(int32_t n) { return n >= 0 && n < kObjectSlotCount; }

// Texture names mean something only to a current GL context. Without one the delete is skipped and
// the callers just forget the names.
void delete_slot_textures(GrowArray<int32_t>& ids) {
  if (ids.count > 0 && gl_current_context() != nullptr)
    glDeleteTextures(ids.count, reinterpret_cast<const unsigned*>(ids.items));
}

}  // namespace

void resize_mesh_array(GrowArray<MeshObjectX>* meshes, int32_t n) { meshes->grow_to(n); }

void ObjectSlot::release() {
  for (int32_t i = 0; i < meshes.count; ++i) meshes.items[i].clear(true);
  meshes.clear();
  loaded = 0;
  world = 0;
  // The names must reach the renderer before the list holding them is emptied.
  delete_slot_textures(texture_ids);
  texture_ids.clear();
}

void ObjectSlot::reset() {
  // The mesh objects stay in the kept block and start_object uses item 0 again, so each must be
  // emptied here or the old frames would come before the new one.
  for (int32_t i = 0; i < meshes.count; ++i) meshes.items[i].clear(false);
  meshes.count = 0;
  loaded = 0;
  world = 0;
  delete_slot_textures(texture_ids);
  texture_ids.count = 0;
}

Rainbows3D::Rainbows3D(OpenGLRainbows* graphics_object) : graphics(graphics_object) {
  for (ObjectSlot& slot : slots) slot.release();
}

Rainbows3D::~Rainbows3D() {
  for (int n = kObjectSlotCount - 1; n >= 0; --n) slots[n].release();
}

void Rainbows3D::set_special_light_flag(uint8_t on) {
  if (special_light_flag != on) special_light_flag = on;
}

namespace {

// Frame 0 of the first mesh of the slot under construction; null when there
// is none (no object being built, or its slot was emptied meanwhile).
MeshFrame* building_frame(Rainbows3D& store) {
  if (!valid_slot(theBuildObject)) return nullptr;
  ObjectSlot& slot = store.slots[theBuildObject];
  if (slot.meshes.count < 1 || slot.meshes.items[0].frames.count < 1) return nullptr;
  return &slot.meshes.items[0].frames.items[0];
}

}  // namespace

void Rainbows3D::start_object(int32_t n, int32_t kind) {
  if (!valid_slot(n)) {
    theBuildObject = -1;
    return;
  }
  ObjectSlot& slot = slots[n];
  slot.reset();
  resize_mesh_array(&slot.meshes, 1);
  // Must be set before new_strip below, which finds its frame through this number.
  theBuildObject = n;
  MeshFrame frame;
  resize_mesh_array(&slot.meshes, 1);
  slot.meshes.count = 1;
  append_frame(slot.meshes.items[0], std::move(frame));
  new_strip(kind);
}

void Rainbows3D::new_strip(int32_t kind) {
  MeshFrame* frame = building_frame(*this);
  if (frame == nullptr) return;
  // A strip code travels in the vertex list as an ordinary entry, marked by its colour word. It
  // starts a new run of corners, so one frame can mix lists, fans and strips.
  CornerVertex code = {};
  code.colour_word = kind == 0 ? kStripCodeList : kind == 2 ? kStripCodeFan : kStripCodeStrip;
  code.r = code.g = code.b = 1.0f;
  frame->source_vertices.append(code);
}

void Rainbows3D::add_vertex(float x, float y, float z, float tu, float tv, uint32_t colour) {
  MeshFrame* frame = building_frame(*this);
  if (frame == nullptr) return;
  CornerVertex v = {};
  v.position[0] = x;
  v.position[1] = y;
  v.position[2] = z;
  v.u = tu;
  v.v = tv;
  colour_to_corner(colour, v);
  frame->source_vertices.append(v);
}

void Rainbows3D::end_object() {
  MeshFrame* frame = building_frame(*this);
  if (frame == nullptr) return;
  ObjectSlot& slot = slots[theBuildObject];
  MeshObjectX& mesh = slot.meshes.items[0];
  slot.loaded = 1;
  slot.world = 0;
  // The count includes strip codes: one code and two corners already make 3.
  if (frame->source_vertices.count > 2) {
    mesh.pack_frames();
    // A build mode other than 1 or 2 leaves the normals as they are. Normals come before the
    // render vertices, which are built from the finished mesh.
    if (build_mode == 1) mesh.rebuild_normals(true, false, false);
    if (build_mode == 2) mesh.rebuild_normals(true, true, false);
    mesh.build_render_vertices();
    mesh.compute_bounds();
  } else {
    mesh.clear(false);
  }
  theBuildObject = -1;
}

void Rainbows3D::make_cube(int32_t n, float size) {
  // Half the edge, so size 2 puts the corners at -1 and 1 on each axis.
  const float h = size * 0.5f;
  const float corners[8][3] = {{-h, -h, -h}, {h, -h, -h}, {-h, h, -h}, {h, h, -h},
                               {h, h, h},    {h, -h, h},  {-h, h, h},  {-h, -h, h}};
  static const int kOrder[16] = {5, 7, 4, 6, 3, 4, 1, 5, 0, 7, 2, 0, 3, 1, 2, 6};
  start_object(n, 1);
  for (int k : kOrder) add_vertex(corners[k][0], corners[k][1], corners[k][2], 0, 0, 0xFFFFFFu);
  end_object();
}

int32_t Rainbows3D::load_object(const char* file, int32_t n) {
  if (!valid_slot(n)) return 0;
  // Loading over the object being built ends its construction.
  if (n == theBuildObject) theBuildObject = -1;
  ObjectSlot& slot = slots[n];
  slot.release();

  char head[4] = {};
  bool world_file = false;
  // Only a regular file is probed: a FIFO would wait for a writer.
  if (FILE* f = open_object_file(file)) {
    // A file shorter than four bytes fails the read count and is treated as a 3D object file.
    world_file = std::fread(head, 1, 4, f) == 4 && std::memcmp(head, kWorldSignature, 4) == 0;
    std::fclose(f);
  }
  if (world_file) {
    const RgbColour key = graphics != nullptr ? graphics->settings.load_key : kDefaultKeyColour;
    return load_world_file(file, &slot, key);
  }

  // The slot's mesh and the vertices built from the file take memory that
  // the file decides: where it cannot be had, the object is not loaded, as
  // for a missing file, with "# malloc error" and the name.
  try {
    // Named so that it lives until the end of the try block; an unnamed temporary would be gone
    // before the load.
    const FileContentsMemory building;
    resize_mesh_array(&slot.meshes, 1);
    slot.meshes.count = 1;
    MeshObjectX& mesh = slot.meshes.items[0];
    if (mesh.load(file, false) == 1 && mesh.frames.count >= 1 && mesh.frames.items[0].packed.count > 0) {
      mesh.build_render_vertices();
      mesh.compute_bounds();
      slot.loaded = 1;
      slot.world = 0;
      return 1;
    }
  } catch (const std::bad_alloc&) {
    slot.release();
    std::printf("# malloc error\n%s\n", file);
  }
  return 0;
}
