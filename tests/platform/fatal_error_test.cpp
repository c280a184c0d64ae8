/*
 * Checks the report line made from a FatalError's code and message, both for one built directly
 * and for one that ThrowFileError makes from an errno value. The expected number 5 and its text
 * are those of EIO on Linux.
 */
#include "platform/fatal_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace merlan {
namespace {

TEST(FatalError, ReportNamesTheCodeAndWhatFailed) {
  const FatalError error(kErrorReadPastEnd, "read past the end of USERS.KRA");
  EXPECT_EQ(error.code(), 100);
  EXPECT_EQ(error.Report(), "Runtime error 100: read past the end of USERS.KRA");
}

TEST(FatalError, FileErrorCarriesTheOsErrorNumberAndItsText) {
  try {
    ThrowFileError(EIO, "cannot write", "/x/USERS.BBS");
    FAIL() << "no exception";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.code(), EIO);
    EXPECT_EQ(error.Report(), "Runtime error 5: cannot write /x/USERS.BBS: Input/output error");
  }
}

}  // namespace
}  // namespace merlan
