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

TEST(ScriptedKeys, YieldsEachKeyWhole) {
  ScriptedKeys keys("a");
  keys.AddExtended(72);  // Up
  keys.AddExtended(13);  // a scan code that is also Enter's code
  keys.Add(13);
  const PcKey expected[] = {{false, 'a'}, {true, 72}, {true, 13}, {false, 13}};
  for (const PcKey& key : expected)
    EXPECT_EQ(keys.ReadPcKey(), key);
  EXPECT_TRUE(keys.Empty());
  // A script that ends inside an extended key has no key left.
  keys.Add(0);
  EXPECT_THROW(keys.ReadPcKey(), ScriptExhausted);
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
