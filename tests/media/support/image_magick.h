// Pictures made or composed by ImageMagick's `convert`, independently of the
// engine's own image code.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Runs `convert <args>`; false (with the command in the failure) when it fails.
inline bool run_convert(const std::string& args) {
  const std::string command = "convert " + args + " 2>&1";
  const int status = std::system(command.c_str());
  EXPECT_EQ(status, 0) << command;
  return status == 0;
}

// The 8-bit R, G, B bytes of a raw picture written with "rgb:<file>".
inline std::vector<uint8_t> read_raw_rgb(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
