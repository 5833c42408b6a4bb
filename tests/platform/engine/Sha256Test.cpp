// SHA-256 digests.
#include <gtest/gtest.h>

#include "platform/engine/Sha256.h"

namespace {

// Digests are compared as 64 upper-case hex digits; empty input is a valid message with its own
// digest.
TEST(Sha256Test, KnownDigests) {
  EXPECT_EQ(engine::Sha256HexUpper(""), "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855");
  EXPECT_EQ(engine::Sha256HexUpper("abc"), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
}

}  // namespace
