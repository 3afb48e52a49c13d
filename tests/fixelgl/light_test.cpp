// Lighting: the power function, materials and their specular keys, the
// specular tables and their reuse, and lit colours for simple scenes.
#include "fixelgl/light.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <set>

#include "fixelgl/gl.h"
#include "fixelgl/support/renderer_fixture.h"
#include "fixelgl/vector_math.h"
#include "fixelgl/vertex.h"

namespace {

constexpr double kTolerance = 1e-7;  // a few hundred units of 2^-32

sll fx(double v) { return static_cast<sll>(std::llround(v * 4294967296.0)); }

class LightTest : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    glEnable(GL_LIGHTING);
    glNormal3f(0, 0, 1);
  }

  // The lit colour of one vertex at (x, y, z).
  static FixedVec4 lit(float x, float y, float z) {
    glBegin(GL_POINTS);
    glVertex3f(x, y, z);
    glEnd();
    return theGLContext->vertex_buffer[0].colour;
  }

  static void expect_grey(const FixedVec4& c, double v, const char* what) {
    EXPECT_NEAR(to_d(c.x), v, kTolerance) << what;
    EXPECT_NEAR(to_d(c.y), v, kTolerance) << what;
    EXPECT_NEAR(to_d(c.z), v, kTolerance) << what;
  }

  static void light4(int light, int pname, float a, float b, float c, float d) {
    const float v[4] = {a, b, c, d};
    glLightfv(light, pname, v);
  }
  static void material4(int face, int pname, float a, float b, float c, float d) {
    const float v[4] = {a, b, c, d};
    glMaterialfv(face, pname, v);
  }
};

TEST(SllPow, EdgesAndPlainValues) {
  EXPECT_EQ(sll_pow(0, kSllTwo), 0);                // the reduction never ends for 0
  EXPECT_EQ(sll_pow(0, 0), kSllOne);                // y = 0 gives 1.0 for every x
  EXPECT_EQ(sll_pow(-kSllOne, 0), kSllOne);
  EXPECT_EQ(sll_pow(fx(-0.5), kSllTwo), 0);         // no power of a negative base
  EXPECT_LE(sll_pow(1, kSllOne), 2);                // the smallest base still ends
  EXPECT_NEAR(to_d(sll_pow(kSllHalf, kSllTwo)), 0.25, 1e-8);
  EXPECT_NEAR(to_d(sll_pow(kSllTwo, kSllHalf)), std::sqrt(2.0), 1e-8);
  EXPECT_NEAR(to_d(sll_pow(fx(0.999), sll_from_int(128))), std::pow(0.999, 128), 1e-7);
  EXPECT_NEAR(to_d(sll_pow(fx(0.9), fx(10.5))), std::pow(0.9, 10.5), 1e-8);
}

TEST(SllPow, ExactBitsOfTheFixedPointSeries) {
  // Worked through the reduction, the three logarithm refinements, the
  // rounding of y * ln x and the series step by step, apart from this code.
  EXPECT_EQ(sll_pow(kSllHalf, kSllTwo), 1073741822);  // 0.25 less two units
  EXPECT_EQ(sll_pow(kSllTwo, kSllHalf), 6074000995);
  // On either side of the reduction bound (about e^-0.5).
  EXPECT_EQ(sll_pow(0x9B4597E2, sll_from_int(3)), 958336735);
  EXPECT_EQ(sll_pow(0x9B4597E3, sll_from_int(3)), 958336736);
  EXPECT_EQ(sll_pow(0xFFBE76C9, sll_from_int(128)), 3778699281);
  EXPECT_EQ(sll_pow(0xE6666666, sll_from_int(10) + kSllHalf), 1420712517);
}

TEST_F(LightTest, SpecularTableEntriesToTheBit) {
  const GLSpecularTable* t = gl_get_specular_table(context(), 79, sll_from_int(10));
  const struct {
    int i;
    sll value;
  } want[] = {{0, 0}, {1, 0}, {512, 4194293}, {819, 460042837}, {1000, 3388123696}, {1023, 4253197929},
              {1024, 4294957036}};
  for (const auto& w : want) EXPECT_EQ(t->values[w.i], w.value) << w.i;
}

TEST_F(LightTest, ShininessGivesTheSpecularKey) {
  const struct {
    float shininess;
    int key;
  } cases[] = {{0, 0}, {1, 7}, {10, 79}, {128, 1023}};
  for (const auto& c : cases) {
    glMaterialf(GL_FRONT, GL_SHININESS, c.shininess);
    EXPECT_EQ(context()->materials[0].specular_table_key, c.key) << c.shininess;
  }
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 10);
  EXPECT_EQ(context()->materials[1].specular_table_key, 79);
  EXPECT_EQ(context()->materials[1].shininess, sll_from_int(10));
  glMaterialf(GL_BACK, GL_SHININESS, 1);
  EXPECT_EQ(context()->materials[0].specular_table_key, 79);
  EXPECT_EQ(context()->materials[1].specular_table_key, 7);
}

TEST_F(LightTest, SpecularTableHoldsPowersOfItsSteps) {
  const GLSpecularTable* t = gl_get_specular_table(context(), 15, kSllTwo);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->key, 15);
  EXPECT_EQ(t->values[0], 0);
  const double step = 0x3FFFFF / 4294967296.0;  // one unit below 1/1024
  for (int i : {1, 512, 1000, 1024}) EXPECT_NEAR(to_d(t->values[i]), (i * step) * (i * step), 1e-8) << i;

  const GLSpecularTable* flat = gl_get_specular_table(context(), 0, 0);
  for (int i = 0; i < kSpecularTableSize; ++i) ASSERT_EQ(flat->values[i], kSllOne) << i;
  EXPECT_EQ(context()->specular_table_count, 2);
  EXPECT_EQ(gl_get_specular_table(context(), 15, kSllTwo), t);  // found again, not rebuilt
}

TEST_F(LightTest, NinthKeyRefillsTheLeastRecentlyUsedTable) {
  // The use counter passes INT_MAX on the way: ages are unsigned differences.
  context()->specular_use_counter = INT_MAX - 3;
  GLSpecularTable* tables[9] = {};
  for (int k = 1; k <= 8; ++k) tables[k] = gl_get_specular_table(context(), k, sll_from_int(k));
  EXPECT_EQ(context()->specular_table_count, 8);
  EXPECT_EQ(gl_get_specular_table(context(), 1, sll_from_int(1)), tables[1]);  // key 2 is now the oldest

  GLSpecularTable* ninth = gl_get_specular_table(context(), 9, sll_from_int(3));
  EXPECT_EQ(ninth, tables[2]);
  EXPECT_EQ(ninth->key, 9);
  EXPECT_EQ(context()->specular_table_count, 8);
  EXPECT_EQ(ninth->values[512], sll_pow(512 * 0x3FFFFFLL, sll_from_int(3)));  // refilled for the new shininess

  std::set<int> keys;
  for (const GLSpecularTable* t = context()->specular_tables; t != nullptr; t = t->next) keys.insert(t->key);
  EXPECT_EQ(keys, (std::set<int>{1, 3, 4, 5, 6, 7, 8, 9}));

  // Key 3 is the oldest now.
  EXPECT_EQ(gl_get_specular_table(context(), 10, sll_from_int(1)), tables[3]);
}

TEST_F(LightTest, AVertexWithoutSpecularColourStillFindsItsTable) {
  // Shininesses less than 1/8 apart share a key. A lit vertex whose specular
  // cosine is positive finds its key's table whatever the specular colours,
  // so the table holds the powers of the first shininess lit with that key.
  glEnable(GL_LIGHT0);
  material4(GL_FRONT, GL_AMBIENT, 0, 0, 0, 1);
  material4(GL_FRONT, GL_DIFFUSE, 0, 0, 0, 1);
  glNormal3f(0.6f, 0, 0.8f);  // specular cosine 0.8: entry 819
  const struct {
    float first, second;
    int key;
  } cases[] = {{0.9f, 1.0f, 7}, {10.1f, 10.0625f, 80}};
  for (const auto& k : cases) {
    material4(GL_FRONT, GL_SPECULAR, 0, 0, 0, 1);
    glMaterialf(GL_FRONT, GL_SHININESS, k.first);
    EXPECT_EQ(lit(0, 0, 0).x, 0) << k.first;
    material4(GL_FRONT, GL_SPECULAR, 0.5f, 0.5f, 0.5f, 1);
    glMaterialf(GL_FRONT, GL_SHININESS, k.second);
    EXPECT_EQ(context()->materials[0].specular_table_key, k.key) << k.second;
    // Light specular 1.0, attenuation 1.0: the entry times 0.5, no other term.
    const sll want = sll_pow(819 * 0x3FFFFFLL, sll_from_float(k.first)) >> 1;
    ASSERT_NE(want, sll_pow(819 * 0x3FFFFFLL, sll_from_float(k.second)) >> 1);
    const FixedVec4 c = lit(0, 0, 0);
    EXPECT_EQ(c.x, want) << k.first;
    EXPECT_EQ(c.z, want) << k.first;
    EXPECT_EQ(theGLContext->vertex_buffer[0].raster.r, sll_int(sll_mul(want, 63488LL << 32)) + 1024) << k.first;
  }
  EXPECT_EQ(context()->specular_table_count, 2);

  // The lookup also marks the table used: key 1's table, lit without a
  // specular colour, is no longer the oldest when a ninth key comes.
  GLSpecularTable* tables[9] = {};
  for (int key = 1; key <= 6; ++key) tables[key] = gl_get_specular_table(context(), key, sll_from_int(key));
  tables[7] = gl_get_specular_table(context(), 7, sll_from_float(0.9f));
  tables[8] = gl_get_specular_table(context(), 80, sll_from_float(10.1f));
  ASSERT_EQ(context()->specular_table_count, 8);
  material4(GL_FRONT, GL_SPECULAR, 0, 0, 0, 1);
  glMaterialf(GL_FRONT, GL_SHININESS, 0.25f);  // key 1
  ASSERT_EQ(context()->materials[0].specular_table_key, 1);
  lit(0, 0, 0);
  EXPECT_EQ(gl_get_specular_table(context(), 500, kSllOne), tables[2]);
  EXPECT_EQ(gl_get_specular_table(context(), 501, kSllOne), tables[3]);
}

TEST_F(LightTest, TheTableIsFoundWhateverTheColoursButOnlyForAPositiveSpecularCosine) {
  // The 3D engine's lights have no specular colour, nor has the initial
  // material: a lit vertex still finds its material's table (one more use)
  // when its specular cosine is positive, and never when it is 0 or less,
  // where the term is not added at all. Shininess 0: a table of 1.0
  // everywhere, so an entry taken at cosine 0 would add the whole product.
  glEnable(GL_LIGHT0);
  material4(GL_FRONT, GL_AMBIENT, 0, 0, 0, 1);
  material4(GL_FRONT, GL_DIFFUSE, 0, 0, 0, 1);
  // A local viewer and a light from (0, 0, 1): for a vertex at (0, 0, 1)
  // the half vector d - u is exactly 0, both being the same normalised
  // vector, and so is its cosine with any normal.
  glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);
  light4(GL_LIGHT0, GL_POSITION, 0, 0, 1, 0);
  FixedVec3 u = {0, 0, kSllOne};
  gl_vec3_normalize(&u);
  ASSERT_EQ(context()->lights[0].normalized_position.x, u.x);
  ASSERT_EQ(context()->lights[0].normalized_position.y, u.y);
  ASSERT_EQ(context()->lights[0].normalized_position.z, u.z);
  const struct {
    const char* what;
    float light, material;  // specular colours
    float x;                // of the vertex at (x, 0, 1)
    float nx, nz;           // its normal
    int two_sided;
    bool found;
  } cases[] = {
      {"the engine's lights: no specular colour on either side", 0, 0, 0.0625f, 0, 1, 0, true},
      {"no specular colour of the light", 0, 0.5f, 0.0625f, 0, 1, 0, true},
      {"no specular colour of the material", 1, 0, 0.0625f, 0, 1, 0, true},
      {"cosine just above 0", 1, 0.5f, 0.0625f, 0, 1, 0, true},
      {"cosine exactly 0", 1, 0.5f, 0, 0, 1, 0, false},
      {"cosine exactly 0, two-sided", 1, 0.5f, 0, 0, 1, 1, false},
      {"negative cosine", 1, 0.5f, 0.0625f, 0.6f, 0.8f, 0, false},
      {"negative cosine, two-sided", 1, 0.5f, 0.0625f, 0.6f, 0.8f, 1, true},
  };
  for (const auto& k : cases) {
    light4(GL_LIGHT0, GL_SPECULAR, k.light, k.light, k.light, 1);
    material4(GL_FRONT, GL_SPECULAR, k.material, k.material, k.material, 1);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, k.two_sided);
    glNormal3f(k.nx, 0, k.nz);
    const int uses = context()->specular_use_counter;
    const FixedVec4 c = lit(k.x, 0, 1);
    EXPECT_EQ(context()->specular_use_counter - uses, k.found ? 1 : 0) << k.what;
    // The diffuse and ambient terms are 0: light specular times material
    // specular, each entry being 1.0, or nothing.
    EXPECT_EQ(c.x, k.found ? sll_mul(sll_from_float(k.light), sll_from_float(k.material)) : 0) << k.what;
  }
  ASSERT_EQ(context()->specular_table_count, 1);
  EXPECT_EQ(context()->specular_tables->key, 0);
}

TEST_F(LightTest, NoLightGivesEmissionPlusGlobalAmbient) {
  const FixedVec4 c = lit(0, 0, 0);
  EXPECT_EQ(c.x, sll_mul(0x33333333, 0x33333333));  // 0.2 * 0.2
  EXPECT_EQ(c.y, c.x);
  EXPECT_EQ(c.z, c.x);
  EXPECT_EQ(c.w, kSllOne);
  material4(GL_FRONT, GL_EMISSION, 0.5f, 2.0f, -1.0f, 1);
  const FixedVec4 e = lit(0, 0, 0);
  EXPECT_NEAR(to_d(e.x), 0.54, kTolerance);
  EXPECT_EQ(e.y, kSllOne);  // clamped
  EXPECT_EQ(e.z, 0);
  material4(GL_FRONT, GL_DIFFUSE, 0.8f, 0.8f, 0.8f, 1.5f);
  EXPECT_EQ(lit(0, 0, 0).w, kSllOne);  // alpha from the diffuse colour, clamped
}

TEST_F(LightTest, DirectionalDiffuseAndTheFarSide) {
  glEnable(GL_LIGHT0);  // along +z, diffuse 1
  expect_grey(lit(0, 0, 0), 0.04 + 0.8, "facing the light");
  light4(GL_LIGHT0, GL_AMBIENT, 0.5f, 0.5f, 0.5f, 1);
  glNormal3f(0, 0, -1);
  expect_grey(lit(0, 0, 0), 0.04 + 0.1, "far side: ambient only");
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
  expect_grey(lit(0, 0, 0), 0.04 + 0.1 + 0.8, "two-sided");
  glNormal3f(0.6f, 0, 0.8f);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
  expect_grey(lit(0, 0, 0), 0.04 + 0.1 + 0.8 * 0.8, "at an angle");
}

TEST_F(LightTest, PositionalLightIsAttenuatedByDistance) {
  glEnable(GL_LIGHT0);
  light4(GL_LIGHT0, GL_POSITION, 0, 0, 2, 1);
  glLightf(GL_LIGHT0, GL_QUADRATIC_ATTENUATION, 1);
  expect_grey(lit(0, 0, 0), 0.04 + 0.8 / 5, "1 / (1 + 2 * 2)");
  glLightf(GL_LIGHT0, GL_QUADRATIC_ATTENUATION, 0);
  glLightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, 0.5f);
  expect_grey(lit(0, 0, 0), 0.04 + 0.8 / 2, "1 / (1 + 0.5 * 2)");
  // The position is fixed by the modelview current when it is set.
  glTranslatef(0, 0, 1);
  expect_grey(lit(0, 0, 0), 0.04 + 0.8 / 1.5, "vertex moved, light not");
}

TEST_F(LightTest, SpotConeExcludesEverythingOutside) {
  glEnable(GL_LIGHT0);
  light4(GL_LIGHT0, GL_AMBIENT, 0.5f, 0.5f, 0.5f, 1);
  light4(GL_LIGHT0, GL_POSITION, 0, 0, 2, 1);
  light4(GL_LIGHT0, GL_SPOT_DIRECTION, 0, 0, -1, 0);
  glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 30);
  expect_grey(lit(0, 0, 0), 0.04 + 0.1 + 0.8, "on the axis");
  expect_grey(lit(3, 0, 0), 0.04, "outside: not even the ambient term");
  glLightf(GL_LIGHT0, GL_SPOT_EXPONENT, 2);
  // At (1, 0, 0) the cosine to the axis is 2 / sqrt(5), inside 30 degrees.
  const double cosine = 2 / std::sqrt(5.0);
  expect_grey(lit(1, 0, 0), 0.04 + cosine * cosine * (0.1 + cosine * 0.8), "spot exponent 2");
  glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 180);  // a point light again
  expect_grey(lit(3, 0, 0), 0.04 + 0.1 + 0.8 * 2 / std::sqrt(13.0), "point light");
  glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 90);
  EXPECT_NEAR(to_d(context()->lights[0].spot_cutoff_cosine), 0.0, 1e-7);
}

TEST_F(LightTest, TwoSidedLightingDropsTheSignsOfTheSpotAndSpecularCosines) {
  glEnable(GL_LIGHT0);
  material4(GL_FRONT, GL_AMBIENT, 0, 0, 0, 1);
  material4(GL_FRONT, GL_SPECULAR, 0.5f, 0.5f, 0.5f, 1);
  light4(GL_LIGHT0, GL_POSITION, 0, 0, 2, 1);
  light4(GL_LIGHT0, GL_SPOT_DIRECTION, 0, 0, 1, 0);  // pointing away from the vertex
  glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 30);
  expect_grey(lit(0, 0, 0), 0.0, "outside the cone");
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
  // The spot cosine -1 counts as 1; the specular cosine of a far-side normal
  // counts as positive: diffuse 0.8 plus specular 0.5 (shininess 0), clamped.
  expect_grey(lit(0, 0, 0), 1.0, "two-sided spot");
  material4(GL_FRONT, GL_DIFFUSE, 0, 0, 0, 1);
  expect_grey(lit(0, 0, 0), 0.5, "two-sided specular");
  glNormal3f(0, 0, -1);
  expect_grey(lit(0, 0, 0), 0.5, "far-side normal, two-sided specular");
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
  expect_grey(lit(0, 0, 0), 0.0, "far-side normal, one-sided");
}

TEST_F(LightTest, AVertexAtExactlyTheCutoffCosineIsInsideTheCone) {
  glEnable(GL_LIGHT0);
  light4(GL_LIGHT0, GL_SPOT_DIRECTION, 0, 0, -1, 0);
  glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 30);
  // The directional light's d and the spot direction are both (0, 0, +-1)
  // normalised: the spot cosine is their product, set here as the cutoff.
  GLLightRecord& l = context()->lights[0];
  const sll ds = sll_neg(sll_mul(l.normalized_position.z, l.normalized_spot_direction.z));
  l.spot_cutoff_cosine = ds;
  expect_grey(lit(0, 0, 0), 0.04 + 0.8, "at the cutoff");
  l.spot_cutoff_cosine = ds + 1;
  expect_grey(lit(0, 0, 0), 0.04, "one unit outside");
}

TEST_F(LightTest, SpotDirectionFollowsTheModelview) {
  glRotatef(90, 0, 1, 0);  // turns -z into -x
  light4(GL_LIGHT0, GL_SPOT_DIRECTION, 0, 0, -2, 0);
  const FixedVec3& d = context()->lights[0].normalized_spot_direction;
  EXPECT_NEAR(to_d(d.x), -1.0, 1e-7);
  EXPECT_NEAR(to_d(d.y), 0.0, 1e-7);
  EXPECT_NEAR(to_d(d.z), 0.0, 1e-7);
  EXPECT_NEAR(to_d(context()->lights[0].spot_direction.x), -2.0, 1e-7);
}

TEST_F(LightTest, SpecularTermTakesItsPowerFromTheTable) {
  glEnable(GL_LIGHT0);
  material4(GL_FRONT, GL_AMBIENT, 0, 0, 0, 1);
  material4(GL_FRONT, GL_DIFFUSE, 0, 0, 0, 1);
  material4(GL_FRONT, GL_SPECULAR, 0.5f, 0.25f, 1, 1);
  const FixedVec4 c = lit(0, 0, 0);  // shininess 0: a table of 1.0
  EXPECT_NEAR(to_d(c.x), 0.5, kTolerance);
  EXPECT_NEAR(to_d(c.y), 0.25, kTolerance);
  EXPECT_NEAR(to_d(c.z), 1.0, kTolerance);

  glMaterialf(GL_FRONT, GL_SHININESS, 20);
  glNormal3f(0.6f, 0, 0.8f);
  // Half vector (0, 0, 1) against the normal: cosine 0.8, entry 819.
  const double step = 0x3FFFFF / 4294967296.0;
  EXPECT_NEAR(to_d(lit(0, 0, 0).z), std::pow(819 * step, 20), 1e-7);

  // A huge unnormalised normal: the cosine is far above 1, the last entry is used.
  glNormal3f(0, 0, 4.0e6f);
  EXPECT_NEAR(to_d(lit(0, 0, 0).x), 0.5, 1e-5);
  glNormal3f(0, 0, -1);
  EXPECT_EQ(lit(0, 0, 0).x, 0);  // facing away: no highlight
}

TEST_F(LightTest, SpecularCosineThatWrapsNegativeUsesTheFirstEntry) {
  // A huge normal against a short half vector: hs = n . s stays in range but
  // hs / |s| passes 2^31 and wraps negative. The index is kept within the
  // table: entry 0, which is 0 for a positive shininess.
  glEnable(GL_LIGHT0);
  material4(GL_FRONT, GL_AMBIENT, 0, 0, 0, 1);
  material4(GL_FRONT, GL_DIFFUSE, 0, 0, 0, 1);
  material4(GL_FRONT, GL_SPECULAR, 0.5f, 0.5f, 0.5f, 1);
  glMaterialf(GL_FRONT, GL_SHININESS, 10);
  light4(GL_LIGHT0, GL_POSITION, 0.1f, 0.1f, -0.98995f, 0);  // s = d + (0, 0, 1), about (0.1, 0.1, 0.01)
  glNormal3f(2.0e9f, 2.0e9f, 0);
  const FixedVec4 c = lit(0, 0, 0);
  EXPECT_EQ(c.x, 0);
  EXPECT_EQ(c.y, 0);
  EXPECT_EQ(c.z, 0);
  // The same light on a unit normal along the half vector lights fully.
  glNormal3f(0.7071f, 0.7071f, 0.0707f);
  EXPECT_GT(to_d(lit(0, 0, 0).x), 0.4);
}

TEST_F(LightTest, LocalViewerUsesTheDirectionToTheEye) {
  glEnable(GL_LIGHT0);
  material4(GL_FRONT, GL_AMBIENT, 0, 0, 0, 1);
  material4(GL_FRONT, GL_DIFFUSE, 0, 0, 0, 1);
  material4(GL_FRONT, GL_SPECULAR, 1, 1, 1, 1);
  glMaterialf(GL_FRONT, GL_SHININESS, 10);
  glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);
  // Vertex at (0, 0, -1): the eye direction is +z, the half vector (0, 0, 1);
  // its cosine comes out just below 1.0, entry 1023.
  const double step = 0x3FFFFF / 4294967296.0;
  EXPECT_NEAR(to_d(lit(0, 0, -1).x), std::pow(1023 * step, 10), 1e-6);
  // At (1, 0, -1) it leans toward -x: the highlight drops.
  const double h = std::sqrt(0.5) + 1;
  const double cosine = h / std::sqrt(0.5 + h * h);
  EXPECT_NEAR(to_d(lit(1, 0, -1).x), std::pow(cosine, 10), 1e-3);  // the table's 1/1024 steps
}

TEST_F(LightTest, SpotAndDirectionalLightsGiveTheLitColourToTheBit) {
  // An attenuated spot light with an exponent and a specular colour and a
  // directional light with an ambient colour, with the infinite and the
  // local viewer; worked through step by step apart from this code.
  glEnable(GL_LIGHT0);
  glEnable(GL_LIGHT1);
  light4(GL_LIGHT0, GL_POSITION, 0.3f, 1.7f, 2.2f, 1);
  light4(GL_LIGHT1, GL_POSITION, -0.4f, 0.5f, 0.8f, 0);
  light4(GL_LIGHT0, GL_SPOT_DIRECTION, -0.1f, -0.6f, -0.9f, 0);
  glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 45);
  glLightf(GL_LIGHT0, GL_SPOT_EXPONENT, 3.5f);
  glLightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, 0.3f);
  glLightf(GL_LIGHT0, GL_QUADRATIC_ATTENUATION, 0.1f);
  light4(GL_LIGHT0, GL_SPECULAR, 0.9f, 0.7f, 0.3f, 1);
  light4(GL_LIGHT1, GL_AMBIENT, 0.15f, 0.25f, 0.05f, 1);
  light4(GL_LIGHT0, GL_DIFFUSE, 0.3f, 0.2f, 0.25f, 1);
  light4(GL_LIGHT1, GL_DIFFUSE, 0.2f, 0.1f, 0.15f, 1);
  material4(GL_FRONT, GL_SPECULAR, 0.6f, 0.8f, 1.0f, 1);
  material4(GL_FRONT, GL_DIFFUSE, 0.3f, 0.35f, 0.4f, 1);
  glMaterialf(GL_FRONT, GL_SHININESS, 17);
  glNormal3f(0.2f, 0.5f, 0.84f);
  const sll want[2][3] = {{1292813768, 1369979222, 1262608385}, {676396378, 645239878, 599560437}};
  for (int local = 0; local < 2; ++local) {
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, local);
    const FixedVec4 c = lit(0.1f, 0.2f, -0.3f);
    EXPECT_EQ(c.x, want[local][0]) << local;
    EXPECT_EQ(c.y, want[local][1]) << local;
    EXPECT_EQ(c.z, want[local][2]) << local;
    EXPECT_EQ(c.w, kSllOne);
  }
}

TEST_F(LightTest, ColourMaterialSetsBothDiffuseColours) {
  glEnable(GL_COLOR_MATERIAL);
  glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
  glColor3f(1, 0, 0.5f);
  for (const GLMaterialRecord& m : context()->materials) {
    EXPECT_EQ(m.diffuse.x, kSllOne);
    EXPECT_EQ(m.diffuse.y, 0);
    EXPECT_EQ(m.diffuse.z, kSllHalf);
    EXPECT_EQ(m.ambient.x, 0x33333333);  // untouched
  }
  glEnable(GL_LIGHT0);
  const FixedVec4 c = lit(0, 0, 0);
  EXPECT_NEAR(to_d(c.x), 1.0, kTolerance);  // 0.04 + 1, clamped
  EXPECT_NEAR(to_d(c.z), 0.54, kTolerance);
}

TEST_F(LightTest, MaterialInAListSetsBothFacesAtEveryCall) {
  glNewList(1, GL_COMPILE);
  material4(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, 0.5f, 0.5f, 0.5f, 1);
  glEndList();
  for (int round = 0; round < 2; ++round) {
    material4(GL_FRONT, GL_DIFFUSE, 0, 0, 0, 1);
    material4(GL_BACK, GL_AMBIENT, 0, 0, 0, 1);
    glCallList(1);
    EXPECT_EQ(context()->materials[0].diffuse.x, kSllHalf);
    EXPECT_EQ(context()->materials[1].ambient.x, kSllHalf);
  }
}

TEST_F(LightTest, EveryEnabledLightAddsItsTerm) {
  glEnable(GL_LIGHT0);
  glEnable(GL_LIGHT1);
  light4(GL_LIGHT0, GL_DIFFUSE, 0.5f, 0.5f, 0.5f, 1);
  light4(GL_LIGHT1, GL_DIFFUSE, 0.25f, 0.25f, 0.25f, 1);
  expect_grey(lit(0, 0, 0), 0.04 + 0.4 + 0.2, "two lights");
  glDisable(GL_LIGHT0);
  expect_grey(lit(0, 0, 0), 0.04 + 0.2, "the other one stays");
  gl_set_light_enabled(context(), 0, 1);
  EXPECT_EQ(context()->enabled_lights, &context()->lights[0]);
  EXPECT_EQ(context()->lights[0].next, &context()->lights[1]);
}

TEST_F(LightTest, LightModelTakesItsValues) {
  const float ambient[4] = {0.5f, 0.25f, 0, 1};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
  const FixedVec4 c = lit(0, 0, 0);
  EXPECT_NEAR(to_d(c.x), 0.1, kTolerance);
  EXPECT_NEAR(to_d(c.y), 0.05, kTolerance);
  glLightModelf(GL_LIGHT_MODEL_LOCAL_VIEWER, 1.5f);
  EXPECT_EQ(context()->light_model_local_viewer, 1);
  glLightModeli(0x1234, 7);  // ignored
  EXPECT_EQ(context()->two_sided_lighting, 0);
}

using LightDeathTest = LightTest;

TEST_F(LightDeathTest, BadParametersStopTheProgram) {
  EXPECT_DEATH(glLightf(GL_LIGHT0 + 16, GL_SPOT_EXPONENT, 1),
               "void glopLight\\(GLContext\\*, GLParam\\*\\): Assertion `light >= GL_LIGHT0 && light < "
               "GL_LIGHT0\\+16' failed");
  EXPECT_DEATH(glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 95),
               "Assertion `\\(a\\) == \\(tmp180\\) \\|\\| \\(\\(a\\)>=\\(\\(\\(\\(sll\\) \\(0\\)\\) << 32\\)\\) && "
               "\\(a\\)<=\\(\\(\\(\\(sll\\) \\(90\\)\\) << 32\\)\\)\\)' failed");
  EXPECT_DEATH(glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, -1), "glopLight");
  EXPECT_DEATH(glLightf(GL_LIGHT0, 0x1234, 1), "void glopLight\\(GLContext\\*, GLParam\\*\\): Assertion `0' failed");
  EXPECT_DEATH(glMaterialf(GL_FRONT, 0x1234, 1),
               "light.cpp:[0-9]+: void glopMaterial\\(GLContext\\*, GLParam\\*\\): Assertion `0' failed");
}

}  // namespace
