/*
 * Holds material and light settings in 32.32 fixed point and turns a vertex's eye-space normal and
 * position into a colour. The glop functions take an operation's cells, with arguments from p[1]
 * on, and store them in the context. Light positions and spot directions pass through the
 * modelview top at that moment, so the matrix has to be in place before the light is set. Enabled
 * lights form a doubly linked list through the context's light records, which gl_light_vertex
 * walks for each vertex. That walk also fetches a cached table of specular powers by the key that
 * set_material stored with the shininess.
 */
#include "fixelgl/light.h"

#include "fixelgl/memory.h"
#include "fixelgl/vertex.h"
#include "platform/engine_assert.h"

namespace {

constexpr sll kSll180 = 180LL << 32;
constexpr sll kSll128 = 128LL << 32;
constexpr sll kSll1024 = 1024LL << 32;
constexpr sll kNearZero = 0x418937;  // 0.001: lengths above it are divided out

sll dot3(const FixedVec3& a, const FixedVec3& b) {
  return sll_add(sll_add(sll_mul(a.x, b.x), sll_mul(a.y, b.y)), sll_mul(a.z, b.z));
}

// Applied to the finished sums and to alpha, so partial sums may pass 1 on the way: 0.8 + 0.7 is
// stored as 1, not 1.5.
sll clamp_unit(sll v) {
  if (v < 0) return 0;
  if (v > kSllOne) return kSllOne;
  return v;
}

// v points at the first value cell. The colour cases read four cells and shininess reads one.
void set_material(GLMaterialRecord* m, int pname, const GLParam* v) {
  switch (pname) {
    case GL_EMISSION: gl_make_vec4(&m->emission, v[0].f, v[1].f, v[2].f, v[3].f); break;
    case GL_AMBIENT: gl_make_vec4(&m->ambient, v[0].f, v[1].f, v[2].f, v[3].f); break;
    case GL_DIFFUSE: gl_make_vec4(&m->diffuse, v[0].f, v[1].f, v[2].f, v[3].f); break;
    case GL_SPECULAR: gl_make_vec4(&m->specular, v[0].f, v[1].f, v[2].f, v[3].f); break;
    case GL_AMBIENT_AND_DIFFUSE:
      gl_make_vec4(&m->diffuse, v[0].f, v[1].f, v[2].f, v[3].f);
      gl_make_vec4(&m->ambient, v[0].f, v[1].f, v[2].f, v[3].f);
      break;
    case GL_SHININESS:
      // The key has to change together with the shininess, because tables are looked up by key
      // alone. Close values share a key: 10.01 and 10.05 both give 80.
      m->shininess = v[0].f;
      // About eight times the shininess (an integral s > 0 gives 8 * s - 1).
      m->specular_table_key = sll_int(sll_mul(sll_mul(v[0].f, sll_reciprocal(kSll128)), kSll1024));
      break;
    default: break;
  }
}

// Has to name the same parameters as set_material, which silently ignores the ones it does not
// know.
bool is_material_parameter(int pname) {
  switch (pname) {
    case GL_EMISSION:
    case GL_AMBIENT:
    case GL_DIFFUSE:
    case GL_SPECULAR:
    case GL_AMBIENT_AND_DIFFUSE:
    case GL_SHININESS: return true;
    default: return false;
  }
}

// Ages since the last use, as unsigned differences, so the counter may wrap.
uint32_t table_age(const GLContext* c, const GLSpecularTable* t) {
  // With the counter at 1 and last_use at 0xFFFFFFFE the age is 3, where a signed comparison would
  // take the table for the newest.
  return static_cast<uint32_t>(c->specular_use_counter) - static_cast<uint32_t>(t->last_use);
}

// Stamps first and advances after, so the table used last has age 1. The addition is unsigned
// because signed overflow is undefined.
void mark_used(GLContext* c, GLSpecularTable* t) {
  t->last_use = c->specular_use_counter;
  c->specular_use_counter = static_cast<int>(static_cast<uint32_t>(c->specular_use_counter) + 1u);
}

}  // namespace

void glopMaterial(GLContext* c, GLParam* p) {
  const int face = p[1].i;
  const int pname = p[2].i;
  if (!is_material_parameter(pname)) ENGINE_ASSERT(0);
  if (face == GL_FRONT_AND_BACK) {
    set_material(&c->materials[0], pname, p + 3);
    set_material(&c->materials[1], pname, p + 3);
  } else {
    set_material(&c->materials[face == GL_FRONT ? 0 : 1], pname, p + 3);
  }
}

void glopColorMaterial(GLContext* c, GLParam* p) {
  c->color_material_face = static_cast<GLenum>(p[1].i);
  c->color_material_mode = static_cast<GLenum>(p[2].i);
}

// Reads four value cells before looking at pname, so the operation must be seven cells long even
// for a single number such as the cutoff.
void glopLight(GLContext* c, GLParam* p) {
  const int light = p[1].i;
  const int pname = p[2].i;
  ENGINE_ASSERT(light >= GL_LIGHT0 && light < GL_LIGHT0+16);
  GLLightRecord* l = &c->lights[light - GL_LIGHT0];
  const sll v0 = p[3].f, v1 = p[4].f, v2 = p[5].f, v3 = p[6].f;
  // The modelview top is used whichever matrix mode is selected.
  const FixedMatrix4* modelview = c->matrix_stack_ptr[kMatrixModelview];
  switch (pname) {
    case GL_AMBIENT: gl_make_vec4(&l->ambient, v0, v1, v2, v3); break;
    case GL_DIFFUSE: gl_make_vec4(&l->diffuse, v0, v1, v2, v3); break;
    case GL_SPECULAR: gl_make_vec4(&l->specular, v0, v1, v2, v3); break;
    case GL_POSITION: {
      FixedVec4 given;
      gl_make_vec4(&given, v0, v1, v2, v3);
      // Stored in eye space, so later modelview changes do not move the light.
      gl_matrix_transform_vec4(&l->position, modelview, &given);
      // w of 0 means a light at infinity: its direction is the same for every vertex, so it is
      // normalised once here instead of per vertex.
      if (l->position.w == 0) {
        gl_make_vec3(&l->normalized_position, l->position.x, l->position.y, l->position.z);
        gl_vec3_normalize(&l->normalized_position);
      }
      break;
    }
    case GL_SPOT_DIRECTION: {
      // A direction: turned by the modelview's upper 3 by 3, so a spot set
      // after the camera stays fixed in the world, as a position does.
      FixedVec3 given;
      gl_make_vec3(&given, v0, v1, v2);
      gl_matrix3_transform_vec3(&l->spot_direction, modelview, &given);
      // The cone test compares a dot product with a cosine, which needs a unit vector.
      l->normalized_spot_direction = l->spot_direction;
      gl_vec3_normalize(&l->normalized_spot_direction);
      break;
    }
    case GL_SPOT_EXPONENT: l->spot_exponent = v0; break;
    case GL_SPOT_CUTOFF: {
      const sll a = v0;
      const sll tmp180 = kSll180;
      if (!((a) == (tmp180) || ((a) >= ((((sll)(0)) << 32)) && (a) <= ((((sll)(90)) << 32)))))
        engine_assert_fail("(a) == (tmp180) || ((a)>=((((sll) (0)) << 32)) && (a)<=((((sll) (90)) << 32)))",
                           __FILE__, __LINE__, __PRETTY_FUNCTION__);
      l->spot_cutoff = a;
      // Degrees to radians, then the cosine, so the vertex loop needs no inverse cosine: a cutoff
      // of 60 stores about 0.5. For 180 the old cosine stays, as gl_light_vertex skips the cone
      // test.
      if (a != tmp180) l->spot_cutoff_cosine = sll_cos(sll_mul(sll_mul(a, kSllPi), sll_reciprocal(kSll180)));
      break;
    }
    case GL_CONSTANT_ATTENUATION: l->attenuation_constant = v0; break;
    case GL_LINEAR_ATTENUATION: l->attenuation_linear = v0; break;
    case GL_QUADRATIC_ATTENUATION: l->attenuation_quadratic = v0; break;
    default: ENGINE_ASSERT(0);
  }
}

// The two switches arrive as fixed-point numbers and keep their integer part: 1.0 turns one on,
// 0.5 leaves it off.
void glopLightModel(GLContext* c, GLParam* p) {
  switch (p[1].i) {
    case GL_LIGHT_MODEL_AMBIENT: gl_make_vec4(&c->light_model_ambient, p[2].f, p[3].f, p[4].f, p[5].f); break;
    case GL_LIGHT_MODEL_LOCAL_VIEWER: c->light_model_local_viewer = sll_int(p[2].f); break;
    case GL_LIGHT_MODEL_TWO_SIDE: c->two_sided_lighting = sll_int(p[2].f); break;
    default: break;
  }
}

// New lights go in at the head, so the loop meets the latest enabled light first. The index is
// used as given and must be in range.
void gl_set_light_enabled(GLContext* c, int i, int enable) {
  GLLightRecord* l = &c->lights[i];
  if (enable) {
    // Inserting the head a second time would make it its own successor, and the vertex loop would
    // never end.
    if (l->enabled) return;
    l->enabled = 1;
    l->previous = nullptr;
    l->next = c->enabled_lights;
    if (c->enabled_lights != nullptr) c->enabled_lights->previous = l;
    c->enabled_lights = l;
  } else {
    // A record outside the list with null links would be taken for the head below, and the enabled
    // lights would be lost.
    if (!l->enabled) return;
    l->enabled = 0;
    if (l->previous != nullptr)
      l->previous->next = l->next;
    else
      c->enabled_lights = l->next;
    if (l->next != nullptr) l->next->previous = l->previous;
  }
}

// Sums emission, global ambient and, per enabled light, attenuation times (ambient + diffuse +
// specular). Both sides use materials[0]; two-sided lighting just drops the sign of the dot
// products.
void gl_light_vertex(GLContext* c, GLVertexRecord* v) {
  const FixedVec3& n = v->normal;
  const FixedVec3 e = {v->eye.x, v->eye.y, v->eye.z};
  const GLMaterialRecord& m = c->materials[0];
  const int two = c->two_sided_lighting;

  sll red = sll_add(m.emission.x, sll_mul(m.ambient.x, c->light_model_ambient.x));
  sll green = sll_add(m.emission.y, sll_mul(m.ambient.y, c->light_model_ambient.y));
  sll blue = sll_add(m.emission.z, sll_mul(m.ambient.z, c->light_model_ambient.z));
  const sll alpha = clamp_unit(m.diffuse.w);

  for (const GLLightRecord* l = c->enabled_lights; l != nullptr; l = l->next) {
    sll lr = sll_mul(l->ambient.x, m.ambient.x);
    sll lg = sll_mul(l->ambient.y, m.ambient.y);
    sll lb = sll_mul(l->ambient.z, m.ambient.z);

    FixedVec3 d;
    sll att;
    if (l->position.w == 0) {
      d = l->normalized_position;
      att = kSllOne;
    } else {
      d = {sll_sub(l->position.x, e.x), sll_sub(l->position.y, e.y), sll_sub(l->position.z, e.z)};
      const sll dist = sll_sqrt(dot3(d, d));
      // A vertex practically at the light keeps its tiny d, since inverting such a length would
      // give a huge or overflowing factor.
      if (dist > kNearZero) {
        const sll inv = sll_reciprocal(dist);
        d = {sll_mul(d.x, inv), sll_mul(d.y, inv), sll_mul(d.z, inv)};
      }
      // 1 / (constant + dist * (linear + dist * quadratic)). With 1, 0 and 0.25 at distance 2 this
      // is 1 / (1 + 2 * 0.5) = 0.5.
      att = sll_reciprocal(sll_add(
          l->attenuation_constant,
          sll_mul(dist, sll_add(l->attenuation_linear, sll_mul(dist, l->attenuation_quadratic)))));
    }

    // The normal is used at the length it comes with, so a longer one brightens the vertex.
    sll dot = dot3(d, n);
    if (two && dot < 0) dot = sll_neg(dot);
    if (dot > 0) {
      lr = sll_add(lr, sll_mul(sll_mul(dot, l->diffuse.x), m.diffuse.x));
      lg = sll_add(lg, sll_mul(sll_mul(dot, l->diffuse.y), m.diffuse.y));
      lb = sll_add(lb, sll_mul(sll_mul(dot, l->diffuse.z), m.diffuse.z));

      if (l->spot_cutoff != kSll180) {
        // d runs from vertex to light and the spot direction away from the light, hence the sign:
        // on the axis ds is 1. It must reach the cutoff cosine to be lit.
        sll ds = sll_neg(dot3(d, l->normalized_spot_direction));
        if (two && ds < 0) ds = sll_neg(ds);
        if (ds < l->spot_cutoff_cosine) continue;  // outside the cone: nothing at all
        if (l->spot_exponent > 0) att = sll_mul(att, sll_pow(ds, l->spot_exponent));
      }

      FixedVec3 s;
      // s is the light direction plus the direction to the viewer. A local viewer sits at the
      // eye-space origin, so that direction is minus the normalised position; otherwise it is (0,
      // 0, 1) for every vertex.
      if (c->light_model_local_viewer) {
        FixedVec3 u = e;
        gl_vec3_normalize(&u);
        s = {sll_sub(d.x, u.x), sll_sub(d.y, u.y), sll_sub(d.z, u.z)};
      } else {
        s = {d.x, d.y, sll_add(d.z, kSllOne)};
      }
      sll hs = dot3(n, s);
      if (two && hs < 0) hs = sll_neg(hs);
      // The sign is tested before s is normalised: its length cannot change the sign, and the
      // square root is saved when there is no highlight.
      if (hs > 0) {
        // The table is found (built, or marked used) whatever the colours:
        // shininesses that share a key share the table built for the first
        // of them, and the use order decides which table is refilled next.
        const GLSpecularTable* table = gl_get_specular_table(c, m.specular_table_key, m.shininess);
        // A zero specular colour on either side adds exactly 0: the half
        // vector's length and the entry are not needed then.
        const bool no_specular = (l->specular.x | l->specular.y | l->specular.z) == 0 ||
                                 (m.specular.x | m.specular.y | m.specular.z) == 0;
        if (table != nullptr && !no_specular) {
          const sll len = sll_sqrt(dot3(s, s));
          if (len > kNearZero) hs = sll_mul(hs, sll_reciprocal(len));
          // The integer part of hs * 1024, taken without overflow and kept
          // within the table: a huge normal gives a cosine far above 1, or
          // one that wraps negative when divided by a short half vector.
          const int64_t idx64 = sll_sar(hs, 22);
          // A cosine of 0.5 gives index 512. 1024 and above land on the last entry, 1024.
          const int idx = idx64 < 0                         ? 0
                          : idx64 > kSpecularTableSize - 2 ? kSpecularTableSize - 1
                                                            : static_cast<int>(idx64);
          const sll sp = table->values[idx];
          lr = sll_add(lr, sll_mul(sll_mul(sp, l->specular.x), m.specular.x));
          lg = sll_add(lg, sll_mul(sll_mul(sp, l->specular.y), m.specular.y));
          lb = sll_add(lb, sll_mul(sll_mul(sp, l->specular.z), m.specular.z));
        }
      }
    }

    // Attenuation, with the spot factor in it, scales the light's ambient part too.
    red = sll_add(red, sll_mul(att, lr));
    green = sll_add(green, sll_mul(att, lg));
    blue = sll_add(blue, sll_mul(att, lb));
  }

  gl_make_vec4(&v->colour, clamp_unit(red), clamp_unit(green), clamp_unit(blue), alpha);
}

// One pass looks for the key and notes the least recently used table. A later call may refill the
// returned table, so the pointer should not be kept.
GLSpecularTable* gl_get_specular_table(GLContext* c, int key, sll shininess) {
  GLSpecularTable* oldest = nullptr;
  for (GLSpecularTable* t = c->specular_tables; t != nullptr; t = t->next) {
    if (t->key == key) {
      mark_used(c, t);
      return t;
    }
    if (oldest == nullptr || table_age(c, t) > table_age(c, oldest)) oldest = t;
  }

  GLSpecularTable* t = nullptr;
  if (c->specular_table_count < kMaxSpecularTables || c->specular_tables == nullptr) {
    t = static_cast<GLSpecularTable*>(gl_alloc_block(static_cast<uint32_t>(sizeof(GLSpecularTable))));
    if (t != nullptr) {
      // Counted after success only, so a failed allocation is tried again on the next miss. The
      // block comes uncleared; link, key, stamp and values are all written before it is returned.
      c->specular_table_count += 1;
      t->next = c->specular_tables;
      c->specular_tables = t;
    }
  }
  // Out of memory: the least recently used table is refilled; with none at
  // all there is no specular term.
  if (t == nullptr) t = oldest;
  if (t == nullptr) return nullptr;
  t->key = key;
  mark_used(c, t);
  gl_fill_specular_table(t, shininess);
  return t;
}

// Adds the step up instead of multiplying, so the last x is 1024 units below 1. The 1,025 powers
// make a miss expensive, which is what the cache spares.
void gl_fill_specular_table(GLSpecularTable* t, sll shininess) {
  const sll step = sll_mul(kSllOne, sll_reciprocal(kSll1024));  // one unit below 1/1024
  sll x = 0;
  for (int i = 0; i < kSpecularTableSize; ++i) {
    t->values[i] = sll_pow(x, shininess);
    x = sll_add(x, step);
  }
}
