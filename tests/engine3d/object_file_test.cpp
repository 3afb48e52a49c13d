// 3D object files: the binary form's round trip and header, the text form's
// versions, faces, comments and missing tokens, saving, hostile files, the
// memory a load may take, and files that are no regular files.
#include "engine3d/object_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <tuple>
#include <utility>

#include "engine3d/support/engine3d_fixture.h"
#include "engine3d/world_file.h"
#include "runtime/file_names.h"
#include "runtime/watched_fifos.h"
#include "sanitizer.h"

namespace {

using ObjectFileTest = Engine3DTest;

void put32(std::string& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
}

void put_float(std::string& out, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  put32(out, bits);
}

std::string repeated(const std::string& text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

const std::string kVersion("\x52\xB8\x1E\x85\xEB\x51\xF0\x3F", 8);

// A binary file's header: magic, version, F, H, U.
std::string binary_header(uint32_t frames, uint32_t colours, uint32_t pairs, const std::string& version = kVersion) {
  std::string out;
  put32(out, 0x00C6B317u);
  out += version;
  put32(out, frames);
  put32(out, colours);
  put32(out, pairs);
  return out;
}

// A frame record of n entries, each 8 bytes with the given normal and colour index.
std::string frame_record(uint32_t n, int normal = 0, int colour = 0) {
  std::string out;
  put32(out, n);
  for (int k = 0; k < 3; ++k) put_float(out, -1.0f);
  for (int k = 0; k < 3; ++k) put_float(out, 0.5f);
  for (uint32_t k = 0; k < n; ++k) {
    const char e[8] = {static_cast<char>(k), 2, 3, static_cast<char>(normal), static_cast<char>(colour), 0, 0, 0};
    out.append(e, 8);
  }
  return out;
}

// A valid binary file: one colour, three pairs, frames of three entries.
std::string valid_binary(uint32_t frames) {
  std::string out = binary_header(frames, 1, 3);
  put32(out, 0x00FDFDFD);
  for (int k = 0; k < 6; ++k) put_float(out, static_cast<float>(k));
  for (uint32_t f = 0; f < frames; ++f) out += frame_record(3, 5, 0);
  return out;
}

// Two frames of a strip with two colours, packed, with tangents.
MeshObjectX sample_mesh() {
  MeshObjectX mesh;
  for (int f = 0; f < 2; ++f) {
    MeshFrame frame;
    add_code(frame, kStripCodeStrip);
    for (int k = 0; k < 4; ++k)
      add_corner(frame, static_cast<float>(k * (f + 1)), static_cast<float>(k % 2), static_cast<float>(f),
                 k < 2 ? 0x102030u : 0xFFFFFFu, static_cast<float>(k) * 0.25f, static_cast<float>(k % 2));
    append_frame(mesh, std::move(frame));
  }
  mesh.pack_frames();
  mesh.rebuild_normals(true, true, true);
  return mesh;
}

const char kTriangle10[] =
    "KVQA 1.0\n"
    "3  0 0  1 0  0 1\n"
    "1  255 128 0  3  0 0  1 1  2 2\n"
    "1  3  0 0 0  2 0 0  0 2 0\n";

TEST_F(ObjectFileTest, BinaryRoundTripKeepsThePackedForm) {
  MeshObjectX mesh = sample_mesh();
  ASSERT_NE(mesh.frames.items[0].packed.items[0].tangent_index + mesh.frames.items[0].packed.items[0].binormal_index, 0);
  EXPECT_EQ(mesh.save_binary("mesh.kvq"), 1);
  MeshObjectX back;
  EXPECT_EQ(back.load("mesh.kvq", false), 1);
  ASSERT_EQ(back.frames.count, 2);
  ASSERT_EQ(back.colours.count, mesh.colours.count);
  for (int32_t i = 0; i < mesh.colours.count; ++i) EXPECT_EQ(back.colours.items[i], mesh.colours.items[i]);
  ASSERT_EQ(back.u_list.count, mesh.u_list.count);
  for (int32_t i = 0; i < mesh.u_list.count; ++i) {
    EXPECT_EQ(back.u_list.items[i], mesh.u_list.items[i]);
    EXPECT_EQ(back.v_list.items[i], mesh.v_list.items[i]);
  }
  for (int f = 0; f < 2; ++f) {
    const MeshFrame& a = mesh.frames.items[f];
    const MeshFrame& b = back.frames.items[f];
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(b.offset[k], a.offset[k]);
      EXPECT_EQ(b.scale[k], a.scale[k]);
    }
    ASSERT_EQ(b.packed.count, a.packed.count);
    for (int32_t k = 0; k < a.packed.count; ++k) {
      const PackedVertex& p = a.packed.items[k];
      const PackedVertex& q = b.packed.items[k];
      EXPECT_EQ(std::make_tuple(q.x, q.y, q.z, q.normal_index, q.colour_index),
                std::make_tuple(p.x, p.y, p.z, p.normal_index, p.colour_index));
      EXPECT_EQ(q.tangent_index, 0);
      EXPECT_EQ(q.binormal_index, 0);
    }
  }
  EXPECT_EQ(back.normals_built, 1);
  EXPECT_EQ(back.frames.items[0].source_vertices.count, 0);

  // The normals of a binary file are final: no rebuild.
  back.frames.items[0].packed.items[1].normal_index = 77;
  back.rebuild_normals(true, false, false);
  EXPECT_EQ(back.frames.items[0].packed.items[1].normal_index, 77);

  // With build, the packed form is decoded back into source vertices.
  MeshObjectX decoded;
  ASSERT_EQ(decoded.load("mesh.kvq", true), 1);
  const MeshFrame& f0 = decoded.frames.items[0];
  ASSERT_EQ(f0.source_vertices.count, f0.packed.count);
  EXPECT_EQ(f0.source_vertices.items[0].colour_word, kStripCodeStrip);
  EXPECT_EQ(f0.source_vertices.items[2].u, 0.25f);
  EXPECT_EQ(f0.source_vertices.items[2].v, -1.0f);
}

TEST_F(ObjectFileTest, BinaryHeaderBytesAndVersionWords) {
  MeshObjectX mesh = sample_mesh();
  ASSERT_EQ(mesh.save_binary("mesh.kvq"), 1);
  const std::string bytes = read("mesh.kvq");
  EXPECT_EQ(bytes.substr(0, 12), std::string("\x17\xB3\xC6\x00\x52\xB8\x1E\x85\xEB\x51\xF0\x3F", 12));

  std::string swapped = bytes;
  swapped.replace(4, 8, std::string("\xEB\x51\xF0\x3F\x52\xB8\x1E\x85", 8));
  write("swapped.kvq", swapped);
  MeshObjectX back;
  EXPECT_EQ(printed_by([&] { EXPECT_EQ(back.load("swapped.kvq", false), 0); }),
            "Wrong .kvq version.\n# read error\nswapped.kvq\n");
  EXPECT_EQ(back.frames.count, 0);
  EXPECT_EQ(back.colours.items, nullptr);

  // Bytes 5 to 7 of an entry are reserved: whatever they hold is ignored.
  std::string reserved = bytes;
  const size_t entry = 24 + 4 * static_cast<size_t>(mesh.colours.count) + 8 * static_cast<size_t>(mesh.u_list.count) + 28;
  reserved.replace(entry + 8 + 5, 3, "\xFF\xFF\xFF");
  write("reserved.kvq", reserved);
  ASSERT_EQ(back.load("reserved.kvq", false), 1);
  EXPECT_EQ(back.frames.items[0].packed.items[1].normal_index, mesh.frames.items[0].packed.items[1].normal_index);
  EXPECT_EQ(back.frames.items[0].packed.items[1].tangent_index, 0);
  EXPECT_EQ(back.frames.items[0].packed.items[1].binormal_index, 0);

  // No frames at all: loads, as a mesh without frames.
  write("empty.kvq", binary_header(0, 0, 0));
  EXPECT_EQ(back.load("empty.kvq", false), 1);
  EXPECT_EQ(back.frames.count, 0);
  EXPECT_EQ(back.normals_built, 1);
}

TEST_F(ObjectFileTest, SavingReportsFailureAndKeepsTheOldFile) {
  MeshObjectX mesh = sample_mesh();
  EXPECT_EQ(printed_by([&] { EXPECT_EQ(mesh.save_binary("no/such/folder/x.kvq"), 0); }),
            "can't write to file: no/such/folder/x.kvq\n");

  write("old.kvq", "old contents");
  // A file-size limit makes the writes fail part way.
  signal(SIGXFSZ, SIG_IGN);
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string out = printed_by([&] { EXPECT_EQ(mesh.save_binary("old.kvq"), 0); });
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(out, "can't write to file: old.kvq\n");
  EXPECT_EQ(read("old.kvq"), "old contents");
}

TEST_F(ObjectFileTest, TextVersionsAndSignature) {
  MeshObjectX mesh;
  write("v10.kvq", kTriangle10);
  ASSERT_EQ(mesh.load("v10.kvq", false), 1);
  ASSERT_EQ(mesh.frames.count, 1);
  const MeshFrame& f = mesh.frames.items[0];
  ASSERT_EQ(f.packed.count, 4);  // the fan code and three corners
  for (int k = 0; k < 4; ++k) EXPECT_EQ(f.packed.items[k].normal_index, 0) << k;
  ASSERT_EQ(mesh.colours.count, 2);
  EXPECT_EQ(mesh.colours.items[0], kStripCodeFan);
  EXPECT_EQ(mesh.colours.items[1], 0x00007EFDu);  // 255, 128, 0 on 0..253
  EXPECT_EQ(mesh.u_list.items[2], 1.0f);
  EXPECT_EQ(mesh.v_list.items[3], 1.0f);
  EXPECT_EQ(mesh.normals_built, 0);

  write("v11.kvq",
        "KVQA 1.1 0 1 0 0 0 3 0 0 1 0 2 0 1 3  0 0 0 0 0 1  1 0 0 0 0 1  0 1 0 0 0 1\n");
  ASSERT_EQ(mesh.load("v11.kvq", false), 1);
  ASSERT_EQ(mesh.frames.count, 1);
  for (int k = 1; k < 4; ++k) EXPECT_EQ(mesh.frames.items[0].packed.items[k].normal_index, 5) << k;  // +z
  for (int k = 0; k < 4; ++k) EXPECT_EQ(mesh.u_list.items[k], 0.0f);  // no pairs: u = v = 0

  std::string v12 = kTriangle10;
  v12.replace(5, 3, "1.2");
  write("v12.kvq", v12);
  EXPECT_EQ(printed_by([&] { EXPECT_EQ(mesh.load("v12.kvq", false), 0); }), "# read error\nv12.kvq\n");
  std::string lower = kTriangle10;
  lower.replace(0, 4, "kvqa");
  write("lower.kvq", lower);
  EXPECT_EQ(printed_by([&] { EXPECT_EQ(mesh.load("lower.kvq", false), 0); }), "# read error\nlower.kvq\n");
  // A file that does not open: only the opener's own report, no read error.
  EXPECT_EQ(printed_by([&] { EXPECT_EQ(mesh.load("missing.kvq", false), 0); }).find("# read error"),
            std::string::npos);
}

TEST_F(ObjectFileTest, TextFacesBecomeFans) {
  struct Case {
    const char* faces;
    int render_vertices;
  };
  const Case cases[] = {
      {"1  0 0 0  4  0 0  1 0  2 0  3 0", 6},  // a quad: two triangles
      {"1  0 0 0  2  0 0  1 0", 0},            // two corners: none
      {"2  0 0 0  3  0 0 1 0 2 0  9 9 9  3  1 0 2 0 3 0", 6},
  };
  for (const Case& c : cases) {
    write("faces.kvq", std::string("KVQA 1.0 1 0.5 0.5 ") + c.faces + " 1 4  0 0 0  1 0 0  1 1 0  0 1 0");
    MeshObjectX mesh;
    ASSERT_EQ(mesh.load("faces.kvq", false), 1) << c.faces;
    mesh.build_render_vertices();
    EXPECT_EQ(mesh.frames.items[0].render_vertices.count, c.render_vertices) << c.faces;
  }
}

TEST_F(ObjectFileTest, TextCommentsAndMissingTokens) {
  char buffer[kKvqTokenBytes];
  write("tokens.txt", "3# a comment\n# a line\n  1.25#x\n\t-2e1\r\n7");
  FILE* f = std::fopen("tokens.txt", "rb");
  EXPECT_EQ(read_kvq_token(buffer, f), 3.0f);
  EXPECT_EQ(read_kvq_token(buffer, f), 1.25f);
  EXPECT_EQ(read_kvq_token(buffer, f), -20.0f);
  EXPECT_EQ(read_kvq_token(buffer, f), 7.0f);
  EXPECT_EQ(read_kvq_token(buffer, f), 0.0f);  // past the end
  std::fclose(f);

  // A comment without a line feed in 512 bytes stops skipping there.
  write("long.txt", "#" + std::string(600, 'x') + " 5");
  f = std::fopen("long.txt", "rb");
  read_kvq_token(buffer, f);  // the rest of the x run
  EXPECT_EQ(read_kvq_token(buffer, f), 5.0f);
  std::fclose(f);

  // A file that stops after its faces has no frames.
  write("short.kvq", "KVQA 1.0 0 1 0 0 0 3 0 0 1 0 2 0 # the rest is missing\n");
  MeshObjectX mesh;
  EXPECT_EQ(mesh.load("short.kvq", false), 1);
  EXPECT_EQ(mesh.frames.count, 0);

  // A frame cut short keeps its declared vertices, as zeros.
  write("cut.kvq", "KVQA 1.0 0 1 0 0 0 3 0 0 1 0 2 0 1 3 5 5 5");
  ASSERT_EQ(mesh.load("cut.kvq", false), 1);
  ASSERT_EQ(mesh.frames.count, 1);
  EXPECT_EQ(mesh.frames.items[0].packed.count, 4);
  EXPECT_EQ(mesh.frames.items[0].scale[0], 5.0f / 255.0f);
}

TEST_F(ObjectFileTest, TokensNeverOverflowTheBuffer) {
  char buffer[kKvqTokenBytes + 16];
  std::memset(buffer, 'Z', sizeof buffer);
  write("big.txt", std::string(5000, '7') + " " + std::string(2000, ' ') + "4 9");
  FILE* f = std::fopen("big.txt", "rb");
  read_kvq_token(buffer, f);  // cut at 1023 bytes
  EXPECT_EQ(std::strlen(buffer), static_cast<size_t>(kKvqTokenBytes - 1));
  EXPECT_EQ(buffer[kKvqTokenBytes], 'Z');
  // 2000 leading blanks fill the buffer: the token after them has no room.
  EXPECT_EQ(read_kvq_token(buffer, f), 0.0f);
  EXPECT_EQ(buffer[kKvqTokenBytes], 'Z');
  EXPECT_EQ(read_kvq_token(buffer, f), 9.0f);
  std::fclose(f);
}

// An animated model as a binary file: `frames` frames of `triangles`
// separate fans of three corners (four entries each), white.
std::string animated_binary(uint32_t frames, uint32_t triangles) {
  const uint32_t entries = triangles * 4;
  std::string out = binary_header(frames, 2, entries);
  put32(out, kStripCodeFan);
  put32(out, 0x00FDFDFD);
  for (uint32_t k = 0; k < entries; ++k) {
    put_float(out, 0.0f);
    put_float(out, 0.0f);
  }
  for (uint32_t f = 0; f < frames; ++f) {
    put32(out, entries);
    for (int k = 0; k < 6; ++k) put_float(out, 1.0f);
    for (uint32_t k = 0; k < entries; ++k) {
      const char e[8] = {static_cast<char>(k), static_cast<char>(k >> 8), static_cast<char>(f), 5,
                         static_cast<char>(k % 4 == 0 ? 0 : 1), 0, 0, 0};
      out.append(e, 8);
    }
  }
  return out;
}

TEST_F(ObjectFileTest, AnAnimatedModelThatFitsInTheConsolesMemoryLoads) {
  // 250 triangles in 198 frames: about 15 MB once drawable.
  write("walk.kvq", animated_binary(198, 250));
  Rainbows3D& store = *store_;
  EXPECT_EQ(printed_by([&] { EXPECT_EQ(store.load_object("walk.kvq", 3), 1); }), "");
  ASSERT_EQ(store.slots[3].meshes.items[0].frames.count, 198);
  EXPECT_EQ(store.slots[3].meshes.items[0].frames.items[197].render_vertices.count, 750);
  // Ten times as many triangles would not fit: refused before it is made.
  write("crowd.kvq", animated_binary(198, 2500));
  EXPECT_EQ(printed_by([&] { EXPECT_EQ(store.load_object("crowd.kvq", 3), 0); }), "# malloc error\ncrowd.kvq\n");
}

TEST(ObjectFileMemory, TheEstimateSaturatesForHugeCounts) {
  // A long text file of faces with a declared frame count near 2^31:
  // the product of frames and bytes per frame passes the 64-bit range.
  EXPECT_EQ(kvq_mesh_bytes(INT32_MAX, 20'000'000, 20'000'000, true), INT64_MAX);
  EXPECT_GT(kvq_mesh_bytes(INT32_MAX, 20'000'000, 0, true), kKvqMaxMeshBytes);
  EXPECT_EQ(kvq_mesh_bytes(0, 20'000'000, 0, true), 0);
  EXPECT_GT(kvq_mesh_bytes(1, 200'000, 200'000, false), kKvqMaxMeshBytes);
  EXPECT_LT(kvq_mesh_bytes(1, 100, 30, true), kKvqMaxMeshBytes);
}

TEST_F(ObjectFileTest, ATextFileThatLoadsSavesIntoABinaryFileThatLoads) {
  // Empty frames up to the last one that fits: the frames take one block,
  // rounded up, in either form.
  const int64_t frames = kKvqMaxMeshBytes / static_cast<int64_t>(sizeof(MeshFrame));
  MeshObjectX mesh;
  for (int64_t n : {frames, frames - 100}) {
    write("frames.kvq", "KVQA 1.0 0 0 " + std::to_string(n));
    const int32_t text = mesh.load("frames.kvq", false);
    if (text == 1) {
      ASSERT_EQ(mesh.save_binary("frames.bin"), 1);
      EXPECT_EQ(mesh.load("frames.bin", false), 1) << n;
      EXPECT_EQ(mesh.frames.count, n);
    }
  }
  EXPECT_EQ(mesh.frames.count, frames - 100);
}

TEST_F(ObjectFileTest, HostileFilesAreRefused) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;  // what the load prints before the file name; "" when it loads
    int result = 0;       // of load_object
  };
  std::string colour_and_pairs;
  put32(colour_and_pairs, 0x00FDFDFD);
  for (int k = 0; k < 6; ++k) put_float(colour_and_pairs, 0.0f);
  const std::string huge = "1e30";
  const Case cases[] = {
      {"binary huge colour count", binary_header(1, 0x7FFFFFFF, 3) + colour_and_pairs, "# read error"},
      {"binary huge pair count", binary_header(1, 1, 0xFFFFFFFF) + colour_and_pairs, "# read error"},
      {"binary huge frame count", binary_header(0xFFFFFFFF, 1, 3) + colour_and_pairs, "# read error"},
      {"binary huge entry count", binary_header(1, 1, 3) + colour_and_pairs + frame_record(0).replace(0, 4, "\xFF\xFF\xFF\x0F"),
       "# read error"},
      {"binary entry cut off", valid_binary(1).substr(0, valid_binary(1).size() - 3), "# read error"},
      {"binary normal index 162", binary_header(1, 1, 3) + colour_and_pairs + frame_record(3, 162, 0), "# read error"},
      {"binary colour index past the table", binary_header(1, 1, 3) + colour_and_pairs + frame_record(3, 0, 1),
       "# read error"},
      {"binary fewer pairs than entries", binary_header(1, 1, 3) + colour_and_pairs + frame_record(4), "# read error"},
      {"binary frames of different sizes", binary_header(2, 1, 3) + colour_and_pairs + frame_record(3) + frame_record(2),
       "# read error"},
      {"binary many small frames beyond memory", valid_binary(800), "# malloc error"},
      {"binary magic only", std::string("\x17\xB3\xC6\x00", 4), "Wrong .kvq version.\n# read error"},
      {"text negative vertex index", "KVQA 1.0 0 1 0 0 0 3 0 0 -1 0 2 0 1 3 0 0 0 1 0 0 0 1 0", "# read error"},
      {"text vertex index past the frame", "KVQA 1.0 0 1 0 0 0 3 0 0 1 0 3 0 1 3 0 0 0 1 0 0 0 1 0", "# read error"},
      {"text index past a later, smaller frame",
       "KVQA 1.0 0 1 0 0 0 3 0 0 1 0 2 0 2 3 0 0 0 1 0 0 0 1 0 2 0 0 0 1 0 0", "# read error"},
      {"text pair index past the pairs", "KVQA 1.0 1 0 0 1 0 0 0 3 0 0 1 1 2 0 1 3 0 0 0 1 0 0 0 1 0",
       "# read error"},
      {"text huge pair count in a short file", "KVQA 1.0 " + huge + " 1 2", ""},
      {"text huge face and corner counts", "KVQA 1.0 0 " + huge + " 0 0 0 " + huge + " 0 0", ""},
      {"text huge frame count", "KVQA 1.0 0 1 0 0 0 3 0 0 0 0 0 0 " + huge + " 1 0 0 0", "# read error"},
      {"text huge frame count without corners", "KVQA 1.0 0 0 " + huge, "# malloc error"},
      // Cut short: the vertices past the end read as zeros.
      {"text huge vertex count", "KVQA 1.0 0 1 0 0 0 3 0 0 1 0 2 0 1 " + huge + " 1 2 3", "", 1},
      {"text frames times faces beyond memory", "KVQA 1.0 0 1100 " + repeated("0 0 0 0 ", 1100) + "1000",
       "# malloc error"},
      {"text 2,000 blanks before the signature", std::string(2000, ' ') + kTriangle10, "# read error"},
      {"text 2,000 blanks before the frame count",
       "KVQA 1.0 0 1 0 0 0 3 0 0 1 0 2 0" + std::string(2000, ' ') + "1 3 0 0 0 1 0 0 0 1 0", ""},
  };
  for (const Case& c : cases) {
    write("hostile.kvq", c.bytes);
    Rainbows3D& store = *store_;
    const std::string out =
        printed_by([&] { EXPECT_EQ(store.load_object("hostile.kvq", 7), c.result) << c.name; });
    const std::string expected = *c.message != '\0' ? std::string(c.message) + "\nhostile.kvq\n" : "";
    EXPECT_EQ(out, expected) << c.name;
    EXPECT_EQ(store.slots[7].loaded, c.result) << c.name;
    if (c.result == 0) {
      EXPECT_EQ(store.slots[7].meshes.items[0].frames.count, 0) << c.name;
    }
  }
}

// The most memory this process has had resident (VmHWM), in bytes; -1 when
// the system does not say.
int64_t peak_resident_bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  return -1;
}

// Runs in a child: `load`, then exits with 0 when the resident memory grew
// by less than what one object may take and 16 MB more.
template <typename Load>
void exit_when_memory_stays_near_the_budget(Load load) {
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak back to what is resident now, where allowed
  const int64_t before = peak_resident_bytes();
  load();
  const int64_t grown = peak_resident_bytes() - before;
  std::fprintf(stderr, "resident memory grew by %lld KB\n", static_cast<long long>(grown / 1024));
  std::exit(before > 0 && grown < kKvqMaxMeshBytes + (int64_t{16} << 20) ? 0 : 1);
}

bool memory_figures_hold() {
  // The sanitizer's allocator keeps freed blocks, and the emulator's own
  // memory is in the figures.
  return !kAddressSanitizer && std::getenv("ENGINE_TEST_LAUNCHER") == nullptr;
}

TEST_F(ObjectFileTest, ATextFileOverTheBudgetIsRefusedWhileItIsRead) {
  // 16 MB of faces without corners, then one frame: the model alone would
  // take several times what one object may.
  {
    std::ofstream out(at("faces.kvq"), std::ios::binary);
    const int32_t faces = 1 << 21;
    out << "KVQA 1.0 0 " << faces << "\n";
    const std::string chunk = repeated("0 0 0 0 ", 1 << 13);
    for (int32_t i = 0; i < faces; i += 1 << 13) out << chunk;
    out << "1 0\n";
  }
  // First the memory, in a fresh child process.
  if (memory_figures_hold()) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exit_when_memory_stays_near_the_budget([] {
                  MeshObjectX child;
                  printed_by([&] { child.load("faces.kvq", false); });
                }),
                testing::ExitedWithCode(0), "resident memory grew by");
  }
  MeshObjectX mesh;
  EXPECT_EQ(printed_by([&] { EXPECT_EQ(mesh.load("faces.kvq", false), 0); }), "# malloc error\nfaces.kvq\n");
  EXPECT_EQ(mesh.frames.count, 0);
}

TEST_F(ObjectFileTest, TheLoadKeepsWithinTheBudgetItIsGiven) {
  struct Case {
    const char* name;
    std::string bytes;
    int64_t budget;
    int result;
  };
  // The animated model takes about 15 MB once drawable; the text triangle
  // about 200 KB (the first blocks of its lists); a table of 100,000 colours
  // 400 KB, frames or not.
  std::string colours = binary_header(0, 100000, 0);
  for (int k = 0; k < 100000; ++k) put32(colours, 0x00FDFDFD);
  // The text reader counts every block of its model as it grows it: files
  // whose one list of the model takes about 128 KB, and nothing else much
  // (no frames, or one frame of no corners: its block of frame records),
  // against budgets that leave the list three quarters of that, or all.
  const int64_t list = 128 << 10;
  const int64_t frame_block = kvq_mesh_bytes(1, 0, 0, true);
  const int64_t beyond = 3 * list / 4, within = list + (16 << 10);
  auto count = [&](size_t bytes_each) { return static_cast<int>(list / static_cast<int64_t>(bytes_each)); };
  auto counted = [&](int n, const char* each) { return std::to_string(n) + " " + repeated(each, n); };
  const std::string pairs = "KVQA 1.0 " + counted(count(sizeof(KvqUv)), "0 0 ") + "0 0";
  const std::string faces = "KVQA 1.0 0 " + counted(count(sizeof(KvqFace)), "0 0 0 0 ") + "0";
  const std::string corners = "KVQA 1.0 0 1 0 0 0 " + counted(count(2 * sizeof(int32_t)), "0 0 ") + "0";
  const std::string vertices = "KVQA 1.0 0 0 1 " + counted(count(sizeof(KvqVertex)), "0 0 0 ");
  // The frames count with what the model left: pairs that take about as
  // much as 2,048 frames declared (one read, of one vertex), each of the two
  // within the budget, not both.
  const int64_t frames = kvq_mesh_bytes(2048, 0, 0, true);
  const int pair_count = static_cast<int>(frames / static_cast<int64_t>(sizeof(KvqUv)));
  const std::string pairs_and_frames = "KVQA 1.0 " + counted(pair_count, "0 0 ") + "0 2048 1 0 0 0";
  const int64_t model = int64_t{pair_count} * static_cast<int64_t>(sizeof(KvqUv));
  const Case cases[] = {
      {"binary within", animated_binary(198, 250), 16 << 20, 1},
      {"binary beyond", animated_binary(198, 250), 14 << 20, 0},
      {"text within", kTriangle10, 1 << 20, 1},
      {"text beyond", kTriangle10, 100 << 10, 0},
      {"binary without frames, nothing left", binary_header(0, 0, 0), 0, 1},
      {"binary colour table within", colours, 512 << 10, 1},
      {"binary colour table beyond", colours, 256 << 10, 0},
      {"text pairs within", pairs, within, 1},
      {"text pairs beyond", pairs, beyond, 0},
      {"text faces within", faces, within, 1},
      {"text faces beyond", faces, beyond, 0},
      {"text corners within", corners, within, 1},
      {"text corners beyond", corners, beyond, 0},
      {"text vertices within", vertices, frame_block + within, 1},
      {"text vertices beyond", vertices, frame_block + beyond, 0},
      {"text model and frames within", pairs_and_frames, model + frames + (16 << 10), 1},
      {"text model and frames beyond", pairs_and_frames, model + frames / 2, 0},
  };
  for (const Case& c : cases) {
    write("budget.kvq", c.bytes);
    MeshObjectX mesh;
    const std::string out = printed_by([&] { EXPECT_EQ(mesh.load("budget.kvq", false, c.budget), c.result) << c.name; });
    EXPECT_EQ(out, c.result == 1 ? "" : "# malloc error\nbudget.kvq\n") << c.name;
  }
}

TEST_F(ObjectFileTest, AWorldReadsEachMeshAgainstWhatItHasLeft) {
  // About 26 MB once drawable: twice would be far more than a world may take.
  write("big.kvq", animated_binary(350, 250));
  store_->make_cube(4095, 2);
  ASSERT_EQ(store_->slots[4095].meshes.items[0].save_binary("cube.kvq"), 1);
  store_->slots[4095].release();
  write("world.kvw", ";KVW\n[objects]\ncount=3\n1=big.kvq\n2=big.kvq\n3=cube.kvq\n");

  // A mesh whose reader counts far more than the mesh keeps once drawable:
  // one triangle after a model of many pairs. A world that has room for it
  // while it is read, and for two of it drawable, but not for its model
  // beside one drawable already: listed twice, the second is refused while
  // it is read (read against all a world may take, it would pass the check
  // after building); a small mesh after it finds what is left.
  const int64_t drawable = kvq_mesh_bytes(1, 4, 1, true);
  const int pairs = static_cast<int>(2 * drawable / static_cast<int64_t>(sizeof(KvqUv)));
  write("heavy.kvq", "KVQA 1.0 " + std::to_string(pairs) + " " + repeated("0 0 ", pairs) +
                         "1  255 128 0  3  0 0  1 1  2 2\n1  3  0 0 0  1 0 0  0 1 0\n");
  write("light.kvq", kTriangle10);
  write("heavy.kvw", ";KVW\n[objects]\ncount=3\n1=heavy.kvq\n2=heavy.kvq\n3=light.kvq\n");
  for (const int64_t budget : {7 * drawable / 2, kKvqMaxMeshBytes}) {
    ObjectSlot slot;
    const std::string out = printed_by([&] { EXPECT_EQ(load_world_file("heavy.kvw", &slot, kNoKeyColour, budget), 1); });
    const bool enough = budget == kKvqMaxMeshBytes;
    EXPECT_EQ(out, enough ? "" : "# malloc error\nheavy.kvq\n") << budget;
    ASSERT_EQ(slot.meshes.count, 3);
    EXPECT_EQ(slot.meshes.items[0].frames.count, 1) << budget;
    EXPECT_EQ(slot.meshes.items[1].frames.count, enough ? 1 : 0) << budget;
    EXPECT_EQ(slot.meshes.items[2].frames.count, 1) << budget;
    slot.release();
  }

  // The memory, in a fresh child process: the second big mesh is refused
  // while it is read, never built first.
  Rainbows3D& store = *store_;
  if (memory_figures_hold()) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exit_when_memory_stays_near_the_budget([&] {
                  printed_by([&] { store.load_object("world.kvw", 1); });
                }),
                testing::ExitedWithCode(0), "resident memory grew by");
  }
  EXPECT_EQ(printed_by([&] { EXPECT_EQ(store.load_object("world.kvw", 1), 1); }), "# malloc error\nbig.kvq\n");
  const ObjectSlot& slot = store.slots[1];
  ASSERT_EQ(slot.meshes.count, 3);
  EXPECT_EQ(slot.meshes.items[0].frames.count, 350);
  EXPECT_EQ(slot.meshes.items[1].frames.count, 0);
  EXPECT_EQ(slot.meshes.items[1].frames.items, nullptr);
  EXPECT_EQ(slot.meshes.items[2].frames.count, 1);
}

TEST_F(ObjectFileTest, FilesThatAreNoRegularFilesAreRefusedBeforeAnyRead) {
  ASSERT_EQ(mkfifo(at("pipe.kvq").c_str(), 0600), 0);
  make_folder("folder.kvq");
  // Reading "/dev/zero" never ends and opening the FIFO waits for a writer:
  // should either happen, the alarm ends the suite.
  alarm(60);
  for (const char* name : {"/dev/zero", "pipe.kvq", "folder.kvq"}) {
    MeshObjectX mesh;
    EXPECT_EQ(printed_by([&] { EXPECT_EQ(mesh.load(name, false), 0) << name; }), "") << name;
    KvqTextModel model;
    EXPECT_EQ(read_kvq_text(&model, name, kKvqMaxMeshBytes), KvqTextResult::kRefused) << name;
    // As a world: empty, as when the file cannot be opened.
    ObjectSlot slot;
    EXPECT_EQ(printed_by([&] { EXPECT_EQ(load_world_file(name, &slot, kDefaultKeyColour), 1) << name; }), "") << name;
    EXPECT_EQ(slot.world, 1) << name;
    EXPECT_EQ(slot.meshes.count, 0) << name;
    EXPECT_EQ(slot.texture_ids.count, 0) << name;
    slot.release();
  }

  // Through the store: "/dev/zero" named directly, and by a world's name
  // relative to its folder.
  Rainbows3D& store = *store_;
  EXPECT_EQ(printed_by([&] { EXPECT_EQ(store.load_object("/dev/zero", 2), 0); }), "");
  EXPECT_EQ(printed_by([&] { EXPECT_EQ(store.load_object("pipe.kvq", 2), 0); }), "");
  make_folder("levels");
  write("levels/castle.kvw", ";KVW\n[objects]\ncount=1\n1=" + repeated("../", 40) + "dev/zero\n");
  EXPECT_EQ(printed_by([&] { EXPECT_EQ(store.load_object("levels/castle.kvw", 2), 1); }), "");
  ASSERT_EQ(store.slots[2].meshes.count, 1);
  EXPECT_EQ(store.slots[2].meshes.items[0].frames.count, 0);
  // The FIFO listed by a world as a texture and as a mesh.
  write("levels/pipes.kvw", ";KVW\n[textures]\ncount=1\n1=../pipe.kvq\n[objects]\ncount=1\n1=../pipe.kvq\n");
  EXPECT_EQ(printed_by([&] { EXPECT_EQ(store.load_object("levels/pipes.kvw", 3), 1); }), "");
  ASSERT_EQ(store.slots[3].meshes.count, 1);
  EXPECT_EQ(store.slots[3].meshes.items[0].frames.count, 0);
  ASSERT_EQ(store.slots[3].texture_ids.count, 1);
  EXPECT_EQ(store.slots[3].texture_ids.items[0], 0);
  alarm(0);
}

// FIFOs, a device and a folder by their exact names and in other letter
// case, as an object, through the store, as a world and as a world's texture
// and mesh: each is refused as a file that cannot be opened, at once, and no
// FIFO is ever opened (the case-forgiving search decides on the entry found).
TEST_F(ObjectFileTest, FifosDevicesAndFoldersAreRefusedWhateverTheLetterCase) {
  make_folder("levels");
  make_folder("folder.kvq");
  const WatchedFifos fifos({at("pipe.kvq"), at("levels/pipe.kvq")});
  ASSERT_TRUE(fifos.made());
  struct Case {
    const char* name;
    const char* printed;  // by the mesh reader: nothing, or what a missing name prints
  };
  const Case cases[] = {
      {"pipe.kvq", ""},
      {"Pipe.kvq", "fopen(\"Pipe.kvq\", \"rb\") failed. Mode is rb\nfopen_case - bailing out\n"},
      {"levels/PIPE.KVQ",
       "fopen(\"levels/PIPE.KVQ\", \"rb\") failed. Mode is rb\n"
       "internal error: relative pathname and non-matching case sensitivity\nfopen_case - bailing out\n"},
      {"/dev/zero", ""},
      {"/dev/ZERO",
       "fopen(\"/dev/ZERO\", \"rb\") failed. Mode is rb\n"
       "internal error: relative pathname and non-matching case sensitivity\nfopen_case - bailing out\n"},
      {"folder.kvq", ""},
      {"FOLDER.kvq", "fopen(\"FOLDER.kvq\", \"rb\") failed. Mode is rb\nfopen_case - bailing out\n"},
  };
  Rainbows3D& store = *store_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    alarm(5);  // a read that never ends fails the test instead of hanging it
    const int opened = fifos.opened();
    // Each answer is taken while the engine prints, and checked after.
    MeshObjectX mesh;
    int32_t loaded = -1;
    EXPECT_EQ(printed_by([&] { loaded = mesh.load(c.name, false); }), c.printed);
    EXPECT_EQ(loaded, 0);
    KvqTextResult text = KvqTextResult::kRead;
    int32_t stored = -1, world_result = -1;
    ObjectSlot world;
    printed_by([&] {
      KvqTextModel model;
      text = read_kvq_text(&model, c.name, kKvqMaxMeshBytes);
      stored = store.load_object(c.name, 2);
      world_result = load_world_file(c.name, &world, kDefaultKeyColour);
    });
    EXPECT_EQ(text, KvqTextResult::kRefused);
    EXPECT_EQ(stored, 0);
    EXPECT_EQ(world_result, 1);
    EXPECT_EQ(world.texture_ids.count, 0);
    EXPECT_EQ(world.meshes.count, 0);
    world.release();
    // Listed by a world as its texture and its mesh, relative to its folder.
    const std::string listed = c.name[0] == '/' ? repeated("../", 40) + (c.name + 1) : "../" + std::string(c.name);
    write("levels/list.kvw", ";KVW\n[textures]\ncount=1\n1=" + listed + "\n[objects]\ncount=1\n1=" + listed + "\n");
    printed_by([&] { stored = store.load_object("levels/list.kvw", 3); });
    EXPECT_EQ(stored, 1);
    ASSERT_EQ(store.slots[3].texture_ids.count, 1);
    EXPECT_EQ(store.slots[3].texture_ids.items[0], 0);
    ASSERT_EQ(store.slots[3].meshes.count, 1);
    EXPECT_EQ(store.slots[3].meshes.items[0].frames.count, 0);
    EXPECT_EQ(fifos.opened(), opened) << "a FIFO was opened";
    alarm(0);
  }
}

TEST_F(ObjectFileTest, TheTextReaderStopsAtTheLengthMeasuredAtTheOpen) {
  write("grows.txt", "12 34");
  FILE* f = std::fopen("grows.txt", "rb");
  ASSERT_NE(f, nullptr);
  KvqTextInput in{f, measure_stream_length(f)};
  {
    std::ofstream more(at("grows.txt"), std::ios::binary | std::ios::app);
    more << " 56 78";
  }
  char buffer[kKvqTokenBytes];
  EXPECT_EQ(read_kvq_token(buffer, in), 12.0f);
  EXPECT_EQ(read_kvq_token(buffer, in), 34.0f);
  EXPECT_TRUE(in.ended);
  EXPECT_EQ(read_kvq_token(buffer, in), 0.0f);
  std::fclose(f);
}

}  // namespace
