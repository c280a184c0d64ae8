/*
 * Draws the converter's banner box and writes three centred lines into it.
 */
#include "converter/converter_banner.h"

#include <string>

#include "common/build_info.h"
#include "common/scrambler.h"
#include "common/screen_toolkit.h"
#include "platform/console.h"

namespace merlan {
namespace {

constexpr int kBoxLeft = 5;
constexpr int kBoxWidth = 70;

void WriteCentred(int row, const std::string& line) {
  // Half the unused width goes to the left: a 50-character line starts at column 5 + (70 - 50) / 2
  // = 15.
  GotoXY(kBoxLeft + (kBoxWidth - static_cast<int>(line.size())) / 2, row);
  WriteText(line);
  WriteLn();
}

}  // namespace

void ShowConverterBanner() {
  const DecodedBuildInfo info = DecodeBuildInfo(BuildInfo());
  // The box comes first, as its blank inside would wipe out the text.
  DrawBox(kBoxLeft, 1, kBoxLeft + kBoxWidth, 5, kLightBlue, kBlue, false, false);
  TextColor(kWhite);
  TextBackground(kBlue);
  WriteCentred(2, "MERLAN - Converts KORA's users to Remote Access - " + info.version);
  WriteCentred(3, "Last Compiled: " + UnscrambleText(info.scrambledDateText));
  WriteCentred(4, UnscrambleText(info.bannerLine));
}

}  // namespace merlan
