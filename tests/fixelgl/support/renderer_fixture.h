// A renderer started on the simulated console's draw buffer, as the screen
// starts it, for the renderer's suites.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "fixelgl/context.h"

class RendererTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 320;
  static constexpr int kHeight = 240;

  void SetUp() override;
  void TearDown() override;

  // The physical frame buffer the renderer draws into (0x3381000).
  uint16_t* back_buffer() const { return back_buffer_; }
  GLContext* context() const { return theGLContext; }
  const FixedMatrix4& top(int stack) const { return *theGLContext->matrix_stack_ptr[stack]; }

  // Upper-memory blocks in use (the first words of the allocated runs added up).
  static uint32_t blocks_in_use();

 private:
  uint16_t* back_buffer_ = nullptr;
};

// What f wrote to standard error.
template <typename F>
std::string stderr_of(F f) {
  testing::internal::CaptureStderr();
  f();
  std::fflush(stderr);
  return testing::internal::GetCapturedStderr();
}

template <typename F>
std::string stdout_of(F f) {
  testing::internal::CaptureStdout();
  f();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

inline double to_d(sll v) { return sll_to_double(v); }
