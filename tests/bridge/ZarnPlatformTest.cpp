/*
 * Checks by address that current() gives the Default() object while none is installed.
 */
#include <gtest/gtest.h>

#include "platform/ZarnPlatform.h"

namespace zarn {
namespace {

TEST(ZarnPlatformTest, CurrentIsTheDefaultUntilOneIsInstalled) {
  EXPECT_EQ(&ZarnPlatform::current(), &ZarnPlatform::Default());
}

}  // namespace
}  // namespace zarn
