// Meshes: the normal table, packing, the render build and its display lists,
// bounds, normal and tangent rebuilds, moves and copies.
#include "engine3d/mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <utility>
#include <vector>

#include "engine3d/support/engine3d_fixture.h"
#include "fixelgl/gl.h"
#include "fixelgl/list.h"
#include "fixelgl/op_table.h"
#include "fixelgl/zbuffer.h"

namespace {

using MeshTest = Engine3DTest;

// One frame of the given source vertices, packed and built.
MeshObjectX built(MeshFrame&& frame) {
  // The order matters: packing empties the source vertices into packed entries, the render build
  // expands those entries, and the bounds are taken from the render vertices.
  MeshObjectX mesh;
  append_frame(mesh, std::move(frame));
  mesh.pack_frames();
  mesh.build_render_vertices();
  mesh.compute_bounds();
  return mesh;
}

// The triangle (0,0,0), (1,0,0), (0,1,0) after the strip code `code`.
MeshFrame unit_triangle(uint32_t code = kStripCodeList) {
  // The strip code takes an entry of its own, so after packing entry 0 is the code and entries 1
  // to 3 are the corners. Tests that index `packed` or `source_vertices` rely on this shift by
  // one.
  MeshFrame frame;
  add_code(frame, code);
  add_corner(frame, 0, 0, 0);
  add_corner(frame, 1, 0, 0);
  add_corner(frame, 0, 1, 0);
  return frame;
}

// `cells` points into the list's own storage, so an Op can be read only while its list exists.
// Cell 0 is the operation itself and its parameters start at cell 1.
struct Op {
  int op;
  const GLParam* cells;
};

// The operations of a display list, the end operation included.
std::vector<Op> list_ops(int list) {
  std::vector<Op> ops;
  const GLParam* cell = theGLContext->list_slots[list]->first->cells;
  for (;;) {
    const int op = cell[0].i;
    // A list may span several chunks. The link to the next one is followed but not recorded, so
    // callers can count operations without regard to where a chunk ends.
    if (op == kOpNextBuffer) {
      cell = static_cast<const GLListChunk*>(cell[1].p)->cells;
      continue;
    }
    // Recorded before the check for the end, so the end operation counts in the size of the
    // result.
    ops.push_back({op, cell});
    if (op == kOpEndList) return ops;
    // The step leads from one operation cell to the next, so the table's count has to include the
    // operation cell as well as the parameters.
    cell += theOpCellCounts[op];
  }
}

// The numbers are read as text and converted once by strtof, which lets the table be compared for
// exact equality, without a tolerance.
TEST(NormalTable, HoldsTheVectorsOfTheDataFile) {
  std::ifstream in(TEST_DATA_DIR "/normals162.txt");
  ASSERT_TRUE(in.good());
  int i = 0;
  std::string x, y, z;
  while (in >> x >> y >> z) {
    // Has to stop the test before the table is indexed, since a longer file would read past its
    // end. The count after the loop catches a shorter file.
    ASSERT_LT(i, kNormalCount);
    EXPECT_EQ(theNormalTable[i][0], std::strtof(x.c_str(), nullptr)) << i;
    EXPECT_EQ(theNormalTable[i][1], std::strtof(y.c_str(), nullptr)) << i;
    EXPECT_EQ(theNormalTable[i][2], std::strtof(z.c_str(), nullptr)) << i;
    ++i;
  }
  EXPECT_EQ(i, kNormalCount);
}

TEST(NormalTable, NearestNormalOfTheAxesAndOfZero) {
  struct Case {
    float x, y, z;
    int index;
  };
  // Length does not matter: (0, 0, 7) finds entry 5 just as (0, 0, 1) does. The zero vector has no
  // direction and is expected to give entry 0.
  const Case cases[] = {{0, 0, 1, 5},   {0, 1, 0, 32},   {1, 0, 0, 52}, {0, 0, -1, 84},
                        {0, -1, 0, 104}, {0, 0, 0, 0},   {0, 0, 7, 5},  {-3, 0, 0, nearest_normal(-1, 0, 0)},
                        {0, 1, 1, 8}};  // entries 7 and 8 are equally near: the later one
  for (const Case& c : cases) EXPECT_EQ(nearest_normal(c.x, c.y, c.z), c.index) << c.x << " " << c.y << " " << c.z;
  // Every entry finds itself (or an earlier one that it equals exactly).
  for (int i = 0; i < kNormalCount; ++i) {
    const float* t = theNormalTable[i];
    const int found = nearest_normal(t[0], t[1], t[2]);
    // Vectors are compared instead of indexes, because a search that lands on another entry with
    // the same vector is a right answer.
    EXPECT_LE(std::fabs(t[0] - theNormalTable[found][0]) + std::fabs(t[1] - theNormalTable[found][1]) +
                  std::fabs(t[2] - theNormalTable[found][2]),
              1e-5f)
        << i;
  }
}

// The scale is the axis range divided by 255 and the offset is the negated minimum. For x from 0
// to 3 the scale is 3/255, so 3 becomes byte 255. For 0 to 1 the quotient falls just short of 255
// and is cut down to 254, not rounded. An axis with no range takes scale 1, as x = 5, 5 does with
// offset -5 and both bytes 0.
TEST_F(MeshTest, PackingQuantisesEachAxisOverItsRange) {
  struct Case {
    float x0, x1;
    float scale, offset;
    int byte0, byte1;
  };
  const Case cases[] = {
      {5, 5, 1.0f, -5.0f, 0, 0},
      {0, 255, 1.0f, 0.0f, 0, 255},
      {0, 1, 1.0f / 255.0f, 0.0f, 0, 254},  // q = 254.99998
      {0, 3, 3.0f / 255.0f, 0.0f, 0, 255},  // exactly 255
  };
  for (const Case& c : cases) {
    MeshObject mesh;
    MeshFrame frame;
    add_code(frame, kStripCodeList);
    add_corner(frame, c.x0, 0, 0);
    add_corner(frame, c.x1, 0, 0);
    append_frame(mesh, std::move(frame));
    mesh.pack_frames();
    const MeshFrame& f = mesh.frames.items[0];
    EXPECT_EQ(f.scale[0], c.scale) << c.x1;
    EXPECT_EQ(f.offset[0], c.offset) << c.x1;
    EXPECT_EQ(f.scale[1], 1.0f);  // all y equal 0
    // One strip code and two corners, which is why the corners are read at 1 and 2 below.
    ASSERT_EQ(f.packed.count, 3);
    EXPECT_EQ(f.packed.items[1].x, c.byte0) << c.x1;
    EXPECT_EQ(f.packed.items[2].x, c.byte1) << c.x1;
    // Packing uses up the source vertices; what comes later works from the packed entries.
    EXPECT_EQ(f.source_vertices.count, 0);
    EXPECT_EQ(mesh.normals_built, 0);
  }
}

TEST_F(MeshTest, HugeAndInfiniteCoordinatesStillGiveBytesInRange) {
  MeshObject mesh;
  MeshFrame frame;
  add_code(frame, kStripCodeList);
  // From -3e38 to 3e38 the range is 6e38, beyond the largest float (about 3.4e38), so it overflows
  // to infinity even before the infinite corner is counted. Converting an infinite or NaN quotient
  // to an integer is undefined behaviour in C++.
  for (float x : {-3e38f, 3e38f, 1e30f, -INFINITY, 1e-30f}) add_corner(frame, x, 1e30f + x, -x);
  append_frame(mesh, std::move(frame));
  mesh.pack_frames();  // under the sanitizers: no out-of-range conversion
  // One strip code and five corners: no entry is dropped for its coordinates.
  EXPECT_EQ(mesh.frames.items[0].packed.count, 6);
}

TEST_F(MeshTest, ColourTableKeepsFirstUseOrderWithStripCodes) {
  MeshFrame frame;
  add_code(frame, kStripCodeStrip);
  add_corner(frame, 0, 0, 0, 0x0000FF);
  add_corner(frame, 1, 0, 0, 0x00FF00);
  add_corner(frame, 0, 1, 0, 0x0000FF);
  MeshObjectX mesh = built(std::move(frame));
  // Strip codes share the table with the colours. The entries are the code, red and green; the
  // third corner is red again and reuses entry 1 instead of adding a fourth.
  ASSERT_EQ(mesh.colours.count, 3);
  EXPECT_EQ(mesh.colours.items[0], kStripCodeStrip);
  // A channel of 255 given to add_corner is stored as 253 (0xFD), so full red does not come back
  // as 0xFF.
  EXPECT_EQ(mesh.colours.items[1], 0x000000FDu);
  EXPECT_EQ(mesh.colours.items[2], 0x0000FD00u);
  EXPECT_EQ(mesh.frames.items[0].packed.items[3].colour_index, 1);
  EXPECT_EQ(mesh.has_colours, 1);

  // Only white (0x00FFFFFF) and strip codes: no colours.
  MeshFrame white;
  add_code(white, kStripCodeList);
  for (int k = 0; k < 3; ++k) {
    add_corner(white, static_cast<float>(k), static_cast<float>(k * k), 0);
    // Written straight into the vertex, because the word must be exactly 0x00FFFFFF and a channel
    // of 255 passed through add_corner comes out lower.
    white.source_vertices.items[white.source_vertices.count - 1].colour_word = 0x00FFFFFF;
  }
  EXPECT_EQ(built(std::move(white)).has_colours, 0);
}

// The table itself goes on growing past 256 entries; only the vertex's index gives way. Vertex 256
// therefore refers to entry 0, the first colour, and not to its own entry. The frame has no strip
// code, so vertex, colour word and table entry share one number here.
TEST_F(MeshTest, The257thColourTakesIndexZero) {
  MeshObject mesh;
  MeshFrame frame;
  for (uint32_t c = 0; c < 257; ++c) {
    add_corner(frame, 0, 0, 0);
    frame.source_vertices.items[c].colour_word = c;  // 257 distinct words
  }
  append_frame(mesh, std::move(frame));
  mesh.pack_frames();
  EXPECT_EQ(mesh.colours.count, 257);
  EXPECT_EQ(mesh.frames.items[0].packed.items[255].colour_index, 255);
  EXPECT_EQ(mesh.frames.items[0].packed.items[256].colour_index, 0);
}

TEST_F(MeshTest, StripFanAndListExpandIntoTriangles) {
  struct Case {
    uint32_t code;
    int corners;
    int render_vertices;
  };
  // A strip or fan of n corners gives n - 2 triangles: 5 corners make 3 triangles, or 9 vertices.
  // A list takes whole groups of three, so the seventh corner is left out and 6 vertices remain.
  // Too few corners for one triangle give none.
  const Case cases[] = {{kStripCodeStrip, 5, 9}, {kStripCodeFan, 5, 9}, {kStripCodeList, 7, 6},
                        {kStripCodeStrip, 2, 0}, {kStripCodeList, 0, 0}};
  for (const Case& c : cases) {
    MeshFrame frame;
    add_code(frame, c.code);
    for (int k = 0; k < c.corners; ++k) add_corner(frame, static_cast<float>(k), static_cast<float>(k % 2), 0);
    MeshObjectX mesh = built(std::move(frame));
    EXPECT_EQ(mesh.frames.items[0].render_vertices.count, c.render_vertices) << c.code << " " << c.corners;
    // The mesh's work array is sized along with the render vertices, so the two counts must agree.
    EXPECT_EQ(mesh.work_vertices.count, c.render_vertices);
  }
}

TEST_F(MeshTest, StripTrianglesKeepTheWindingOfTheFirst) {
  MeshFrame frame;
  add_code(frame, kStripCodeStrip);
  for (int k = 0; k < 5; ++k) add_corner(frame, static_cast<float>(k) * 51.0f, 0, 0);  // x 0..204 on bytes
  MeshFrame fan;
  add_code(fan, kStripCodeFan);
  for (int k = 0; k < 4; ++k) add_corner(fan, static_cast<float>(k) * 51.0f, 0, 0);
  // Positions decode to a, b, c, ... = 0, 51, 102, ...
  auto order = [](const MeshObjectX& mesh) {
    std::vector<int> corners;
    const GrowArray<CornerVertex>& r = mesh.frames.items[0].render_vertices;
    // Rounding is needed because packing loses precision. In the strip the range 204 gives a scale
    // of 0.8, so x = 51 becomes byte 63 (63.75 cut down) and decodes to about 50.4, which is still
    // corner 1 after rounding.
    for (int32_t i = 0; i < r.count; ++i) corners.push_back(static_cast<int>(std::lround(r.items[i].position[0] / 51.0f)));
    return corners;
  };
  // Every second triangle of the strip swaps its first two corners (2, 1, 3 instead of 1, 2, 3),
  // since plain succession would turn it the other way round. The fan needs no swap: its triangles
  // keep corner 0 and step along the rim.
  EXPECT_EQ(order(built(std::move(frame))), (std::vector<int>{0, 1, 2, 2, 1, 3, 2, 3, 4}));
  EXPECT_EQ(order(built(std::move(fan))), (std::vector<int>{0, 1, 2, 0, 2, 3}));
}

TEST_F(MeshTest, RenderVerticesDecodeColourTextureAndNormal) {
  MeshFrame frame;
  add_code(frame, kStripCodeList);
  add_corner(frame, 0, 0, 0, 0x808080, 0.25f, 0.5f);
  add_corner(frame, 1, 0, 0, 0x0000FF, 1, 0);
  add_corner(frame, 0, 1, 0, 0xFFFFFF, 0, 1);
  // Item 0 is the strip code, so item 1 is the first corner, the one checked as render vertex 0.
  frame.source_vertices.items[1].normal[2] = 1.0f;
  MeshObjectX mesh = built(std::move(frame));
  const CornerVertex& v = mesh.frames.items[0].render_vertices.items[0];
  EXPECT_EQ(v.u, 0.25f);
  EXPECT_EQ(v.v, -0.5f);  // stored v negated
  EXPECT_EQ(v.normal[2], 1.0f);  // table entry 5
  // 0x808080 packs to 0x7E7E7E; decoded channels are 126 / 255, re-packed
  // to 125.
  EXPECT_EQ(v.r, 126.0f / 255.0f);
  EXPECT_EQ(v.colour_word, 0x7D7D7Du);
  // Entry 0 of the colour table is the strip code, so the first real colour has index 1.
  EXPECT_EQ(v.colour_index, 1u);
  EXPECT_EQ(mesh.frames.items[0].render_vertices.items[1].r, 253.0f / 255.0f);
}

// With no render vertices there is nothing to average, so the centre and radius must come out as
// plain zeros and not as a division by zero. The empty frame still gets its entry in
// `display_lists`, which keeps that array in step with the frames.
TEST_F(MeshTest, OnlyStripCodesGiveAnEmptyFrameWithZeroBounds) {
  MeshFrame frame;
  add_code(frame, kStripCodeStrip);
  add_code(frame, kStripCodeFan);
  MeshObjectX mesh = built(std::move(frame));
  const MeshFrame& f = mesh.frames.items[0];
  EXPECT_EQ(f.render_vertices.count, 0);
  EXPECT_EQ(f.radius, 0.0f);
  EXPECT_EQ(f.centre[0], 0.0f);
  EXPECT_EQ(mesh.display_lists.count, 1);
}

TEST_F(MeshTest, BoundsAreTheCentreOfTheRenderVerticesAndTheFarthest) {
  MeshFrame frame;
  add_code(frame, kStripCodeList);
  add_corner(frame, 0, 0, 0);
  add_corner(frame, 255, 0, 0);
  add_corner(frame, 0, 255, 0);
  MeshObjectX mesh = built(std::move(frame));
  const MeshFrame& f = mesh.frames.items[0];
  // The range of 255 makes the scale 1, so the corners decode exactly and the centre is (0 + 255 +
  // 0) / 3 = 85 on both axes. The farthest corner, (255, 0), lies 170 along one axis and 85 along
  // the other, a radius of about 190.
  EXPECT_FLOAT_EQ(f.centre[0], 85.0f);
  EXPECT_FLOAT_EQ(f.centre[1], 85.0f);
  EXPECT_FLOAT_EQ(f.radius, std::sqrt(170.0f * 170.0f + 85.0f * 85.0f));
}

TEST_F(MeshTest, DisplayListsDrawTheRenderVerticesWhenCalled) {
  MeshObjectX mesh;
  for (int f = 0; f < 2; ++f) {
    MeshFrame frame;
    add_code(frame, kStripCodeStrip);
    for (int k = 0; k < 4; ++k) add_corner(frame, static_cast<float>(k + f), static_cast<float>(k % 2), 0, 0x0000FF, 0.5f);
    append_frame(mesh, std::move(frame));
  }
  mesh.pack_frames();
  mesh.build_render_vertices();
  ASSERT_EQ(mesh.display_lists.count, 2);
  EXPECT_NE(mesh.display_lists.items[0], mesh.display_lists.items[1]);
  for (int f = 0; f < 2; ++f) {
    const int list = mesh.display_lists.items[f];
    const GrowArray<CornerVertex>& r = mesh.frames.items[f].render_vertices;
    ASSERT_EQ(r.count, 6);
    const std::vector<Op> ops = list_ops(list);
    // Three array pointers, the begin, six elements (a strip of four corners is two triangles),
    // the end and the end of the list: 12 operations.
    ASSERT_EQ(ops.size(), 3u + 1u + 6u + 1u + 1u);
    EXPECT_EQ(ops[0].op, kOpVertexPointer);
    // For the pointer operations cell 1 is the number of components, cell 2 the stride and cell 3
    // the address.
    EXPECT_EQ(ops[0].cells[1].i, 3);
    EXPECT_EQ(ops[0].cells[2].i, static_cast<int>(sizeof(CornerVertex)));
    // The list stores addresses inside the frame's render vertices, not copies. Moving or freeing
    // that block while the list is in use would leave it pointing at dead memory.
    EXPECT_EQ(ops[0].cells[3].p, r.items[0].position);
    EXPECT_EQ(ops[1].op, kOpTexCoordPointer);
    EXPECT_EQ(ops[1].cells[3].p, &r.items[0].u);
    EXPECT_EQ(ops[2].op, kOpColorPointer);
    EXPECT_EQ(ops[2].cells[3].p, &r.items[0].r);
    EXPECT_EQ(ops[3].op, kOpBegin);
    EXPECT_EQ(ops[3].cells[1].i, GL_TRIANGLES);
    for (int k = 0; k < 6; ++k) {
      EXPECT_EQ(ops[4 + k].op, kOpArrayElement);
      EXPECT_EQ(ops[4 + k].cells[1].i, k);
    }
    EXPECT_EQ(ops[10].op, kOpEnd);

    // Calling the list points the renderer's arrays at the frame and reads
    // every element: the last one leaves its colour and coordinates current.
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glCallList(static_cast<unsigned>(list));
    EXPECT_EQ(theGLContext->vertex_array_pointer, r.items[0].position);
    EXPECT_EQ(theGLContext->vertex_array_stride, static_cast<int>(sizeof(CornerVertex)));
    EXPECT_EQ(theGLContext->color_array_pointer, &r.items[0].r);
    EXPECT_EQ(theGLContext->color_array_size, 3);
    EXPECT_EQ(theGLContext->texcoord_array_pointer, &r.items[0].u);
    EXPECT_EQ(theGLContext->texcoord_array_size, 2);
    // The renderer keeps its own number format, so the expected floats go through the same
    // conversion before the exact comparison. Item 5 is the last element the list reads.
    EXPECT_EQ(theGLContext->current_color.x, sll_from_float(r.items[5].r));
    EXPECT_EQ(theGLContext->current_color.z, 0);
    EXPECT_EQ(theGLContext->current_texture_coord.x, sll_from_float(0.5f));
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  }
}

TEST_F(MeshTest, CallingAFramesListDrawsItsTriangles) {
  // Frame 0 covers the lower left half of the screen in red, frame 1 the
  // upper right half (the same entries, other positions).
  MeshObjectX mesh;
  const float corners[2][3][2] = {{{-1, -1}, {1, -1}, {-1, 1}}, {{1, 1}, {-1, 1}, {1, -1}}};
  for (const auto& triangle : corners) {
    MeshFrame frame;
    add_code(frame, kStripCodeList);
    for (const auto& xy : triangle) add_corner(frame, xy[0], xy[1], 0, 0x0000FF);
    append_frame(mesh, std::move(frame));
  }
  mesh.pack_frames();
  mesh.build_render_vertices();
  const uint16_t* colour = theGLContext->zbuffer->colour_buffer;
  // `line_size` is in bytes and a pixel takes two, so half of it is the step between rows of the
  // uint16_t buffer.
  const int row = theGLContext->zbuffer->line_size / 2;
  glViewport(0, 0, 320, 240);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  for (int f = 0; f < 2; ++f) {
    // Without clearing, the red of frame 0 would still fill the half that has to be black when
    // frame 1 is checked.
    glClear(GL_COLOR_BUFFER_BIT);
    glCallList(static_cast<unsigned>(mesh.display_lists.items[f]));
    // Pixel (10, 230) lies near the lower left corner of the 320 by 240 view and (310, 10) near
    // the upper right, both well away from the diagonal the two triangles share.
    const uint16_t lower_left = colour[230 * row + 10];  // row 0 is the top
    const uint16_t upper_right = colour[10 * row + 310];
    const uint16_t lit = f == 0 ? lower_left : upper_right;
    EXPECT_EQ(f == 0 ? upper_right : lower_left, 0) << f;
    // A pixel is 5 bits of red, 6 of green and 5 of blue from the top down, so 0xF800 picks the
    // red and 0x07FF the other two.
    EXPECT_NE(lit & 0xF800u, 0) << f;  // red
    EXPECT_EQ(lit & 0x07FFu, 0) << f;  // no green or blue
  }
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
}

// Each cycle builds the lists twice and then destroys the mesh. A list kept by either step would
// show at once as a count above `before` + 1, and a leaked renderer block in the total at the end.
TEST_F(MeshTest, RebuildingAndFreeingKeepsTheRenderersListCount) {
  const int before = lists_in_use();
  const uint32_t blocks = blocks_in_use();
  for (int cycle = 0; cycle < 2000; ++cycle) {
    MeshFrame frame = unit_triangle(kStripCodeStrip);
    MeshObjectX mesh = built(std::move(frame));
    mesh.build_render_vertices();  // a rebuild gives the old list back first
    ASSERT_EQ(lists_in_use(), before + 1) << cycle;
    ASSERT_NE(mesh.display_lists.items[0], 0) << cycle;
  }
  EXPECT_EQ(lists_in_use(), before);
  EXPECT_EQ(blocks_in_use(), blocks);
}

TEST_F(MeshTest, WhenTheRendererHasNoListLeftAFrameGetsListZero) {
  // Takes lists one by one until glGenLists returns 0, its answer when none can be given.
  while (glGenLists(1) != 0) {
  }
  MeshFrame frame = unit_triangle();
  MeshObjectX mesh = built(std::move(frame));
  ASSERT_EQ(mesh.display_lists.count, 1);
  // List 0 is never a real list in OpenGL, so it can stand for "none". The render vertices are
  // built all the same, and the compile flag shows that no list was left open for later commands
  // to fall into.
  EXPECT_EQ(mesh.display_lists.items[0], 0);
  EXPECT_EQ(mesh.frames.items[0].render_vertices.count, 3);
  EXPECT_EQ(theGLContext->compile_flag, 0);
}

TEST_F(MeshTest, GrowingAnArrayOfMeshesMovesTheirListsAlong) {
  GrowArray<MeshObjectX> meshes;
  meshes.grow_to(1);
  meshes.count = 1;
  MeshFrame frame = unit_triangle();
  append_frame(meshes.items[0], std::move(frame));
  meshes.items[0].pack_frames();
  meshes.items[0].build_render_vertices();
  meshes.items[0].texture_a = 3;
  const int list = meshes.items[0].display_lists.items[0];
  // Kept to show that moving a mesh hands over its vertex block at the same address. The display
  // list holds that address, so a move that copied the vertices would break it.
  const CornerVertex* vertices = meshes.items[0].frames.items[0].render_vertices.items;
  meshes.grow_to(600);  // a new block: the mesh moves
  EXPECT_EQ(glIsList(static_cast<unsigned>(list)), 1);
  EXPECT_EQ(meshes.items[0].display_lists.items[0], list);
  EXPECT_EQ(meshes.items[0].frames.items[0].render_vertices.items, vertices);  // the list still points here
  EXPECT_EQ(meshes.items[0].texture_a, 3);
  // The moved mesh is now the only owner of the list, so clearing the array gives it back.
  meshes.clear();
  EXPECT_EQ(glIsList(static_cast<unsigned>(list)), 0);
}

TEST_F(MeshTest, AssignGivesTheCopyListsOfItsOwn) {
  MeshFrame frame = unit_triangle();
  MeshObjectX original = built(std::move(frame));
  const int list = original.display_lists.items[0];
  {
    MeshObjectX copy;
    // A list draws from the addresses of one mesh's vertices, so a shared one would draw the
    // original's block and be given back by both owners. The copy therefore builds its own
    // vertices and lists.
    copy.assign(original);
    ASSERT_EQ(copy.display_lists.count, 1);
    EXPECT_NE(copy.display_lists.items[0], list);
    EXPECT_EQ(copy.frames.items[0].render_vertices.count, 3);
    EXPECT_NE(copy.frames.items[0].render_vertices.items, original.frames.items[0].render_vertices.items);
    EXPECT_EQ(copy.colours.count, original.colours.count);
    EXPECT_EQ(copy.frames.items[0].scale[0], original.frames.items[0].scale[0]);
  }
  EXPECT_EQ(glIsList(static_cast<unsigned>(list)), 1);  // the copy's end leaves the original's list
  MeshObject plain;
  plain.assign(original);  // a plain mesh builds nothing
  EXPECT_EQ(plain.display_lists.count, 0);
}

TEST_F(MeshTest, ClearWithoutReleaseKeepsTheBlocksAndGivesListsBack) {
  MeshFrame frame = unit_triangle();
  MeshObjectX mesh = built(std::move(frame));
  const int list = mesh.display_lists.items[0];
  const MeshFrame* frames = mesh.frames.items;
  // False keeps the memory for the next load: counts drop to zero while the blocks stay. The
  // display lists are given back either way, and their array is released too.
  mesh.clear(false);
  EXPECT_EQ(glIsList(static_cast<unsigned>(list)), 0);
  EXPECT_EQ(mesh.frames.count, 0);
  EXPECT_EQ(mesh.frames.items, frames);
  // Frame 0 is past the count now but still lies in the kept block, so it can be read. After the
  // full clear below, `frames` dangles and must not be used.
  EXPECT_EQ(frames[0].packed.count, 0);
  EXPECT_NE(frames[0].packed.items, nullptr);
  EXPECT_EQ(mesh.display_lists.items, nullptr);
  mesh.clear(true);
  EXPECT_EQ(mesh.frames.items, nullptr);
  EXPECT_EQ(mesh.colours.items, nullptr);
}

TEST_F(MeshTest, WeldingSharesOneNormalAmongTheFacesAtAPosition) {
  // Two separate triangles meeting at (0, 0, 0) and (0, 1, 0): one faces -z,
  // the other -x.
  auto mesh_of = [](bool weld) {
    // Entry 0 is the strip code, entries 1 to 3 the first triangle and 4 to 6 the second. Entries
    // 1 and 4 share (0, 0, 0), and 3 and 5 share (0, 1, 0).
    MeshObjectX mesh;
    MeshFrame frame = unit_triangle();
    add_corner(frame, 0, 0, 0);
    add_corner(frame, 0, 1, 0);
    add_corner(frame, 0, 0, 1);
    append_frame(mesh, std::move(frame));
    mesh.pack_frames();
    mesh.rebuild_normals(true, weld, false);
    return mesh;
  };
  // A face's normal points against the cross product of its edges: (1, 0, 0) x (0, 1, 0) is +z, so
  // the first triangle faces -z. Welding adds up the normals that meet at a position, here (0, 0,
  // -1) and (-1, 0, 0), which gives the direction (-1, 0, -1).
  const int minus_z = nearest_normal(0, 0, -1);
  const int minus_x = nearest_normal(-1, 0, 0);
  const int between = nearest_normal(-1, 0, -1);
  const MeshObjectX apart = mesh_of(false);
  const GrowArray<PackedVertex>& a = apart.frames.items[0].packed;
  EXPECT_EQ((std::vector<int>{a.items[1].normal_index, a.items[3].normal_index, a.items[4].normal_index,
                              a.items[5].normal_index}),
            (std::vector<int>{minus_z, minus_z, minus_x, minus_x}));
  const MeshObjectX welded = mesh_of(true);
  const GrowArray<PackedVertex>& w = welded.frames.items[0].packed;
  // Entries 2 and 6 are at positions no other face uses, so they keep their own face's normal even
  // when welded.
  EXPECT_EQ((std::vector<int>{w.items[1].normal_index, w.items[2].normal_index, w.items[3].normal_index,
                              w.items[4].normal_index, w.items[5].normal_index, w.items[6].normal_index}),
            (std::vector<int>{between, minus_z, between, between, between, minus_x}));
}

TEST_F(MeshTest, TangentsOfADegenerateTriangleRepeatThePreviousOnes) {
  auto mesh_of = [](bool first_degenerate) {
    MeshObjectX mesh;
    MeshFrame frame;
    add_code(frame, kStripCodeList);
    for (int t = 0; t < 2; ++t) {
      // The second triangle is always degenerate, and only in its texture coordinates, which are
      // all zero; its positions still span an area. The argument decides whether a usable triangle
      // comes before it.
      const bool degenerate = t == 0 ? first_degenerate : true;
      // Decoded v is the negated stored v: corners (0, 0), (1, 0), (0, 1).
      add_corner(frame, 0, 0, 0, 0xFFFFFF, 0, 0);
      add_corner(frame, 1, 0, 0, 0xFFFFFF, degenerate ? 0.0f : 1.0f, 0);
      add_corner(frame, 0, 1, 0, 0xFFFFFF, 0, degenerate ? 0.0f : -1.0f);
    }
    append_frame(mesh, std::move(frame));
    mesh.pack_frames();
    mesh.rebuild_normals(false, false, true);
    return mesh;
  };
  MeshObjectX good_first = mesh_of(false);
  const GrowArray<PackedVertex>& p = good_first.frames.items[0].packed;
  // The loop starts at entry 0, so the strip code's entry is expected to carry the indexes too,
  // and entries 4 to 6 repeat those of the first triangle.
  for (int k = 0; k < 7; ++k) {
    EXPECT_EQ(p.items[k].tangent_index, 52) << k;   // +x
    EXPECT_EQ(p.items[k].binormal_index, 32) << k;  // +y
  }
  EXPECT_EQ(good_first.normals_built, 1);
  EXPECT_EQ(good_first.frames.items[0].render_vertices.count, 6);  // rebuilt
  MeshObjectX degenerate_first = mesh_of(true);
  // With no earlier triangle to repeat, the vectors stay zero, and the nearest normal of zero is
  // entry 0.
  EXPECT_EQ(degenerate_first.frames.items[0].packed.items[4].tangent_index, 0);  // zero vectors
  // Tangents once computed are not computed again.
  good_first.frames.items[0].packed.items[1].tangent_index = 7;
  good_first.rebuild_normals(false, false, true);
  EXPECT_EQ(good_first.frames.items[0].packed.items[1].tangent_index, 7);
  // Entry 0 still has binormal index 32, so the tangents count as present although its tangent
  // index is zero, and the marker must survive again.
  good_first.frames.items[0].packed.items[0].tangent_index = 0;  // the binormal index alone tells
  good_first.rebuild_normals(false, false, true);
  EXPECT_EQ(good_first.frames.items[0].packed.items[1].tangent_index, 7);
}

}  // namespace
