// The entry points, client arrays, capability switch, queries and the
// Begin/Vertex/End recording.
#include "fixelgl/gl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fixelgl/op_table.h"
#include "fixelgl/vertex.h"
#include "fixelgl/support/renderer_fixture.h"

namespace {

using ApiTest = RendererTest;

// Records are reused from index 0 by the next primitive, so check them before another glBegin
// overwrites them. The reference goes through the global context and does no range check of its
// own.
const GLVertexRecord& vertex(int i) { return theGLContext->vertex_buffer[i]; }

// Operations submitted while f runs, as printed.
template <typename F>
std::string submitted(F f) {
  // Printing is on only while f runs, so calls made earlier in a test to set up arrays or state do
  // not appear in the returned text.
  gl_set_op_printing(1);
  std::string s = stderr_of(f);
  gl_set_op_printing(0);
  return s;
}

// The raster channels follow from the colour by a scale and an offset: red and blue are v * 63488
// + 1024, green is v * 64512 + 512. Green 0.5 gives 32256 + 512 = 32768. Only the lower end is
// clamped: red -2 would be -125952 and is stored as 0, while blue 5 stays at 318464. The unclamped
// value is still kept in current_color.
TEST_F(ApiTest, ColourSetsTheValuesAndTheirChannels) {
  const struct {
    float r, g, b;
    int channels[3];
  } cases[] = {{1, 1, 1, {64512, 65024, 64512}}, {0, 0, 0, {1024, 512, 1024}}, {-2, 0.5f, 5, {0, 32768, 318464}}};
  for (const auto& c : cases) {
    glColor3f(c.r, c.g, c.b);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(context()->current_color_channels[i], c.channels[i]) << c.r << " " << i;
    EXPECT_EQ(context()->current_color.x, sll_from_float(c.r));
    EXPECT_EQ(context()->current_color.w, kSllOne);
  }
  const float v[4] = {0.25f, 0.5f, 0.75f, 0.125f};
  glColor4fv(v);
  EXPECT_EQ(context()->current_color.w, sll_from_float(0.125f));
  // The array's fourth value, 0.125, must not be read here: the three-component form puts alpha
  // back to one, replacing what glColor4fv left.
  glColor3fv(v);
  EXPECT_EQ(context()->current_color.z, sll_from_float(0.75f));
  EXPECT_EQ(context()->current_color.w, kSllOne);
}

TEST_F(ApiTest, AttributeFormsFillTheMissingComponents) {
  glTexCoord2f(0.5f, 0.25f);
  EXPECT_EQ(context()->current_texture_coord.z, 0);
  EXPECT_EQ(context()->current_texture_coord.w, kSllOne);
  const float t[3] = {1, 2, 3};
  // The array's second value is 2 and the previous call left y at 0.25, so a y of 0 shows that the
  // one-component form neither reads further nor keeps old components.
  glTexCoord1fv(t);
  EXPECT_EQ(context()->current_texture_coord.y, 0);
  glTexCoord3fv(t);
  EXPECT_EQ(context()->current_texture_coord.z, sll_from_int(3));
  glNormal3f(0, 0, -1);
  EXPECT_EQ(context()->current_normal.z, -kSllOne);
  // A normal is a direction, so its w is filled with 0, where colours and texture coordinates get
  // one.
  EXPECT_EQ(context()->current_normal.w, 0);
  glEdgeFlag(0);
  EXPECT_EQ(context()->current_edge_flag, 0);
}

// Each glVertex call copies the current attributes into its own record. Changing an attribute
// between two vertices therefore affects only the later one, and the records can still be read
// after glEnd.
TEST_F(ApiTest, VerticesAreRecordedWithTheCurrentAttributes) {
  glEnable(GL_TEXTURE_2D);
  glColor4f(0.5f, 0, 0, 1);
  glTexCoord2f(0.25f, 0.75f);
  glBegin(GL_TRIANGLES);
  EXPECT_EQ(context()->in_begin, 1);
  EXPECT_EQ(context()->begin_mode, static_cast<GLenum>(GL_TRIANGLES));
  glVertex2f(1, 2);
  // Changed between the first and second vertex: record 0 must keep flag 1, and record 1 must have
  // 0.
  glEdgeFlag(0);
  glVertex3i(4, 5, 6);
  // The w of 2 is stored as given; x, y and z are not divided by it when the vertex is recorded.
  const int v4[4] = {7, 8, 9, 2};
  glVertex4iv(v4);
  glEnd();
  EXPECT_EQ(context()->in_begin, 0);
  EXPECT_EQ(context()->begin_vertex_count, 3);
  EXPECT_EQ(vertex(0).object.x, sll_from_int(1));
  EXPECT_EQ(vertex(0).object.z, 0);
  EXPECT_EQ(vertex(0).object.w, kSllOne);
  EXPECT_EQ(vertex(0).colour.x, kSllHalf);
  EXPECT_EQ(vertex(0).texture.y, sll_from_float(0.75f));
  EXPECT_EQ(vertex(0).edge_flag, 1);
  EXPECT_EQ(vertex(1).edge_flag, 0);
  EXPECT_EQ(vertex(1).object.z, sll_from_int(6));
  EXPECT_EQ(vertex(1).object.w, kSllOne);
  EXPECT_EQ(vertex(2).object.w, sll_from_int(2));
}

TEST_F(ApiTest, TheVertexBufferGrowsForLongPrimitives) {
  glBegin(42);  // not a primitive: its vertices are only collected
  for (int i = 0; i < 300; ++i) glVertex2i(i, -i);
  glEnd();
  EXPECT_EQ(context()->vertex_buffer_capacity, 512);  // 16, then 256, then 512
  // The count is still 300 after glEnd because no primitive type consumed the vertices.
  EXPECT_EQ(context()->pending_vertex_count, 300);
  // Records 0, 17 and 299 were written at capacities 16, 256 and 512. The first two therefore also
  // show that growing the buffer keeps the records already in it.
  EXPECT_EQ(vertex(0).object.x, 0);
  EXPECT_EQ(vertex(17).object.y, sll_from_int(-17));
  EXPECT_EQ(vertex(299).object.x, sll_from_int(299));
  // A new primitive starts again at the first record.
  glBegin(GL_POINTS);
  glVertex2i(5, 5);
  glEnd();
  EXPECT_EQ(vertex(0).object.x, sll_from_int(5));
}

// The expected texts contain the full signature and the asserted expression, so renaming a
// parameter type or rewording an assertion in the renderer breaks these patterns. Parentheses and
// asterisks are escaped because the text is matched as a regular expression.
TEST_F(ApiTest, BeginAndEndMustPair) {
  EXPECT_DEATH(glVertex2f(0, 0), "void glopVertex\\(GLContext\\*, GLParam\\*\\): Assertion `c->in_begin != 0' failed");
  EXPECT_DEATH(glEnd(), "void glopEnd\\(GLContext\\*, GLParam\\*\\): Assertion `c->in_begin == 1' failed");
  glBegin(GL_LINES);
  EXPECT_DEATH(glBegin(GL_LINES), "void glopBegin\\(GLContext\\*, GLParam\\*\\): Assertion `c->in_begin == 0' failed");
  // The failing calls ran in a child process, so here the primitive opened by the first glBegin is
  // still open and needs its end.
  glEnd();
}

TEST_F(ApiTest, DrawArraysSubmitsBeginOneElementPerVertexAndEnd) {
  // A count of 0 still submits the begin and end pair, with no element between them. The printed 4
  // is GL_TRIANGLES.
  EXPECT_EQ(submitted([] { glDrawArrays(GL_TRIANGLES, 0, 0); }), "glBegin \"4\"\nglEnd \"\"\n");
  const float xyz[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  glVertexPointer(3, GL_FLOAT, 0, xyz);
  glEnableClientState(GL_VERTEX_ARRAY);
  EXPECT_EQ(submitted([] { glDrawArrays(GL_TRIANGLES, 0, 3); }),
            "glBegin \"4\"\nglArrayElement \"0\"\nglArrayElement \"1\"\nglArrayElement \"2\"\nglEnd \"\"\n");
  // Stride 0 means tightly packed, so element i starts at float 3 * i: element 2 has z = xyz[8] =
  // 9 and element 1 has x = xyz[3] = 4.
  EXPECT_EQ(vertex(2).object.z, sll_from_int(9));
  EXPECT_EQ(vertex(1).object.x, sll_from_int(4));
}

TEST_F(ApiTest, ArrayElementReadsEveryEnabledArray) {
  const float xy[6] = {1, 2, 3, 4, 5, 6};            // size 2, packed: 8 bytes apart
  // A stride of 16 bytes is four floats, so element 1 starts at rgb[4] and is (0, 1, 0). The -1
  // after each colour is padding: it would show up as alpha if the size of 3 were ignored.
  const float rgb[8] = {0.5f, 0, 0, -1, 0, 1, 0, -1};  // size 3, stride 16
  const float st[4] = {0.25f, 0.5f, 0.75f, 1};       // size 2
  const float n[6] = {0, 0, 1, 0, 1, 0};
  glVertexPointer(2, GL_FLOAT, 0, xy);
  glColorPointer(3, GL_FLOAT, 16, rgb);
  glTexCoordPointer(2, GL_FLOAT, 0, st);
  glNormalPointer(GL_FLOAT, 0, n);
  for (GLenum a : {GL_VERTEX_ARRAY, GL_COLOR_ARRAY, GL_TEXTURE_COORD_ARRAY, GL_NORMAL_ARRAY}) glEnableClientState(a);
  // Each of the four arrays has one bit in the flags, so all of them together give 15. Disabling
  // the colour array later clears the bit worth 2 and leaves 13.
  EXPECT_EQ(context()->client_array_flags, 15);
  glBegin(GL_POINTS);
  glArrayElement(1);
  glEnd();
  EXPECT_EQ(vertex(0).object.x, sll_from_int(3));
  EXPECT_EQ(vertex(0).object.y, sll_from_int(4));
  EXPECT_EQ(vertex(0).object.z, 0);
  EXPECT_EQ(vertex(0).object.w, kSllOne);
  // An array element also updates the current attributes, not just the vertex record, so they can
  // be read from the context after glEnd.
  EXPECT_EQ(context()->current_color.y, kSllOne);
  EXPECT_EQ(context()->current_color.w, kSllOne);  // size 3: alpha 1
  // The raster channels are recomputed for array colours as well: green 1 gives 64512 + 512 =
  // 65024.
  EXPECT_EQ(context()->current_color_channels[1], 65024);
  EXPECT_EQ(vertex(0).colour.y, kSllOne);
  EXPECT_EQ(context()->current_texture_coord.x, sll_from_float(0.75f));
  EXPECT_EQ(context()->current_texture_coord.z, 0);
  EXPECT_EQ(context()->current_texture_coord.w, kSllOne);
  EXPECT_EQ(context()->current_normal.y, kSllOne);
  EXPECT_EQ(context()->current_normal.w, 0);

  glDisableClientState(GL_COLOR_ARRAY);
  EXPECT_EQ(context()->client_array_flags, 13);
}

TEST_F(ApiTest, ArrayElementWithoutTheVertexArrayDoesNothing) {
  const float rgb[4] = {0, 0, 0, 0};
  glColorPointer(4, GL_FLOAT, 0, rgb);
  glEnableClientState(GL_COLOR_ARRAY);
  glArrayElement(0);
  EXPECT_EQ(context()->current_color.x, kSllOne);
  // This is the starting value. A colour call with red 1 would have stored 64512, so 0xFFFF shows
  // that no colour was applied at all, not even white.
  EXPECT_EQ(context()->current_color_channels[0], 0xFFFF);
}

// A display list stores the element index and not the vertex data, so the caller's array must stay
// valid until the list is called, and later changes to it show up in the drawing.
TEST_F(ApiTest, RecordedArrayElementsReadTheArraysAtCallTime) {
  float xy[2] = {1, 1};
  glVertexPointer(2, GL_FLOAT, 0, xy);
  glEnableClientState(GL_VERTEX_ARRAY);
  glNewList(1, GL_COMPILE);
  glDrawArrays(GL_POINTS, 0, 1);
  glEndList();
  xy[0] = 9;
  glCallList(1);
  EXPECT_EQ(vertex(0).object.x, sll_from_int(9));
}

TEST_F(ApiTest, PointerTypesOtherThanFloat) {
  const float a[2] = {0, 0};
  glColorPointer(4, GL_FLOAT, 0, a);
  // The colour array differs from the other three: an unsupported type returns quietly and leaves
  // the earlier size and pointer in place, where the others stop on an assertion.
  glColorPointer(3, GL_SHORT, 8, nullptr);  // ignored without a message
  EXPECT_EQ(context()->color_array_size, 4);
  EXPECT_EQ(context()->color_array_pointer, a);
  EXPECT_DEATH(
      glVertexPointer(2, GL_SHORT, 0, a),
      "void glVertexPointer\\(GLint, GLenum, GLsizei, const GLvoid\\*\\): Assertion `type == GL_FLOAT' failed");
  EXPECT_DEATH(glNormalPointer(GL_INT, 0, a), "void glNormalPointer\\(GLenum, GLsizei, const GLvoid\\*\\)");
  EXPECT_DEATH(glTexCoordPointer(2, GL_DOUBLE, 0, a), "void glTexCoordPointer\\(GLint, GLenum, GLsizei");
  EXPECT_DEATH(glEnableClientState(GL_TEXTURE_2D), "void glEnableClientState\\(GLenum\\): Assertion `0' failed");
  EXPECT_DEATH(glDisableClientState(0), "void glDisableClientState\\(GLenum\\): Assertion `0' failed");
}

TEST_F(ApiTest, CapabilitySwitchAndQuery) {
  const GLenum caps[] = {GL_CULL_FACE, GL_LIGHTING, GL_COLOR_MATERIAL, GL_DEPTH_TEST, GL_NORMALIZE, GL_TEXTURE_2D,
                         GL_POLYGON_OFFSET_FILL, GL_POLYGON_OFFSET_LINE, GL_POLYGON_OFFSET_POINT};
  for (GLenum cap : caps) {
    // Every capability in the table must start switched off, so this loop depends on the fixture's
    // fresh context.
    EXPECT_EQ(glIsEnabled(cap), 0) << cap;
    glEnable(static_cast<int>(cap));
    EXPECT_EQ(glIsEnabled(cap), 1) << cap;
  }
  // The three polygon offset switches share one field with a bit each. All on gives 7, and
  // clearing the line bit, worth 2, leaves 5.
  EXPECT_EQ(context()->polygon_offset_states, 7);
  glDisable(GL_POLYGON_OFFSET_LINE);
  EXPECT_EQ(context()->polygon_offset_states, 5);
  glDisable(GL_DEPTH_TEST);
  EXPECT_EQ(context()->depth_test_enabled, 0);
  glEnable(GL_LIGHT0);
  EXPECT_EQ(glIsEnabled(GL_LIGHT0), 0);  // lights are not reported

  // Unknown capabilities and lights past the sixteenth change nothing.
  const std::vector<uint8_t> before(reinterpret_cast<const uint8_t*>(context()),
                                    reinterpret_cast<const uint8_t*>(context()) + sizeof(GLContext));
  glEnable(GL_LIGHT0 + 16);
  glEnable(GL_FOG);
  glDisable(GL_BLEND);
  const std::vector<uint8_t> after(reinterpret_cast<const uint8_t*>(context()),
                                   reinterpret_cast<const uint8_t*>(context()) + sizeof(GLContext));
  EXPECT_EQ(before, after);
}

TEST_F(ApiTest, EnabledLightsFormAListWithTheNewestFirst) {
  GLContext* c = context();
  glEnable(GL_LIGHT0);
  glEnable(GL_LIGHT1);
  glEnable(GL_LIGHT0 + 15);
  // Linking a light that is already in the list a second time would corrupt its next and previous
  // pointers, so the enabled flag has to be checked first. The same holds for the repeated
  // glDisable below.
  glEnable(GL_LIGHT1);  // already enabled: nothing changes
  ASSERT_EQ(c->enabled_lights, &c->lights[15]);
  EXPECT_EQ(c->lights[15].next, &c->lights[1]);
  EXPECT_EQ(c->lights[1].next, &c->lights[0]);
  EXPECT_EQ(c->lights[0].previous, &c->lights[1]);
  // The list is 15, 1, 0 here. Removing 1 has to join its neighbours in both directions, giving
  // 15, 0.
  glDisable(GL_LIGHT1);  // from the middle
  EXPECT_EQ(c->lights[15].next, &c->lights[0]);
  EXPECT_EQ(c->lights[0].previous, &c->lights[15]);
  EXPECT_EQ(c->lights[1].enabled, 0);
  glDisable(GL_LIGHT1);
  glDisable(GL_LIGHT0 + 15);  // the head
  EXPECT_EQ(c->enabled_lights, &c->lights[0]);
  EXPECT_EQ(c->lights[0].previous, nullptr);
  glDisable(GL_LIGHT0);
  EXPECT_EQ(c->enabled_lights, nullptr);

  // The remaining case is removing the tail: the list is 1, 0, and dropping 0 must leave light 1
  // as the head with a null next.
  glEnable(GL_LIGHT0);
  glEnable(GL_LIGHT1);
  glDisable(GL_LIGHT0);
  EXPECT_EQ(c->enabled_lights, &c->lights[1]);
  EXPECT_EQ(c->lights[1].next, nullptr);
}

TEST_F(ApiTest, PolygonStateOperations) {
  glShadeModel(GL_FLAT);
  EXPECT_EQ(context()->shade_model, static_cast<GLenum>(GL_FLAT));
  glCullFace(GL_FRONT);
  EXPECT_EQ(context()->cull_face, static_cast<GLenum>(GL_FRONT));
  glFrontFace(GL_CW);
  // The context holds 1 for clockwise and 0 for counter-clockwise, not the GL constant that was
  // passed in.
  EXPECT_EQ(context()->front_face, 1);
  glFrontFace(GL_CCW);
  EXPECT_EQ(context()->front_face, 0);
  glPolygonMode(GL_FRONT, GL_LINE);
  EXPECT_EQ(context()->front_polygon_mode, static_cast<GLenum>(GL_LINE));
  EXPECT_EQ(context()->back_polygon_mode, static_cast<GLenum>(GL_FILL));
  glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
  EXPECT_EQ(context()->back_polygon_mode, static_cast<GLenum>(GL_POINT));
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);

  // An operation is an array of cells: the first holds the operation code and the rest its
  // arguments, either integers or fixed-point values.
  GLParam p[3] = {};
  p[0].i = kOpPolygonOffset;
  p[1].f = kSllTwo;
  p[2].f = -kSllOne;
  gl_submit_op(p);
  EXPECT_EQ(context()->polygon_offset_factor, kSllTwo);
  EXPECT_EQ(context()->polygon_offset_units, -kSllOne);
  p[0].i = kOpPolygonMode;
  // 7 is not a face. Submitting the cells directly skips the argument check in glPolygonMode, so
  // this reaches the assertion inside the operation itself.
  p[1].i = 7;
  p[2].i = GL_FILL;
  EXPECT_DEATH(gl_submit_op(p), "void glopPolygonMode\\(GLContext\\*, GLParam\\*\\): Assertion `0' failed");
}

TEST_F(ApiTest, ArgumentChecksStopTheProgram) {
  const struct {
    // A plain function pointer accepts only lambdas that capture nothing, which is why the
    // material case declares its array inside its own body.
    void (*call)();
    const char* message;
  } cases[] = {
      {[] { glShadeModel(GL_FILL); },
       "void glShadeModel\\(int\\): Assertion `mode == GL_FLAT \\|\\| mode == GL_SMOOTH'"},
      {[] { glCullFace(GL_LINE); },
       "void glCullFace\\(int\\): Assertion `mode == GL_BACK \\|\\| mode == GL_FRONT \\|\\| mode == "
       "GL_FRONT_AND_BACK'"},
      {[] { glFrontFace(0); }, "void glFrontFace\\(int\\): Assertion `mode == GL_CCW \\|\\| mode == GL_CW'"},
      {[] { glPolygonMode(GL_LINE, GL_LINE); },
       "void glPolygonMode\\(int, int\\): Assertion `face == GL_BACK \\|\\| face == GL_FRONT \\|\\| face == "
       "GL_FRONT_AND_BACK'"},
      {[] { glPolygonMode(GL_BACK, GL_BACK); },
       "Assertion `mode == GL_POINT \\|\\| mode == GL_LINE \\|\\| mode==GL_FILL'"},
      {[] {
         const float v[4] = {};
         glMaterialfv(GL_SPECULAR, GL_AMBIENT, v);
       },
       "void glMaterialfv\\(int, int, const float\\*\\): Assertion `mode == GL_FRONT \\|\\| mode == GL_BACK \\|\\| "
       "mode==GL_FRONT_AND_BACK'"},
  };
  for (const auto& c : cases) EXPECT_DEATH(c.call(), c.message);
}

// Cells that a call has no value for are printed as 0. Shininess takes one value, so only 0.5 of v
// appears, while diffuse takes all four.
TEST_F(ApiTest, CellsOfTheLightingMaterialAndTextureCalls) {
  const float v[4] = {0.5f, 0.25f, 2, 4};
  const std::string out = submitted([&] {
    glMaterialfv(GL_FRONT, GL_SHININESS, v);
    glMaterialfv(GL_BACK, GL_DIFFUSE, v);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 3);
    glColorMaterial(GL_FRONT, GL_DIFFUSE);
    glLightfv(GL_LIGHT1, GL_POSITION, v);
    glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 45);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, v);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
    glLightModelf(GL_LIGHT_MODEL_LOCAL_VIEWER, 0.5f);
    // Float arguments for integer parameters are truncated toward zero: 7681.9 becomes 7681, and
    // -3.5 below becomes -3, not -4.
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, 7681.9f);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, -3.5f);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glInitNames();
    glPushName(7);
    glLoadName(8);
    glPopName();
  });
  EXPECT_EQ(out,
            "glMaterial \"1028 5633 0.5 0 0 0\"\n"
            "glMaterial \"1029 4609 0.5 0.25 2 4\"\n"
            "glMaterial \"1032 5633 3 0 0 0\"\n"
            "glColorMaterial \"1028 4609\"\n"
            "glLight \"16385 4611 0.5 0.25 2 4\"\n"
            "glLight \"16384 4614 45 0 0 0\"\n"
            "glLightModel \"2899 0.5 0.25 2 4\"\n"
            "glLightModel \"2898 1 0 0 0\"\n"
            "glLightModel \"2897 0.5 0 0 0\"\n"
            "glTexEnv \"8960 8704 7681 0 0 0 0\"\n"
            "glTexParameter \"3553 10243 -3 0 0 0 0\"\n"
            "glPixelStore \"3317 4\"\n"
            "glInitNames \"\"\n"
            "glPushName \"7\"\n"
            "glLoadName \"8\"\n"
            "glPopName \"\"\n");
}

TEST_F(ApiTest, IntegerQueries) {
  const struct {
    GLenum pname;
    int value;
  } cases[] = {{GL_MAX_LIGHTS, 16},
               {GL_MAX_TEXTURE_SIZE, 256},
               {GL_MAX_MODELVIEW_STACK_DEPTH, 32},
               {GL_MAX_PROJECTION_STACK_DEPTH, 8},
               {GL_MAX_TEXTURE_STACK_DEPTH, 8}};
  for (const auto& c : cases) {
    // Starting from -1 makes a query that writes nothing fail the comparison.
    int out = -1;
    glGetIntegerv(c.pname, &out);
    EXPECT_EQ(out, c.value) << c.pname;
  }
  int untouched[4] = {-7, -7, -7, -7};
  // This name is not answered by the integer query, which must then leave the caller's memory
  // alone.
  glGetIntegerv(GL_LINE_WIDTH, untouched);
  EXPECT_EQ(untouched[0], -7);
  int vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  EXPECT_EQ(vp[2], 320);
  EXPECT_EQ(vp[3], 240);
}

TEST_F(ApiTest, FloatQueriesAndStrings) {
  float out[16] = {};
  glMatrixMode(GL_PROJECTION);
  // Three different factors tell the diagonal entries 0, 5 and 10 apart and show that the
  // projection matrix was read, since the texture matrix is still the identity.
  glScalef(2, 3, 4);
  glGetFloatv(GL_PROJECTION_MATRIX, out);
  EXPECT_EQ(out[0], 2.0f);
  EXPECT_EQ(out[5], 3.0f);
  EXPECT_EQ(out[10], 4.0f);
  glGetFloatv(GL_TEXTURE_MATRIX, out);
  EXPECT_EQ(out[0], 1.0f);
  float range[2] = {};
  glGetFloatv(GL_LINE_WIDTH_RANGE, range);
  EXPECT_EQ(range[0], 1.0f);
  EXPECT_EQ(range[1], 1.0f);
  float size = 0;
  glGetFloatv(GL_POINT_SIZE, &size);
  EXPECT_EQ(size, 1.0f);
  float untouched = -7;
  // An unknown name only prints a warning; the program goes on and the destination keeps its
  // value.
  EXPECT_EQ(stderr_of([&] { glGetFloatv(GL_VIEWPORT, &untouched); }), "warning: unknown pname in glGetFloatv()\n");
  EXPECT_EQ(untouched, -7);

  EXPECT_STREQ(glGetString(GL_VENDOR), "FixelGL");
  EXPECT_STREQ(glGetString(GL_RENDERER), "FixelGL based renderer");
  EXPECT_STREQ(glGetString(GL_VERSION), "Oct  6 2007");
  EXPECT_STREQ(glGetString(GL_EXTENSIONS), "");
  EXPECT_STREQ(glGetString(0), "");
}

TEST_F(ApiTest, IgnoredCallsChangeNothing) {
  const std::vector<uint8_t> before(reinterpret_cast<const uint8_t*>(context()),
                                    reinterpret_cast<const uint8_t*>(context()) + sizeof(GLContext));
  const float fog[4] = {1, 1, 1, 1};
  // Printing is on so that an operation submitted by one of these calls would be noticed even if
  // it left the context unchanged.
  const std::string out = submitted([&] {
    glPointSize(3);
    glLineWidth(2);
    glDepthFunc(GL_LESS);
    glAlphaFunc(GL_GREATER, 0.5f);
    glFogf(GL_FOG_DENSITY, 0.1f);
    glFogfv(GL_FOG_COLOR, fog);
  });
  EXPECT_EQ(out, "");
  const std::vector<uint8_t> after(reinterpret_cast<const uint8_t*>(context()),
                                   reinterpret_cast<const uint8_t*>(context()) + sizeof(GLContext));
  EXPECT_EQ(before, after);
}

}  // namespace
