#pragma once

#include <cstdint>

namespace merlan {

// How a field editor was left; the form acts on it.
enum class EditResult : std::uint8_t {
  ResultEscape = 1,
  ResultUp = 2,
  ResultDown = 3,  // Down arrow or Tab
  ResultHotKey = 4,
  ResultEnter = 5,
};

}  // namespace merlan
