#include "common/shared_library.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/scrambler.h"
#include "platform/clock.h"

namespace merlan {
namespace {

const FixedClock kClock({.year = 2026, .month = 12, .day = 22, .hour = 9, .minute = 30});

TEST(CommonSharedLibrary, StartUpSetsTheState) {
  // Leftovers of an earlier run must not survive the start-up.
  Shared().AllowedKeys.set(5);
  Shared().AllowedKeys.reset(200);
  Shared().HotKeys.set(59);
  Shared().DayFirst = false;

  InitSharedLibrary(kClock);
  const SharedState& state = Shared();
  for (int character = 0; character < 256; ++character) {
    EXPECT_EQ(state.AllowedKeys.test(character), character >= 32) << "character " << character;
  }
  EXPECT_TRUE(state.HotKeys.none());
  EXPECT_TRUE(state.DayFirst);
  EXPECT_EQ(state.SignatureText.size(), 4u);
  EXPECT_EQ(UnscrambleText(state.SignatureText), "S/W");
}

TEST(CommonSharedLibrary, SignatureAlwaysUnscramblesToTheKindTag) {
  std::set<std::string> forms;
  for (int run = 0; run < 30; ++run) {
    InitSharedLibrary(kClock);
    ASSERT_EQ(UnscrambleText(Shared().SignatureText), "S/W");
    forms.insert(Shared().SignatureText);
  }
  // The seed is not the clock's fields alone, so runs within one minute differ too.
  EXPECT_GT(forms.size(), 1u);
}

}  // namespace
}  // namespace merlan
