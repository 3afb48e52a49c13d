// What the engine printed on standard output while an action ran.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

template <typename Action>
std::string printed_by(Action action) {
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  action();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}
