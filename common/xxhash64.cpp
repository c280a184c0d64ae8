/*
 * Hashes the bytes in one forward pass: 32-byte stripes through four lanes, the lanes folded into
 * one value, then the leftover bytes and a final mix. The pointer moves on from step to step, so
 * their order is part of the result, as is the unsigned wrap-around modulo 2^64.
 */
#include "common/xxhash64.h"

#include <bit>
#include <cstddef>

#include "common/little_endian.h"

namespace merlan {
namespace {

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87u;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Fu;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9u;
constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63u;
constexpr std::uint64_t kPrime5 = 0x27D4EB2F165667C5u;

std::uint64_t Round(std::uint64_t accumulator, std::uint64_t lane) {
  accumulator += lane * kPrime2;
  return std::rotl(accumulator, 31) * kPrime1;
}

std::uint64_t Merge(std::uint64_t accumulator, std::uint64_t lane) {
  accumulator ^= Round(0, lane);
  return accumulator * kPrime1 + kPrime4;
}

}  // namespace

std::uint64_t XxHash64(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* at = bytes.data();
  const std::uint8_t* const end = at + bytes.size();
  std::uint64_t hash = 0;
  if (bytes.size() >= 32) {
    // The starting lanes for seed 0; the last wraps below zero on purpose.
    std::uint64_t lanes[4] = {kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1};
    for (; end - at >= 32; at += 32) {
      for (std::size_t lane = 0; lane < 4; ++lane)
        lanes[lane] = Round(lanes[lane], LoadU64(at + 8 * lane));
    }
    hash = std::rotl(lanes[0], 1) + std::rotl(lanes[1], 7) + std::rotl(lanes[2], 12) +
           std::rotl(lanes[3], 18);
    for (const std::uint64_t lane : lanes)
      hash = Merge(hash, lane);
  } else {
    hash = kPrime5;
  }
  // The whole length, not what is left. Of 45 bytes, one stripe takes 32, and the steps below take
  // 8, 4 and 1.
  hash += bytes.size();
  for (; end - at >= 8; at += 8)
    hash = std::rotl(hash ^ Round(0, LoadU64(at)), 27) * kPrime1 + kPrime4;
  // At most 7 bytes remain, so one test is enough.
  if (end - at >= 4) {
    hash = std::rotl(hash ^ LoadU32(at) * kPrime1, 23) * kPrime2 + kPrime3;
    at += 4;
  }
  for (; at < end; ++at)
    hash = std::rotl(hash ^ *at * kPrime5, 11) * kPrime1;
  // Each shift folds high bits into low ones, which multiplying alone cannot do.
  hash ^= hash >> 33;
  hash *= kPrime2;
  hash ^= hash >> 29;
  hash *= kPrime3;
  hash ^= hash >> 32;
  return hash;
}

}  // namespace merlan
