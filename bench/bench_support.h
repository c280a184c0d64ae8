/*
 * Supplies the benchmarks with input names drawn from a seeded generator, each one closed by its
 * index.
 */
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace merlan::bench {

// Distinct member-like names of 8 to 30 characters, the same ones on every run.
inline std::vector<std::string> MemberNames(std::size_t count, std::uint32_t seed = 1991) {
  static const char* const kFirst[] = {"Anna", "Bert", "Carla",   "Dmitri", "Eva",  "Finn", "Grace",
                                       "Hans", "Ines", "Jon",     "Kim",    "Lars", "Mona", "Nils",
                                       "Olga", "Per",  "Quentin", "Rosa",   "Sven", "Tove"};
  static const char* const kLast[] = {"Andersson", "Berg",  "Carlsson",  "Dahl",     "Ek",
                                      "Falk",      "Gran",  "Holm",      "Isaksson", "Jansson",
                                      "Karlsson",  "Lund",  "Magnusson", "Nyberg",   "Olsson",
                                      "Persson",   "Qvist", "Ros",       "Svensson", "Torstensson"};
  std::mt19937 random(seed);
  std::vector<std::string> names;
  names.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Twenty first and twenty last names give only 400 pairs, so the index at the end is what
    // keeps a longer list free of duplicates. The modulus is tied to the array lengths by hand:
    // shortening an array without changing its 20 would read past the end.
    names.push_back(std::string(kFirst[random() % 20]) + " " + kLast[random() % 20] + " " +
                    std::to_string(i));
  }
  return names;
}

}  // namespace merlan::bench
