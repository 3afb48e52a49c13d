// World files: the texture images become renderer textures of the slot and
// each listed object file one mesh of it.
#include "engine3d/world_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "engine3d/object_file.h"
#include "fixelgl/render_target.h"
#include "media/image565.h"
#include "media/image_files.h"
#include "runtime/basic_string.h"
#include "runtime/ini_file.h"
#include "runtime/number.h"
#include "runtime/packed_archive.h"
#include "runtime/runtime_error.h"

namespace {

// The world's text, read once, with its two lists indexed by key, so that
// every lookup takes one step however many keys the world has.
struct WorldDocument {
  IniDocument ini;
  IniSectionIndex textures;
  IniSectionIndex objects;

  explicit WorldDocument(const char* file) : textures(read(ini, file), "textures"), objects(ini, "objects") {}
  WorldDocument(const WorldDocument&) = delete;  // the indexes point into ini
  WorldDocument& operator=(const WorldDocument&) = delete;

  // The path given is read as it is: a world taken from the packed archive
  // is already extracted, and a second lookup would remove it first.
  static const IniDocument& read(IniDocument& ini, const char* file) {
    struct ArchiveAside {
      PackedArchive* const kept = theMediaArchive;
      ArchiveAside() { theMediaArchive = nullptr; }
      ~ArchiveAside() { theMediaArchive = kept; }
    } aside;
    BasicString name(file);
    ini.read_file(name);
    return ini;
  }
};

// The world's document and its indexes, or null with "# malloc error" and
// the name when memory cannot be had for them (the indexes of a large world
// take several times the memory of its keys).
std::unique_ptr<const WorldDocument> read_world(const char* file) {
  try {
    const FileContentsMemory reading;
    return std::make_unique<const WorldDocument>(file);
  } catch (const std::bad_alloc&) {
    std::printf("# malloc error\n%s\n", file);
    return nullptr;
  }
}

int32_t value_as_int(const IniSectionIndex& list, const BasicString& key) {
  return number_to_int(list.get_value(key).to_number());
}

// A list count: negative counts none, and there cannot be more entries than
// the section has keys.
int32_t list_count(const IniSectionIndex& list) {
  const int32_t n = value_as_int(list, BasicString("count"));
  return std::min(std::max(n, 0), list.key_count());
}

// The text up to and including the last "/" or "\", "" when there is none.
BasicString directory_of(const char* file) {
  const char* slash = std::strrchr(file, '/');
  const char* backslash = std::strrchr(file, '\\');
  const char* last = slash == nullptr ? backslash : backslash == nullptr ? slash : std::max(slash, backslash);
  BasicString directory;
  if (last != nullptr) {
    const uint32_t n = static_cast<uint32_t>(last - file + 1);
    std::memcpy(directory.buffer(n), file, n);
    directory.data[n] = '\0';
    directory.sync_length();
  }
  return directory;
}

// directory + the value of key k of the list, looked up on the media
// archive into `path`; false when the lookup fails. The lookup finds only a
// regular file, by the entry it opens (a FIFO or device under any letter
// case is a file that cannot be opened); the exact name of one is skipped
// here without a lookup and so without a message.
bool resolve_listed(const IniSectionIndex& list, const BasicString& directory, int32_t k, BasicString& path) {
  BasicString name(directory);
  name.append(list.get_value(BasicString(k)));
  if (is_special_file(name.c_str())) return false;
  path.reserve(std::max<uint32_t>(name.len + 1, kArchivePathBytes));
  return resolve_media_path(theMediaArchive, name.c_str(), path) == 1;
}

// The bytes of the blocks a drawable mesh holds.
int64_t mesh_bytes(const MeshObjectX& mesh) {
  constexpr int64_t kCorner = static_cast<int64_t>(sizeof(CornerVertex));
  int64_t bytes = int64_t{mesh.frames.capacity} * static_cast<int64_t>(sizeof(MeshFrame)) +
                  int64_t{mesh.work_vertices.capacity} * kCorner + int64_t{mesh.u_list.capacity} * 4 +
                  int64_t{mesh.v_list.capacity} * 4 + int64_t{mesh.colours.capacity} * 4 +
                  int64_t{mesh.display_lists.capacity} * 4;
  for (int32_t i = 0; i < mesh.frames.count; ++i) {
    const MeshFrame& frame = mesh.frames.items[i];
    bytes += int64_t{frame.source_vertices.capacity} * kCorner + int64_t{frame.render_vertices.capacity} * kCorner +
             int64_t{frame.packed.capacity} * static_cast<int64_t>(sizeof(PackedVertex));
  }
  return bytes;
}

int32_t texture_number(const IniSectionIndex& objects, int32_t k, const char* suffix) {
  BasicString key(k);
  key.append_cstr(suffix);
  const int32_t n = value_as_int(objects, key);
  return n > 0 ? n - 1 : n;
}

// Textures and meshes of the world into the slot.
void fill_world(const WorldDocument& doc, const char* file, ObjectSlot* slot, RgbColour key, int64_t mesh_budget) {
  const BasicString directory = directory_of(file);

  // Textures past the bound are 0 and not read.
  const int32_t textures = list_count(doc.textures);
  slot->texture_ids.grow_to(textures);
  slot->texture_ids.count = textures;
  if (textures > kWorldMaxTextures)
    std::printf("# too many textures: %d listed, the first %d kept\n%s\n", textures, kWorldMaxTextures, file);
  for (int32_t k = 1; k <= textures; ++k) {
    int32_t name = 0;
    BasicString path;
    if (k <= kWorldMaxTextures && resolve_listed(doc.textures, directory, k, path)) {
      // The picture is decoded only when upper memory holds its RGB565
      // copy, known from its header: one that cannot be held costs nothing.
      Image565 image;
      if (image.load(path.c_str(), key, 0) == 1) {
        name = image.make_texture();
        // An image that could not be held was reported by the load; a
        // texture that upper memory cannot hold is reported here.
        if (name == 0 && gl_current_context() != nullptr) std::printf("# malloc error\n%s\n", path.c_str());
      }
    }
    slot->texture_ids.items[k - 1] = name;
  }

  const int32_t meshes = list_count(doc.objects);
  resize_mesh_array(&slot->meshes, meshes);
  slot->meshes.count = meshes;
  // The world is one loaded object: its meshes together get the memory one
  // object may need. Each is read against what is left, so one that does not
  // fit stays empty and is never made; the check after building catches what
  // the reader's count left out.
  int64_t memory_left = mesh_budget;
  for (int32_t k = 1; k <= meshes; ++k) {
    MeshObjectX& mesh = slot->meshes.items[k - 1];
    BasicString path;
    if (resolve_listed(doc.objects, directory, k, path)) mesh.load(path.c_str(), false, memory_left);
    mesh.texture_a = texture_number(doc.objects, k, "ta");
    mesh.texture_b = texture_number(doc.objects, k, "tb");
    mesh.build_render_vertices();
    mesh.compute_bounds();
    const int64_t bytes = mesh_bytes(mesh);
    if (mesh.frames.count > 0 && bytes > memory_left) {
      std::printf("# malloc error\n%s\n", path.c_str());
      mesh.clear(true);
    } else {
      memory_left -= bytes;
    }
  }
}

}  // namespace

int32_t load_world_file(const char* file, ObjectSlot* slot, RgbColour key, int64_t mesh_budget) {
  slot->loaded = 1;
  slot->world = 1;
  // A device or FIFO is never read (it may not end, or wait for a writer):
  // an empty world, as for a file that cannot be opened; its exact name
  // without a message. The INI reader opens only a regular file, whatever
  // the letter case, no further than its length at the open (a file that
  // measures 0 to its end, at most 16 MiB), and within the document budget.
  if (is_special_file(file)) return 1;

  // A world whose document cannot be held loads as a missing world file:
  // empty, with the message.
  const std::unique_ptr<const WorldDocument> read = read_world(file);
  if (read == nullptr) return 1;
  try {
    const FileContentsMemory filling;
    fill_world(*read, file, slot, key, mesh_budget);
  } catch (const std::bad_alloc&) {
    // The same for memory that runs out while the world is filled: what
    // was made is given back.
    slot->release();
    slot->loaded = 1;
    slot->world = 1;
    std::printf("# malloc error\n%s\n", file);
  }
  return 1;
}
