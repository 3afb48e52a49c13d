// Fixed-point vectors and matrices. Matrices are row-major (m[i][j] is row i,
// column j) and vectors are columns. Every product is an sll_mul and sums
// wrap, so the order of the terms does not change the result.
#pragma once

#include "fixelgl/fixed.h"

struct FixedVec3 {
  sll x, y, z;
};

struct FixedVec4 {
  sll x, y, z, w;
};

struct FixedMatrix4 {
  sll m[4][4];
};

struct FixedMatrix3 {
  sll m[3][3];
};

FixedVec3* gl_make_vec3(FixedVec3* v, sll x, sll y, sll z);
FixedVec4* gl_make_vec4(FixedVec4* v, sll x, sll y, sll z, sll w);
void gl_vec3_copy(FixedVec3* dst, const FixedVec3* src);
// Divides v by its length: 0 on success, 1 (v unchanged) when the length is 0.
int gl_vec3_normalize(FixedVec3* v);

void gl_matrix_set_identity(FixedMatrix4* m);
void gl_matrix_copy(FixedMatrix4* dst, const FixedMatrix4* src);
void gl_matrix_transpose(FixedMatrix4* dst, const FixedMatrix4* src);
int gl_matrix_is_identity(const FixedMatrix4* m);
// c = a * b (c distinct from a and b).
void gl_matrix_multiply(FixedMatrix4* c, const FixedMatrix4* a, const FixedMatrix4* b);
// a = a * b.
void gl_matrix_multiply_in_place(FixedMatrix4* a, const FixedMatrix4* b);
// v taken with w = 1.
void gl_matrix_transform_vec3(FixedVec3* out, const FixedMatrix4* m, const FixedVec3* v);
// The upper-left 3 by 3 only.
void gl_matrix3_transform_vec3(FixedVec3* out, const FixedMatrix4* m, const FixedVec3* v);
void gl_matrix_transform_vec4(FixedVec4* out, const FixedMatrix4* m, const FixedVec4* v);
// Inverse of a rotation plus translation.
void gl_matrix_invert_orthonormal(FixedMatrix4* out, FixedMatrix4 m);
// Rotation by `angle` radians about axis 0 (x), 1 (y) or 2 (z).
void gl_matrix_make_rotation(FixedMatrix4* m, sll angle, int axis);
// Adjugate times the reciprocal of the determinant (a zero determinant is not tested).
void gl_matrix3_invert(FixedMatrix3* out, const FixedMatrix3* m);
// Gauss-Jordan inverse of the n by n row-major array m into r; m is
// destroyed. 0 on success, 1 when singular.
int gl_matrix_invert_general(sll* r, sll* m, int n);
int gl_matrix_invert(FixedMatrix4* out, const FixedMatrix4* m);
