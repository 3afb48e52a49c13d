// Scene suites: the renderer started on the simulated console's draw buffer,
// and meshes made by hand from render vertices.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

#include "engine3d/mesh.h"
#include "engine3d/scene_math.h"

class SceneRendererTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// Appends a frame holding the triangles (three corners each) with the given
// bounding sphere.
void add_triangle_frame(MeshObject& mesh, std::initializer_list<Vector3> corners, Vector3 centre, float radius);
