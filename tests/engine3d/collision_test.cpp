// Collision tests and projection: exact results on small hand-made triangles.
#include <gtest/gtest.h>

#include "engine3d/collision.h"
#include "engine3d/support/scene_fixture.h"
#include "fixelgl/gl.h"

namespace {

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

const Vector3 kX{1, 0, 0}, kY{0, 1, 0}, kZ{0, 0, 1};

TEST(BoxTriangleTest, FaceTouchingTriangleOverlapsAndAHairAwayDoesNot) {
  const Vector3 c{0, 0, 0};
  EXPECT_EQ(box_triangle_overlap(c, kX, kY, kZ, {1, -0.5f, -0.5f}, {1, 0.5f, -0.5f}, {1, 0, 0.5f}), 1);
  EXPECT_EQ(box_triangle_overlap(c, kX, kY, kZ, {1.001f, -0.5f, -0.5f}, {1.001f, 0.5f, -0.5f}, {1.001f, 0, 0.5f}),
            0);
}

TEST(BoxTriangleTest, TriangleBeyondTheCornerIsSeparatedByItsNormal) {
  // The plane x + y + z = 3.2 passes outside the corner (1, 1, 1); the corners'
  // extents overlap the box on the box axes and on the nine edge axes.
  const Vector3 c{0, 0, 0};
  const Vector3 T0{3.2f, 0, 0}, T1{0, 3.2f, 0}, T2{0, 0, 3.2f};
  EXPECT_EQ(box_triangle_overlap(c, kX, kY, kZ, T0, T1, T2), 0);
  // No other axis separates: the box axes and the nine edge axes.
  auto separates = [&](const Vector3& L) {
    const float r = std::fabs(dot(L, kX)) + std::fabs(dot(L, kY)) + std::fabs(dot(L, kZ));
    const float lo = std::min(dot(L, T0), std::min(dot(L, T1), dot(L, T2)));
    const float hi = std::max(dot(L, T0), std::max(dot(L, T1), dot(L, T2)));
    return hi < -r || lo > r;
  };
  const Vector3 edges[3] = {T1 - T0, T2 - T1, T0 - T2};
  for (const Vector3& A : {kX, kY, kZ}) {
    EXPECT_FALSE(separates(A));
    for (const Vector3& e : edges) EXPECT_FALSE(separates(cross(A, e)));
  }
  EXPECT_TRUE(separates(cross(T1 - T0, T2 - T0)));
  // Through the corner region: the plane at 2.9 cuts the box.
  EXPECT_EQ(box_triangle_overlap(c, kX, kY, kZ, {2.9f, 0, 0}, {0, 2.9f, 0}, {0, 0, 2.9f}), 1);
}

TEST(BoxTriangleTest, MeshBoxRejectionUsesTheUnmovedHalfDiagonal) {
  // The frame claims a bounding sphere of radius 1 at the origin, while its
  // triangle reaches x = 2, so the rejection alone decides at 2.8 units.
  MeshObject mesh;
  add_triangle_frame(mesh, {{0, -1, 0}, {2, 0, 0}, {0, 1, 0}}, {0, 0, 0}, 1);
  const Vector3 a1{1, 0, 0}, a2{0, 0, 1}, a3{0, 1, 0};
  EXPECT_EQ(mesh_volume_hit(mesh, 0, kIdentity, {2.5f, 0, 0}, a1, a2, a3), 1);  // (1.73 + 1)^2 > 6.25
  EXPECT_EQ(mesh_volume_hit(mesh, 0, kIdentity, {2.8f, 0, 0}, a1, a2, a3), 0);  // 7.46 < 7.84
  EXPECT_EQ(mesh_volume_hit(mesh, 1, kIdentity, {2.5f, 0, 0}, a1, a2, a3), 0);
  EXPECT_EQ(mesh_volume_hit(mesh, 0xFFFFFFFFu, kIdentity, {2.5f, 0, 0}, a1, a2, a3), 0);
}

TEST(BoxTriangleTest, MeshBoxMovesIntoTheMeshSpace) {
  MeshObject mesh;
  add_triangle_frame(mesh, {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}}, {0, 0, 0}, 2);
  // The mesh stands at x = 10: G moves the world box by -10.
  float G[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
  invert_rigid_matrix(G);
  EXPECT_EQ(mesh_volume_hit(mesh, 0, G, {10, 0, 0.5f}, kX, kY, kZ), 1);
  EXPECT_EQ(mesh_volume_hit(mesh, 0, G, {0, 0, 0.5f}, kX, kY, kZ), 0);
}

TEST(RayTriangleTest, HitsInFrontAndBehindAndMissesInThePlane) {
  const Vector3 tri[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  EXPECT_EQ(ray_triangle_intersect(tri, {0.25f, 0.25f, 5}, {0.25f, 0.25f, 4}), 5.0f);
  EXPECT_EQ(ray_triangle_intersect(tri, {0.25f, 0.25f, -3}, {0.25f, 0.25f, -4}), -3.0f);
  EXPECT_EQ(ray_triangle_intersect(tri, {-1, 0.25f, 0}, {0, 0.25f, 0}), 0.0f);        // in the plane
  EXPECT_EQ(ray_triangle_intersect(tri, {0.25f, 0.25f, 0}, {0.25f, 0.25f, -1}), 0.0f);  // origin on it
  EXPECT_EQ(ray_triangle_intersect(tri, {1, 0, 2}, {1, 0, 1}), 2.0f);                   // corner
  EXPECT_EQ(ray_triangle_intersect(tri, {0.5f, 0.5f, 2}, {0.5f, 0.5f, 1}), 2.0f);       // edge
  EXPECT_EQ(ray_triangle_intersect(tri, {0.75f, 0.5f, 2}, {0.75f, 0.5f, 1}), 0.0f);     // outside
  const Vector3 flat[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  EXPECT_EQ(ray_triangle_intersect(flat, {0.5f, 1, 0}, {0.5f, 0, 0}), 0.0f);
}

TEST(RayTriangleTest, MeshRayTakesTheNearestHitAndNormalisesTheDirection) {
  MeshObject mesh;
  // Two triangles across the z axis at z = 0 and z = -2.
  add_triangle_frame(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -2}, {1, 0, -2}, {0, 1, -2}}, {0, 0, 0}, 5);
  EXPECT_EQ(mesh_ray_distance(mesh, 0, kIdentity, {0.25f, 0.25f, 5}, {0, 0, -10}), 5.0f);
  EXPECT_EQ(mesh_ray_distance(mesh, 0, kIdentity, {0.25f, 0.25f, -1}, {0, 0, -1}), 1.0f);
  EXPECT_EQ(mesh_ray_distance(mesh, 0, kIdentity, {0.25f, 0.25f, 4}, {0, 0, 3}), -4.0f);
  EXPECT_EQ(mesh_ray_distance(mesh, 0, kIdentity, {3, 3, 4}, {0, 0, 1}), 0.0f);
}

TEST(RayTriangleTest, NearestOfSeveralResults) {
  struct Case {
    float a, b, expected;
  };
  for (const Case& c : {Case{5, 3, 3}, Case{-2, -4, -2}, Case{-1, 7, 7}, Case{0, -3, -3}, Case{0, 0, 0}}) {
    RayBest best;
    best.add(c.a);
    best.add(c.b);
    EXPECT_EQ(best.result(), c.expected) << c.a << " and " << c.b;
  }
}

TEST(SphereTriangleTest, EdgeDistancePlaneDistanceAndCorners) {
  const Vector3 tri[3] = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
  EXPECT_EQ(sphere_polygon_hit(tri, {5, -1, 0}, 3, 2), 1);    // the edge's midpoint is 1 away
  EXPECT_EQ(sphere_polygon_hit(tri, {5, -2.5f, 0}, 3, 2), 0);
  EXPECT_EQ(sphere_polygon_hit(tri, {2, 2, 2}, 3, 2), 0);      // exactly the radius from the plane
  EXPECT_EQ(sphere_polygon_hit(tri, {2, 2, 1.5f}, 3, 2), 1);
  // On a corner the angle sum misses, the edge test still hits.
  EXPECT_EQ(point_in_polygon({0, 0, 0}, tri, 3), 0);
  EXPECT_EQ(sphere_polygon_hit(tri, {0, 0, 0}, 3, 2), 1);
  EXPECT_EQ(point_in_polygon({1, 1, 0}, tri, 3), 1);
  EXPECT_EQ(point_in_polygon({1, 1, 0}, tri, 0), 0);
}

TEST(SphereTriangleTest, MeshSphereRejectsByBoundsAndHitsTheFirstCorner) {
  MeshObject mesh;
  add_triangle_frame(mesh, {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, {3.3f, 3.3f, 0}, 7.1f);
  EXPECT_EQ(mesh_sphere_hit(mesh, 0, kIdentity, 2, {5, -1, 0}), 1);
  EXPECT_EQ(mesh_sphere_hit(mesh, 0, kIdentity, 2, {5, -2.5f, 0}), 0);
  EXPECT_EQ(mesh_sphere_hit(mesh, 0, kIdentity, 2, {2, 2, 2}), 0);
  EXPECT_EQ(mesh_sphere_hit(mesh, 0, kIdentity, 2, {0, 0, 1.9f}), 1);  // within the radius of V[0]
  EXPECT_EQ(mesh_sphere_hit(mesh, 0, kIdentity, 2, {30, 30, 0}), 0);
  MeshObject two_vertices;
  add_triangle_frame(two_vertices, {{0, 0, 0}, {10, 0, 0}}, {0, 0, 0}, 10);
  EXPECT_EQ(mesh_sphere_hit(two_vertices, 0, kIdentity, 2, {0, 0, 0}), 0);
}

TEST(ConeTriangleTest, AxisThroughTheTriangleHitsAndTheOtherWayMisses) {
  MeshObject mesh;
  add_triangle_frame(mesh, {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}}, {0, 0, 0}, 1.5f);
  EXPECT_EQ(mesh_cone_hit(mesh, 0, kIdentity, {0, 0, 5}, {0, 0, -2}, 10), 1.0f);
  EXPECT_EQ(mesh_cone_hit(mesh, 0, kIdentity, {0, 0, 5}, {0, 0, 1}, 10), 0.0f);
  // A cone along x beside the triangle: its edge enters the cone, no corner does.
  const Vector3 tri[3] = {{3, -2, 0}, {3, 2, 0}, {3, 0, 5}};
  EXPECT_EQ(cone_triangle_hit(kX, {0, 0, 0}, std::cos(0.5f), tri), 1);
  const Vector3 corner_inside[3] = {{3, 0, 0}, {3, 5, 0}, {3, 5, 5}};
  EXPECT_EQ(cone_triangle_hit(kX, {0, 0, 0}, std::cos(0.1f), corner_inside), 1);
  const Vector3 away[3] = {{3, 4, 0}, {3, 6, 0}, {3, 5, 5}};
  EXPECT_EQ(cone_triangle_hit(kX, {0, 0, 0}, std::cos(0.5f), away), 0);
}

TEST(RigidInverseTest, UndoesRotationAndTranslationAndKeepsAScaleAsItIs) {
  // Rotation by 90 degrees about z, then translation (1, 2, 3).
  float M[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
  float G[16];
  for (int k = 0; k < 16; ++k) G[k] = M[k];
  invert_rigid_matrix(G);
  Vector3 p{4, 5, 6};
  transform_point(M, p);
  transform_point(G, p);
  EXPECT_EQ(p.x, 4.0f);
  EXPECT_EQ(p.y, 5.0f);
  EXPECT_EQ(p.z, 6.0f);
  float S[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 0, 0, 1};
  invert_rigid_matrix(S);
  Vector3 q{3, 0, 0};
  transform_point(S, q);
  EXPECT_EQ(q.x, 4.0f);  // 2 * 3 - 2 * 1: not the exact inverse
  EXPECT_EQ(S[15], 1.0f);
}

TEST(SmallPiecesTest, PlaneSideSegmentAndLine) {
  float d = 0;
  EXPECT_EQ(plane_side({0, 0, 3}, kZ, {0, 0, 0}, 2, &d), 2);
  EXPECT_EQ(d, 3.0f);
  EXPECT_EQ(plane_side({0, 0, 1}, kZ, {0, 0, 0}, 2, &d), 1);
  EXPECT_EQ(plane_side({0, 0, -3}, kZ, {0, 0, 0}, 2, &d), 0);
  const Vector3 tri[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  EXPECT_EQ(segment_polygon_hit(tri, {0.25f, 0.25f, 1}, {0.25f, 0.25f, -1}, 3), 1);
  EXPECT_EQ(segment_polygon_hit(tri, {0.25f, 0.25f, 1}, {0.25f, 0.25f, 0.5f}, 3), 0);
  EXPECT_EQ(segment_polygon_hit(tri, {2, 2, 1}, {2, 2, -1}, 3), 0);
  const Vector3 x = line_plane_intersect(kZ, {1, 1, 4}, {1, 1, 2}, -1);
  EXPECT_EQ(x.z, 1.0f);
  EXPECT_EQ(line_plane_intersect(kZ, {1, 1, 4}, {2, 1, 4}, -1).z, 4.0f);  // parallel: p0
  const Vector3 q = closest_point_on_segment({0, 0, 0}, {4, 0, 0}, {1, 3, 0});
  EXPECT_EQ(q.x, 1.0f);
  EXPECT_EQ(closest_point_on_segment({0, 0, 0}, {4, 0, 0}, {9, 3, 0}).x, 4.0f);
  EXPECT_EQ(closest_point_on_segment({1, 1, 1}, {1, 1, 1}, {9, 3, 0}).x, 1.0f);
  EXPECT_EQ(polygon_edge_distance({0.5f, -0.5f, 0}, tri, 3, 1), 1);
  EXPECT_EQ(polygon_edge_distance({0.5f, -1.5f, 0}, tri, 3, 1), 0);
}

using ProjectionTest = SceneRendererTest;

TEST_F(ProjectionTest, ProjectsUnderTheCurrentMatrices) {
  glViewport(0, 0, 320, 240);
  float wx = -1, wy = -1, wz = -1;
  ASSERT_EQ(project_point(0.5f, 0.5f, 0, &wx, &wy, &wz), 1);
  EXPECT_EQ(wx, 240.0f);
  EXPECT_EQ(wy, 60.0f);  // counted from the top
  EXPECT_EQ(wz, 0.5f);
  float x = 0, y = 0, z = 0;
  ASSERT_EQ(unproject_point(240, 180, 0.5f, &x, &y, &z), 1);  // counted from the bottom
  EXPECT_EQ(x, 0.5f);
  EXPECT_EQ(y, 0.5f);
  EXPECT_EQ(z, 0.0f);
}

TEST_F(ProjectionTest, TheEyeDoesNotProjectAndOutputsStay) {
  glViewport(0, 0, 320, 240);
  glMatrixMode(GL_PROJECTION);
  glFrustum(-1, 1, -0.75f, 0.75f, 1, 100);
  glMatrixMode(GL_MODELVIEW);
  glTranslatef(0, 0, -5);
  float wx = 7, wy = 8, wz = 9;
  EXPECT_EQ(project_point(0, 0, 5, &wx, &wy, &wz), 0);
  EXPECT_EQ(wx, 7.0f);
  EXPECT_EQ(wy, 8.0f);
  EXPECT_EQ(wz, 9.0f);
  // A point ahead on the axis lands in the middle of the viewport, and
  // unprojecting it (y from the bottom) gives it back.
  ASSERT_EQ(project_point(0, 0, -5, &wx, &wy, &wz), 1);
  EXPECT_NEAR(wx, 160.0f, 1e-3);
  EXPECT_NEAR(wy, 120.0f, 1e-3);
  float x = 0, y = 0, z = 0;
  ASSERT_EQ(unproject_point(200, 150, wz, &x, &y, &z), 1);
  float bx = 0, by = 0, bz = 0;
  ASSERT_EQ(project_point(x, y, z, &bx, &by, &bz), 1);
  EXPECT_NEAR(bx, 200.0f, 0.05);
  EXPECT_NEAR(240.0f - by, 150.0f, 0.05);
  EXPECT_NEAR(z, -5.0f, 0.01);
}

TEST_F(ProjectionTest, SingularMatrixUnprojectsToDeviceCoordinates) {
  glViewport(0, 0, 320, 240);
  glScalef(0, 0, 0);
  float x = 0, y = 0, z = 0;
  ASSERT_EQ(unproject_point(80, 60, 0.75f, &x, &y, &z), 1);
  EXPECT_EQ(x, -0.5f);
  EXPECT_EQ(y, -0.5f);
  EXPECT_EQ(z, 0.5f);
}

}  // namespace

namespace {

using SlotCollisionTest = SceneTest;

// A slot of meshes, each a unit triangle in the plane z = depth.
void fill_planes(ObjectSlot& slot, std::initializer_list<float> depths) {
  for (float z : depths) {
    slot.meshes.grow_to(slot.meshes.count + 1);
    MeshObjectX& mesh = slot.meshes.items[slot.meshes.count++];
    add_triangle_frame(mesh, {{0, 0, z}, {1, 0, z}, {0, 1, z}}, {0.3f, 0.3f, z}, 1);
  }
}

TEST_F(SlotCollisionTest, RayDistanceOverMeshesTakesTheNearestInFrontElseBehind) {
  struct Case {
    float first, second, expected;
  };
  scene_->setup_camera(0, 0, 10, 0, 0, 0);  // level 0 reset (it starts with scale 0)
  // Mesh planes placed so that a ray from z = 0 along -z meets them at these distances.
  for (const Case& c : {Case{5, 3, 3}, Case{-2, -4, -2}, Case{-1, 7, 7}}) {
    ObjectSlot& slot = scene_->slots[7];
    slot.release();
    fill_planes(slot, {-c.first, -c.second});
    EXPECT_EQ(scene_->ray_distance(7, 0, 0.25f, 0.25f, 0, 0, 0, -1), c.expected) << c.first << ", " << c.second;
  }
  EXPECT_EQ(scene_->ray_distance(8, 0, 0.25f, 0.25f, 0, 0, 0, -1), 0.0f);  // no meshes
  EXPECT_EQ(scene_->ray_distance(-1, 0, 0.25f, 0.25f, 0, 0, 0, -1), 0.0f);
  EXPECT_EQ(scene_->ray_distance(4096, 0, 0.25f, 0.25f, 0, 0, 0, -1), 0.0f);
  EXPECT_EQ(scene_->ray_distance(7, -1, 0.25f, 0.25f, 0, 0, 0, -1), 0.0f);  // frame -1
}

TEST_F(SlotCollisionTest, ShapesMoveIntoTheSpaceOfTheTransformStack) {
  scene_->begin_3d(1, 100, 60);
  scene_->setup_camera(0, 0, 10, 0, 0, 0);
  fill_planes(scene_->slots[3], {0});
  // The object stands at x = 10, turned 90 degrees about z.
  scene_->levels[0].translation[0] = 10;
  scene_->levels[0].rotations[0] = {90, 0, 0, 1};
  scene_->levels[0].rotation_count = 1;
  const std::vector<float> before(scene_->saved_modelview, scene_->saved_modelview + 16);
  // Object point (0.25, 0.25) is at world (10 - 0.25, 0.25).
  EXPECT_EQ(scene_->collide_sphere(3, 0, 0.1f, 9.75f, 0.25f, 0), 1);
  EXPECT_EQ(scene_->collide_sphere(3, 0, 0.1f, 0.25f, 0.25f, 0), 0);
  EXPECT_NEAR(scene_->ray_distance(3, 0, 9.75f, 0.25f, 2, 0, 0, -1), 2.0f, 1e-5);
  const Vector3 x{0.1f, 0, 0}, y{0, 0.1f, 0}, z{0, 0, 0.1f};
  EXPECT_EQ(scene_->collide_volume(3, 0, {9.75f, 0.25f, 0}, x, y, z), 1);
  EXPECT_EQ(scene_->collide_volume(3, 0, {10.25f, 0.25f, 0}, x, y, z), 0);
  EXPECT_EQ(scene_->collide_cone(3, 0, 9.75f, 0.25f, 3, 0, 0, -1, 5), 1.0f);
  EXPECT_EQ(scene_->collide_cone(3, 0, 9.75f, 0.25f, 3, 0, 0, 1, 5), 0.0f);
  // The renderer's modelview matrix is left as it was.
  std::vector<float> after(16);
  glGetFloatv(GL_MODELVIEW_MATRIX, after.data());
  EXPECT_EQ(after, before);
  EXPECT_EQ(scene_->collide_sphere(4096, 0, 1, 0, 0, 0), 0);
  EXPECT_EQ(scene_->collide_volume(-5, 0, {0, 0, 0}, x, y, z), 0);
  EXPECT_EQ(scene_->collide_cone(1 << 20, 0, 0, 0, 0, 0, 0, 1, 5), 0.0f);
}

}  // namespace
