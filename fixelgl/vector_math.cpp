/*
 * Does the vector and matrix arithmetic on 32.32 fixed-point values that transforms, lighting and
 * texture coordinates rest on. Results go to caller-supplied storage, and several functions work
 * through a local copy so that the output may be the input. Normalising and the general inverses
 * report failure by returning 1, whereas the 3 by 3 and orthonormal inverses have no failure
 * result.
 */
#include "fixelgl/vector_math.h"

#include <cstring>

namespace {

// Magnitude of v as an unsigned number (2^63 for the most negative value).
uint64_t magnitude(sll v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

}  // namespace

FixedVec3* gl_make_vec3(FixedVec3* v, sll x, sll y, sll z) {
  v->x = x;
  v->y = y;
  v->z = z;
  return v;
}

FixedVec4* gl_make_vec4(FixedVec4* v, sll x, sll y, sll z, sll w) {
  v->x = x;
  v->y = y;
  v->z = z;
  v->w = w;
  return v;
}

void gl_vec3_copy(FixedVec3* dst, const FixedVec3* src) { *dst = *src; }

int gl_vec3_normalize(FixedVec3* v) {
  // For (3, 4, 0) the sum is 25, the length 5, and each component is multiplied by the single
  // reciprocal 0.2. A very short vector also counts as having no length, because its squares
  // vanish in fixed point.
  const sll s = sll_add(sll_add(sll_mul(v->x, v->x), sll_mul(v->y, v->y)), sll_mul(v->z, v->z));
  const sll len = sll_sqrt(s);
  if (len == 0) return 1;
  const sll inv = sll_reciprocal(len);
  v->x = sll_mul(v->x, inv);
  v->y = sll_mul(v->y, inv);
  v->z = sll_mul(v->z, inv);
  return 0;
}

void gl_matrix_set_identity(FixedMatrix4* m) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m->m[i][j] = i == j ? kSllOne : 0;
}

void gl_matrix_copy(FixedMatrix4* dst, const FixedMatrix4* src) { *dst = *src; }

void gl_matrix_transpose(FixedMatrix4* dst, const FixedMatrix4* src) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) dst->m[i][j] = src->m[j][i];
}

// The comparison is exact: an element off by the smallest fraction makes the matrix count as not
// identity.
int gl_matrix_is_identity(const FixedMatrix4* m) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (m->m[i][j] != (i == j ? kSllOne : 0)) return 0;
  return 1;
}

void gl_matrix_multiply(FixedMatrix4* c, const FixedMatrix4* a, const FixedMatrix4* b) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      sll s = 0;
      for (int k = 0; k < 4; ++k) s = sll_add(s, sll_mul(a->m[i][k], b->m[k][j]));
      c->m[i][j] = s;
    }
}

void gl_matrix_multiply_in_place(FixedMatrix4* a, const FixedMatrix4* b) {
  // The product overwrites a while its old rows are still needed, so it reads them from a copy. b
  // is not copied and must be a different matrix.
  const FixedMatrix4 copy = *a;
  gl_matrix_multiply(a, &copy, b);
}

void gl_matrix_transform_vec3(FixedVec3* out, const FixedMatrix4* m, const FixedVec3* v) {
  // All rows are gathered before out is written, so out may be v itself; the other two transforms
  // do the same.
  sll r[3];
  for (int i = 0; i < 3; ++i)
    r[i] = sll_add(sll_add(sll_add(sll_mul(m->m[i][0], v->x), sll_mul(m->m[i][1], v->y)), sll_mul(m->m[i][2], v->z)),
                   m->m[i][3]);
  gl_make_vec3(out, r[0], r[1], r[2]);
}

void gl_matrix3_transform_vec3(FixedVec3* out, const FixedMatrix4* m, const FixedVec3* v) {
  sll r[3];
  for (int i = 0; i < 3; ++i)
    r[i] = sll_add(sll_add(sll_mul(m->m[i][0], v->x), sll_mul(m->m[i][1], v->y)), sll_mul(m->m[i][2], v->z));
  gl_make_vec3(out, r[0], r[1], r[2]);
}

void gl_matrix_transform_vec4(FixedVec4* out, const FixedMatrix4* m, const FixedVec4* v) {
  sll r[4];
  for (int i = 0; i < 4; ++i)
    r[i] = sll_add(sll_add(sll_add(sll_mul(m->m[i][0], v->x), sll_mul(m->m[i][1], v->y)), sll_mul(m->m[i][2], v->z)),
                   sll_mul(m->m[i][3], v->w));
  gl_make_vec4(out, r[0], r[1], r[2], r[3]);
}

// Transposes the rotation and turns the translation t into minus the transposed rotation times t,
// so a pure shift by 5 becomes one by -5. The rotation must have no scale, which is not checked. m
// is passed by value, so out may be the matrix it came from.
void gl_matrix_invert_orthonormal(FixedMatrix4* out, FixedMatrix4 m) {
  for (int i = 0; i < 3; ++i) {
    sll t = 0;
    for (int j = 0; j < 3; ++j) {
      out->m[i][j] = m.m[j][i];
      t = sll_sub(t, sll_mul(m.m[j][i], m.m[j][3]));
    }
    out->m[i][3] = t;
  }
  out->m[3][0] = out->m[3][1] = out->m[3][2] = 0;
  out->m[3][3] = kSllOne;
}

void gl_matrix_make_rotation(FixedMatrix4* m, sll angle, int axis) {
  // v and w are the two axes after `axis` in cyclic order: 1 and 2 for x, 2 and 0 for y, 0 and 1
  // for z. This order puts the minus sign where a positive angle about z turns x towards y.
  int v = axis + 1;
  if (v > 2) v = 0;
  int w = v + 1;
  if (w > 2) w = 0;
  const sll s = sll_sin(angle);
  const sll c = sll_cos(angle);
  gl_matrix_set_identity(m);
  m->m[v][v] = c;
  m->m[v][w] = sll_neg(s);
  m->m[w][v] = s;
  m->m[w][w] = c;
}

void gl_matrix3_invert(FixedMatrix3* out, const FixedMatrix3* in) {
  const auto& a = in->m;
  auto mul3 = [](sll x, sll y, sll z) { return sll_mul(sll_mul(x, y), z); };
  sll det = mul3(a[0][0], a[1][1], a[2][2]);
  det = sll_sub(det, mul3(a[0][0], a[1][2], a[2][1]));
  det = sll_sub(det, mul3(a[1][0], a[0][1], a[2][2]));
  det = sll_add(det, mul3(a[1][0], a[0][2], a[2][1]));
  det = sll_add(det, mul3(a[2][0], a[0][1], a[1][2]));
  det = sll_sub(det, mul3(a[2][0], a[0][2], a[1][1]));
  const sll inv = sll_reciprocal(det);
  // Each call gives one cofactor over the determinant. The signs come from the order of the two
  // products and the entries are already transposed. out must not be the input, whose elements are
  // read until the last line.
  auto cof = [&](sll p, sll q, sll r, sll s) { return sll_mul(sll_sub(sll_mul(p, q), sll_mul(r, s)), inv); };
  out->m[0][0] = cof(a[1][1], a[2][2], a[1][2], a[2][1]);
  out->m[0][1] = cof(a[0][2], a[2][1], a[0][1], a[2][2]);
  out->m[0][2] = cof(a[0][1], a[1][2], a[0][2], a[1][1]);
  out->m[1][0] = cof(a[1][2], a[2][0], a[1][0], a[2][2]);
  out->m[1][1] = cof(a[0][0], a[2][2], a[0][2], a[2][0]);
  out->m[1][2] = cof(a[0][2], a[1][0], a[0][0], a[1][2]);
  out->m[2][0] = cof(a[1][0], a[2][1], a[1][1], a[2][0]);
  out->m[2][1] = cof(a[0][1], a[2][0], a[0][0], a[2][1]);
  out->m[2][2] = cof(a[0][0], a[1][1], a[0][1], a[1][0]);
}

int gl_matrix_invert_general(sll* r, sll* m, int n) {
  // r starts as the identity and receives every row operation applied to m, so it holds the
  // inverse once m has been reduced to the identity.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) r[i * n + j] = i == j ? kSllOne : 0;

  for (int j = 0; j < n; ++j) {
    // Pivot: the row with the largest magnitude in column j; ties keep the earlier row.
    int k = j;
    for (int i = j + 1; i < n; ++i)
      if (magnitude(m[i * n + j]) > magnitude(m[k * n + j])) k = i;
    // The largest candidate is zero, so no pivot exists; r and m are left partly reduced.
    if (m[k * n + j] == 0) return 1;

    if (k != j) {
      for (int i = 0; i < n; ++i) {
        sll t = m[j * n + i];
        m[j * n + i] = m[k * n + i];
        m[k * n + i] = t;
        t = r[j * n + i];
        r[j * n + i] = r[k * n + i];
        r[k * n + i] = t;
      }
    }

    // Taken before the loop, which overwrites the pivot itself. A row (4, 8) with pivot 4 becomes
    // (1, 2).
    const sll t = sll_reciprocal(m[j * n + j]);
    for (int i = 0; i < n; ++i) {
      m[j * n + i] = sll_mul(m[j * n + i], t);
      r[j * n + i] = sll_mul(r[j * n + i], t);
    }

    for (int l = 0; l < n; ++l) {
      if (l == j) continue;
      // Saved because the loop clears this element on its way along the row. With pivot row (1,
      // 2), a row (3, 7) has e = 3 and becomes (0, 1).
      const sll e = m[l * n + j];
      for (int i = 0; i < n; ++i) {
        m[l * n + i] = sll_sub(m[l * n + i], sll_mul(m[j * n + i], e));
        r[l * n + i] = sll_sub(r[l * n + i], sll_mul(r[j * n + i], e));
      }
    }
  }
  return 0;
}

int gl_matrix_invert(FixedMatrix4* out, const FixedMatrix4* m) {
  // Elimination destroys its input, so it runs on a copy; this also lets out and m be the same
  // matrix.
  FixedMatrix4 work = *m;
  return gl_matrix_invert_general(&out->m[0][0], &work.m[0][0], 4);
}
