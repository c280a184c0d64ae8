#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>

#include "editor/key_codes.h"
#include "fuzz/fuzz_check.h"
#include "platform/keyboard.h"

namespace merlan::fuzzing {

// Keys made from fuzz input, one keystroke per byte: bytes 0 to 15 are the keys that move,
// close and open things, the others are typed as they are. Byte 15 passes the next byte on
// as a scan code, to reach the extended keys nothing listens for. When the input is used
// up, `closing` gives each further key, until `mostClosingKeys` of them have not ended the
// run: then it throws ScriptExhausted, which the target reports as a hang.
class FuzzKeys : public KeySource {
 public:
  static constexpr int kMostClosingKeys = 16;

  FuzzKeys(std::span<const std::uint8_t> input, std::function<std::uint8_t()> closing)
      : closing_(std::move(closing)) {
    using namespace key_code;
    static constexpr std::uint8_t kScans[] = {kScanUp,     kScanDown, kScanLeft,
                                              kScanRight,  kScanHome, kScanEnd,
                                              kScanDelete, kScanF1,   kScanF2};
    for (std::size_t at = 0; at < input.size(); ++at) {
      const std::uint8_t byte = input[at];
      if (byte == 0) {
        keys_.push_back(kEscape);
      } else if (byte == 1) {
        keys_.push_back(kEnter);
      } else if (byte == 2) {
        keys_.push_back(kTab);
      } else if (byte == 3) {
        keys_.push_back(kBackspace);
      } else if (byte == 4) {
        keys_.push_back(kExtended);
        keys_.push_back(kScanDown);
        keys_.push_back(kExtended);
        keys_.push_back(kScanDown);
      } else if (byte == 5) {
        keys_.push_back(0x01);  // Ctrl+A, which nothing takes
      } else if (byte < 15) {
        keys_.push_back(kExtended);
        keys_.push_back(kScans[byte - 6]);
      } else if (byte == 15) {
        keys_.push_back(kExtended);
        keys_.push_back(at + 1 < input.size() ? input[++at] : kScanDown);
      } else {
        keys_.push_back(byte);
      }
    }
  }

  PcKey ReadPcKey() override {
    return PcKeyOfTwoByteForm([this] {
      if (!keys_.empty()) {
        const std::uint8_t key = keys_.front();
        keys_.pop_front();
        return key;
      }
      if (++closingKeys_ > kMostClosingKeys) throw ScriptExhausted();
      return closing_();
    });
  }

 private:
  std::deque<std::uint8_t> keys_;
  std::function<std::uint8_t()> closing_;
  int closingKeys_ = 0;
};

}  // namespace merlan::fuzzing
