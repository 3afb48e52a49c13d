// Scenes drawn alike on the engine's renderer and on Mesa's off-screen
// renderer at 320 x 240. Each scene gives a frame of RGB565 pixels (row 0 at
// the top) or, for selection, a list of numbers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int kImageWidth = 320;
constexpr int kImageHeight = 240;

struct SceneResult {
  std::string name;
  std::vector<uint16_t> frame;  // kImageWidth * kImageHeight pixels, or empty
  std::vector<int64_t> values;  // for scenes that give numbers
};

// Reads the frame just drawn, top row first, as RGB565.
using FrameReader = std::vector<uint16_t> (*)();

// Runs every scene on the current context.
std::vector<SceneResult> run_image_scenes(FrameReader read_frame);

// Results as a byte stream and back: "frame NAME\n" and the raw pixels
// (little-endian), or "values NAME N v1 ... vN\n".
std::string scene_results_to_bytes(const std::vector<SceneResult>& results);
std::vector<SceneResult> scene_results_from_bytes(const std::string& bytes);
