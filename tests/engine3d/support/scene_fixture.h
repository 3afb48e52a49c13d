// Scene suites: the renderer started on the simulated console's draw buffer,
// a graphics object whose viewport the scene reads, an object store on it,
// and meshes made by hand from render vertices.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "engine3d/mesh.h"
#include "engine3d/object_store.h"
#include "engine3d/scene_math.h"
#include "media/graphics.h"

class SceneRendererTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

class SceneTest : public SceneRendererTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::unique_ptr<OpenGLRainbows> graphics_;
  std::unique_ptr<Rainbows3D> scene_;
};

// The operations that `action` submitted to the renderer, one printed line
// each (name and cells, for example `glBegin "2"`).
std::vector<std::string> submitted_ops(const std::function<void()>& action);
// Lines of ops that start with `prefix`.
int count_ops(const std::vector<std::string>& ops, const std::string& prefix);

// Appends a frame holding the triangles (three corners each) with the given
// bounding sphere.
void add_triangle_frame(MeshObject& mesh, std::initializer_list<Vector3> corners, Vector3 centre, float radius);
