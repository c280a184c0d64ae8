#include "common/shared_library.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/scrambler.h"
#include "platform/clock.h"

namespace merlan {
namespace {

const FixedClock kClock({.year = 2026, .month = 12, .day = 22, .hour = 9, .minute = 30});

TEST(CommonSharedLibrary, StartUpReplacesWhatAnEarlierRunLeft) {
  Shared().SignatureText = ScrambleTextWithKey("S/X", 3) + "left over";
  InitSharedLibrary(kClock);
  const SharedState& state = Shared();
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
