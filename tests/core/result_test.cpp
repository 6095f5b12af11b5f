#include "core/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tavrin {
namespace {

Result<std::vector<std::string>> words(bool ok) {
  if (!ok) return Err_("no words");
  return std::vector<std::string>{"one", "two"};
}

// TRY over a named Result: the caller's copy is still whole afterwards, value or error.
Result<std::size_t> count_named(const Result<std::vector<std::string>>& in, Result<std::vector<std::string>>& named) {
  named = in;
  auto got = TRY(named);
  return got.size();
}

TEST(Try, NamedArgumentIsLeftAsItWas) {
  Result<std::vector<std::string>> named = Err_("unset");
  auto counted = count_named(words(true), named);
  ASSERT_TRUE(counted.ok());
  EXPECT_EQ(counted.value(), 2u);
  ASSERT_TRUE(named.ok());
  EXPECT_EQ(named.value(), (std::vector<std::string>{"one", "two"}));

  auto failed = count_named(words(false), named);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "no words");
  ASSERT_FALSE(named.ok());
  EXPECT_EQ(named.error(), "no words");
}

Result<std::unique_ptr<int>> boxed(int v) { return std::make_unique<int>(v); }

// A temporary or a moved-from name is moved, so a move-only value passes through.
Result<int> unbox(Result<std::unique_ptr<int>> r) {
  std::unique_ptr<int> from_call = TRY(boxed(40));
  std::unique_ptr<int> from_name = TRY(std::move(r));
  return *from_call + *from_name;
}

TEST(Try, TemporariesAndMovedNamesAreMoved) {
  EXPECT_EQ(unbox(boxed(2)).value(), 42);
  EXPECT_EQ(unbox(Err_("gone")).error(), "gone");
}

Status check(bool ok) {
  if (!ok) return Err_("refused");
  return {};
}

Status both(bool first, bool second, int& reached) {
  TRY(check(first));
  ++reached;
  TRY(check(second));
  ++reached;
  return {};
}

TEST(Try, ReturnsTheFirstErrorAndStops) {
  int reached = 0;
  EXPECT_TRUE(both(true, true, reached).ok());
  EXPECT_EQ(reached, 2);
  reached = 0;
  EXPECT_EQ(both(true, false, reached).error(), "refused");
  EXPECT_EQ(reached, 1);
  reached = 0;
  EXPECT_EQ(both(false, true, reached).error(), "refused");
  EXPECT_EQ(reached, 0);
}

}  // namespace
}  // namespace tavrin
