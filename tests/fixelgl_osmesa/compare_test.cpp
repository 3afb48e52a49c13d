// The matrix stacks and transforms of the engine's renderer against Mesa's on
// the same call sequences. Mesa runs in its own program (the reference),
// since both libraries define the same GL functions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "fixelgl/render_target.h"
#include "memory/upper_memory.h"
#include "platform/sim/sim_control.h"
#include "sequences.h"

namespace {

std::string run_reference() {
  std::string text;
  FILE* p = popen(REFERENCE_PROGRAM, "r");
  if (p == nullptr) return text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  EXPECT_EQ(pclose(p), 0) << "the reference program failed";
  return text;
}

std::vector<Snapshot> run_here() {
  sim::reset();
  testing::internal::CaptureStdout();
  UpperInit();
  testing::internal::GetCapturedStdout();
  gl_start_renderer(320, 240, theUpperBase + (0x3381000 - 0x2000000));
  std::vector<Snapshot> s = run_sequences();
  gl_stop_renderer();
  return s;
}

TEST(OsmesaCompareTest, MatrixStacksAgreeWithMesa) {
  const std::vector<Snapshot> mesa = snapshots_from_text(run_reference());
  const std::vector<Snapshot> ours = run_here();
  ASSERT_EQ(mesa.size(), ours.size());
  ASSERT_FALSE(ours.empty());
  for (size_t k = 0; k < ours.size(); ++k) {
    const Snapshot& a = ours[k];
    const Snapshot& b = mesa[k];
    ASSERT_EQ(a.sequence, b.sequence);
    ASSERT_EQ(a.values.size(), b.values.size());
    for (size_t i = 0; i < a.values.size(); ++i) {
      // Mesa works in single precision; ours turns degrees into radians with
      // about 24 significant bits, and floors every product to 2^-32.
      const double bound = 2e-6 * (1.0 + std::fabs(b.values[i]));
      EXPECT_NEAR(a.values[i], b.values[i], bound) << a.sequence << " #" << a.index << " element " << i;
    }
  }
}

}  // namespace
