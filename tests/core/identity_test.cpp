/*
 * Pins the application identifier, so that any edit to it fails here.
 */
#include "core/identity.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(Identity, IdentifierIsReverseDnsOf23Characters) {
  EXPECT_EQ(kAppIdentifier.size(), 23u);
  EXPECT_EQ(kAppIdentifier, "com.tavrinstudio.tavrin");
}

}  // namespace
}  // namespace tavrin
