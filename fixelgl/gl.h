// The renderer's OpenGL 1.x entry points and constants (the values OpenGL
// defines). All arguments are floats or ints; there is no error state.
#pragma once

// Many functions below take their enums as int instead. Every constant here is a small positive
// number, so converting between the two types loses nothing.
typedef unsigned int GLenum;
typedef int GLint;
typedef int GLsizei;
typedef unsigned int GLuint;
typedef float GLfloat;
typedef void GLvoid;

// Primitives.
#define GL_POINTS 0x0000
#define GL_LINES 0x0001
#define GL_LINE_LOOP 0x0002
// Four vertices give two separate lines with GL_LINES, three with GL_LINE_STRIP, and four with
// GL_LINE_LOOP, which also joins the last vertex to the first.
#define GL_LINE_STRIP 0x0003
#define GL_TRIANGLES 0x0004
#define GL_TRIANGLE_STRIP 0x0005
// Six vertices make two triangles with GL_TRIANGLES but four as a strip or fan, where each vertex
// after the second adds one. A fan's triangles all share the first vertex.
#define GL_TRIANGLE_FAN 0x0006
#define GL_QUADS 0x0007
// Eight vertices make two separate quads with GL_QUADS but three in a strip, where each pair after
// the first adds one.
#define GL_QUAD_STRIP 0x0008
#define GL_POLYGON 0x0009

#define GL_FALSE 0
#define GL_TRUE 1

// Clear masks.
#define GL_DEPTH_BUFFER_BIT 0x00000100
// The clear masks are single bits, so both buffers are requested with their OR, 0x4100.
#define GL_COLOR_BUFFER_BIT 0x00004000

// Faces, winding, polygon modes, shading.
#define GL_FRONT 0x0404
#define GL_BACK 0x0405
// A value of its own, not a combination of bits: GL_FRONT | GL_BACK is 0x0405, which is just
// GL_BACK.
#define GL_FRONT_AND_BACK 0x0408
#define GL_CW 0x0900
// The context's front_face does not hold these values: it uses 0 for counter-clockwise and 1 for
// clockwise, the reverse of their numeric order.
#define GL_CCW 0x0901
#define GL_POINT 0x1B00
#define GL_LINE 0x1B01
#define GL_FILL 0x1B02
#define GL_FLAT 0x1D00
#define GL_SMOOTH 0x1D01

// Capabilities.
#define GL_CULL_FACE 0x0B44
#define GL_LIGHTING 0x0B50
#define GL_COLOR_MATERIAL 0x0B57
#define GL_FOG 0x0B60
#define GL_DEPTH_TEST 0x0B71
#define GL_NORMALIZE 0x0BA1
#define GL_ALPHA_TEST 0x0BC0
#define GL_BLEND 0x0BE2
#define GL_TEXTURE_2D 0x0DE1
#define GL_POLYGON_OFFSET_POINT 0x2A01
#define GL_POLYGON_OFFSET_LINE 0x2A02
// This value is not next to the point and line ones, so the bits of polygon_offset_states cannot
// be derived by subtraction.
#define GL_POLYGON_OFFSET_FILL 0x8037
#define GL_LIGHT0 0x4000
#define GL_LIGHT1 0x4001
#define GL_LIGHT2 0x4002
#define GL_LIGHT3 0x4003
#define GL_LIGHT4 0x4004
#define GL_LIGHT5 0x4005
#define GL_LIGHT6 0x4006
// The light names are consecutive, so GL_LIGHT0 + i names light i: GL_LIGHT0 + 3 is 0x4003. The
// names stop at 7, while the context holds kLightCount records, which is 16.
#define GL_LIGHT7 0x4007

// Matrices.
#define GL_MODELVIEW 0x1700
#define GL_PROJECTION 0x1701
// The three modes run in the same order as GLMatrixModeIndex, so 0x1702 less GL_MODELVIEW is 2,
// the index of the texture stack.
#define GL_TEXTURE 0x1702

// Display lists.
#define GL_COMPILE 0x1300
#define GL_COMPILE_AND_EXECUTE 0x1301

// Client arrays and data types.
#define GL_VERTEX_ARRAY 0x8074
#define GL_NORMAL_ARRAY 0x8075
#define GL_COLOR_ARRAY 0x8076
// The array names have a gap at 0x8077 and list normals before colours, while the
// client_array_flags bits put colours first. Each name therefore needs its own mapping to a bit.
#define GL_TEXTURE_COORD_ARRAY 0x8078
#define GL_BYTE 0x1400
#define GL_UNSIGNED_BYTE 0x1401
#define GL_SHORT 0x1402
#define GL_UNSIGNED_SHORT 0x1403
#define GL_INT 0x1404
#define GL_UNSIGNED_INT 0x1405
#define GL_FLOAT 0x1406
#define GL_DOUBLE 0x140A

// Lights and materials.
#define GL_AMBIENT 0x1200
#define GL_DIFFUSE 0x1201
#define GL_SPECULAR 0x1202
#define GL_POSITION 0x1203
#define GL_SPOT_DIRECTION 0x1204
#define GL_SPOT_EXPONENT 0x1205
#define GL_SPOT_CUTOFF 0x1206
#define GL_CONSTANT_ATTENUATION 0x1207
#define GL_LINEAR_ATTENUATION 0x1208
#define GL_QUADRATIC_ATTENUATION 0x1209
#define GL_EMISSION 0x1600
#define GL_SHININESS 0x1601
// Selects both colours at once, and is the context's initial color_material_mode. It is a separate
// value, not GL_AMBIENT | GL_DIFFUSE.
#define GL_AMBIENT_AND_DIFFUSE 0x1602
#define GL_LIGHT_MODEL_LOCAL_VIEWER 0x0B51
#define GL_LIGHT_MODEL_TWO_SIDE 0x0B52
#define GL_LIGHT_MODEL_AMBIENT 0x0B53

// Render modes.
#define GL_RENDER 0x1C00
#define GL_FEEDBACK 0x1C01
#define GL_SELECT 0x1C02

// Textures and pixel storage.
#define GL_TEXTURE_ENV 0x2300
#define GL_TEXTURE_ENV_MODE 0x2200
#define GL_MODULATE 0x2100
#define GL_DECAL 0x2101
#define GL_REPLACE 0x1E01
#define GL_TEXTURE_MAG_FILTER 0x2800
#define GL_TEXTURE_MIN_FILTER 0x2801
#define GL_TEXTURE_WRAP_S 0x2802
#define GL_TEXTURE_WRAP_T 0x2803
#define GL_NEAREST 0x2600
#define GL_LINEAR 0x2601
#define GL_CLAMP 0x2900
#define GL_REPEAT 0x2901
#define GL_RGB 0x1907
#define GL_RGBA 0x1908
#define GL_UNPACK_ALIGNMENT 0x0CF5
#define GL_PACK_ALIGNMENT 0x0D05

// Hints.
#define GL_PERSPECTIVE_CORRECTION_HINT 0x0C50
#define GL_DONT_CARE 0x1100
#define GL_FASTEST 0x1101
#define GL_NICEST 0x1102

// Depth and alpha functions, fog.
#define GL_NEVER 0x0200
#define GL_LESS 0x0201
#define GL_EQUAL 0x0202
#define GL_LEQUAL 0x0203
#define GL_GREATER 0x0204
#define GL_NOTEQUAL 0x0205
#define GL_GEQUAL 0x0206
#define GL_ALWAYS 0x0207
#define GL_FOG_DENSITY 0x0B62
#define GL_FOG_START 0x0B63
#define GL_FOG_END 0x0B64
#define GL_FOG_MODE 0x0B65
#define GL_FOG_COLOR 0x0B66
#define GL_EXP 0x0800
#define GL_EXP2 0x0801

// Queries.
#define GL_VENDOR 0x1F00
#define GL_RENDERER 0x1F01
#define GL_VERSION 0x1F02
#define GL_EXTENSIONS 0x1F03
#define GL_POINT_SIZE 0x0B11
#define GL_POINT_SIZE_RANGE 0x0B12
#define GL_LINE_WIDTH 0x0B21
#define GL_LINE_WIDTH_RANGE 0x0B22
#define GL_VIEWPORT 0x0BA2
#define GL_MODELVIEW_MATRIX 0x0BA6
#define GL_PROJECTION_MATRIX 0x0BA7
#define GL_TEXTURE_MATRIX 0x0BA8
#define GL_MAX_LIGHTS 0x0D31
#define GL_MAX_TEXTURE_SIZE 0x0D33
#define GL_MAX_MODELVIEW_STACK_DEPTH 0x0D36
#define GL_MAX_PROJECTION_STACK_DEPTH 0x0D38
#define GL_MAX_TEXTURE_STACK_DEPTH 0x0D39

// Current attributes.
void glColor4f(float r, float g, float b, float a);
void glColor3f(float r, float g, float b);
void glColor3fv(const float* v);
void glColor4fv(const float* v);
void glTexCoord4f(float s, float t, float r, float q);
// Coordinates left out follow OpenGL's defaults: t and r are 0 and q is 1.
void glTexCoord1f(float s);
void glTexCoord2f(float s, float t);
void glTexCoord3f(float s, float t, float r);
void glTexCoord1fv(const float* v);
void glTexCoord2fv(const float* v);
void glTexCoord3fv(const float* v);
void glTexCoord4fv(const float* v);
// Marks whether the edge starting at the following vertices lies on the polygon's boundary. It
// matters when polygons are drawn as lines or points.
void glEdgeFlag(int flag);
void glNormal3f(float x, float y, float z);
void glNormal3fv(const float* v);

// Primitives.
void glBegin(int mode);
void glVertex4f(float x, float y, float z, float w);
// The shorter vertex forms stand for z = 0 and w = 1.
void glVertex2f(float x, float y);
void glVertex3f(float x, float y, float z);
void glVertex2fv(const float* v);
void glVertex3fv(const float* v);
void glVertex4fv(const float* v);
void glVertex4i(int x, int y, int z, int w);
void glVertex3i(int x, int y, int z);
void glVertex2i(int x, int y);
void glVertex4iv(const int* v);
void glVertex3iv(const int* v);
void glVertex2iv(const int* v);
// Ends the primitive. A fan or strip drawn by edges or vertices may still hold its newest
// triangle, whose closing edge can be settled only here or at another vertex.
void glEnd();

// Capabilities.
void glEnable(int cap);
void glDisable(int cap);

// Matrices and viewport.
void glMatrixMode(int mode);
void glLoadMatrixf(const float* m);
// Matrices are 16 floats in column order, with the translation in m[12] to m[14]. The new matrix
// multiplies on the right, so the transformation given last reaches the vertices first.
void glMultMatrixf(const float* m);
void glLoadIdentity();
void glPushMatrix();
// Pushes and pops should balance within the selected stack, which has 32 levels for modelview and
// 8 each for projection and texture.
void glPopMatrix();
// The angle is in degrees, so 90 is a quarter turn about the axis (x, y, z).
void glRotatef(float angle, float x, float y, float z);
void glTranslatef(float x, float y, float z);
void glScalef(float x, float y, float z);
void glViewport(int x, int y, int width, int height);
// Both plane distances are measured forward from the eye and must be positive, unlike those of
// glOrtho, which may be zero or negative.
void glFrustum(float left, float right, float bottom, float top, float near_plane, float far_plane);
void glOrtho(float left, float right, float bottom, float top, float near_plane, float far_plane);

// Lights and materials.
void glMaterialfv(int mode, int pname, const float* v);
void glMaterialf(int mode, int pname, float value);
void glColorMaterial(int face, int mode);
// v holds four floats for colours and the position, three for the spot direction and one for the
// other parameters. OpenGL transforms a position by the modelview matrix current at the call, so
// set that matrix first.
void glLightfv(int light, int pname, const float* v);
void glLightf(int light, int pname, float value);
void glLightModelfv(int pname, const float* v);
void glLightModelf(int pname, float value);
void glLightModeli(int pname, int value);

// Clearing.
void glClear(int mask);
void glClearColor(float r, float g, float b, float a);
void glClearDepth(float depth);

// Selection.
void glSelectBuffer(int size, unsigned int* buffer);
// Give glSelectBuffer its buffer before entering GL_SELECT. The return value describes the mode
// being left, which for selection is the number of hits.
int glRenderMode(int mode);
void glInitNames();
void glPushName(unsigned int name);
void glPopName();
// Replaces the top of the name stack, so a name must have been pushed first.
void glLoadName(unsigned int name);

// Textures.
void glTexImage2D(int target, int level, int components, int width, int height, int border, int format, int type,
                  void* pixels);
// Texture 0 is the default texture, and its record is created along with the context.
void glBindTexture(int target, int texture);
void glTexEnvi(int target, int pname, int param);
void glTexEnvf(int target, int pname, float param);
void glTexParameteri(int target, int pname, int param);
void glTexParameterf(int target, int pname, float param);
void glPixelStorei(int pname, int param);
void glGenTextures(int n, unsigned int* textures);
void glDeleteTextures(int n, const unsigned int* textures);

// Polygon state.
void glShadeModel(int mode);
void glCullFace(int mode);
void glFrontFace(int mode);
void glPolygonMode(int face, int mode);
void glHint(int target, int mode);

// Display lists.
void glNewList(unsigned int list, int mode);
void glEndList();
int glGenLists(int range);
// Covers list to list + range - 1: list 5 with range 3 means 5, 6 and 7. This matches the
// consecutive block that glGenLists reserves.
void glDeleteLists(int list, int range);
int glIsList(unsigned int list);
void glCallList(unsigned int list);

// Client arrays.
void glArrayElement(int i);
void glEnableClientState(GLenum array);
void glDisableClientState(GLenum array);
// stride counts bytes from one element to the next, and 0 means tightly packed, which is 12 bytes
// for three floats. The context keeps the pointer, so the array must outlive the draws that read
// it.
void glVertexPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer);
void glColorPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer);
void glNormalPointer(GLenum type, GLsizei stride, const GLvoid* pointer);
void glTexCoordPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer);
// Uses elements first to first + count - 1, so each enabled array must reach that far.
void glDrawArrays(int mode, int first, int count);

// Queries.
const char* glGetString(GLenum name);
void glGetIntegerv(GLenum pname, int* params);
// params needs room for the whole answer: 16 floats for a matrix and 4 for the viewport.
void glGetFloatv(GLenum pname, float* params);
int glIsEnabled(GLenum cap);

// Accepted and ignored: points and lines are one pixel wide, the depth test is
// the rasteriser's own, and there is no alpha test and no fog.
void glPointSize(float size);
void glLineWidth(float width);
void glDepthFunc(GLenum func);
void glAlphaFunc(GLenum func, float ref);
void glFogf(GLenum pname, float param);
void glFogfv(GLenum pname, const float* params);
