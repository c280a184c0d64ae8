#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace merlan {

// A length-prefixed text field of at most Capacity characters, as stored in records:
// Capacity + 1 bytes. Bytes behind the last character are kept as they were.
template <std::size_t Capacity>
class ShortText {
  static_assert(Capacity >= 1 && Capacity <= 255);

 public:
  static constexpr std::size_t kCapacity = Capacity;
  static constexpr std::size_t kStoredSize = Capacity + 1;

  ShortText() = default;
  explicit ShortText(std::string_view text) { Assign(text); }

  std::size_t size() const { return std::min<std::size_t>(bytes_[0], Capacity); }
  bool empty() const { return size() == 0; }
  std::string_view view() const {
    return {reinterpret_cast<const char*>(bytes_.data() + 1), size()};
  }
  std::string str() const { return std::string(view()); }

  // Stores the text, cut to the capacity; the bytes behind it are left alone.
  void Assign(std::string_view text) {
    const std::size_t length = std::min(text.size(), Capacity);
    bytes_[0] = static_cast<std::uint8_t>(length);
    std::copy_n(text.begin(), length, bytes_.begin() + 1);
  }

  // The stored form: length byte as read (even above the capacity), then the bytes.
  const std::array<std::uint8_t, kStoredSize>& bytes() const { return bytes_; }
  void Load(std::span<const std::uint8_t, kStoredSize> stored) {
    std::copy(stored.begin(), stored.end(), bytes_.begin());
  }
  void Store(std::span<std::uint8_t, kStoredSize> out) const {
    std::copy(bytes_.begin(), bytes_.end(), out.begin());
  }

  bool operator==(const ShortText&) const = default;

 private:
  std::array<std::uint8_t, kStoredSize> bytes_{};
};

}  // namespace merlan
