#include "platform/keyboard.h"

#include <gtest/gtest.h>

namespace merlan {
namespace {

TEST(ScriptedKeys, YieldsOrdinaryAndExtendedKeysInTheTwoByteForm) {
  ScriptedKeys keys("ab");
  keys.AddExtended(72);  // Up
  keys.Add(13);
  keys.AddText("\x1b");
  const std::uint8_t expected[] = {'a', 'b', 0, 72, 13, 27};
  for (const std::uint8_t key : expected) {
    ASSERT_FALSE(keys.Empty());
    EXPECT_EQ(keys.ReadKey(), key);
  }
  EXPECT_TRUE(keys.Empty());
}

TEST(ScriptedKeys, RunningDryThrowsInsteadOfBlocking) {
  ScriptedKeys keys;
  EXPECT_THROW(keys.ReadKey(), ScriptExhausted);
  keys.Add('x');
  EXPECT_EQ(keys.ReadKey(), 'x');
  EXPECT_THROW(keys.ReadKey(), ScriptExhausted);
}

}  // namespace
}  // namespace merlan
