// The exception family's texts and codes.
#include "compression/zlib_binding.h"
#include "errors/exception.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace setup {
namespace {

// The table pairs codes that have a wording of their own with three that fall back to "I/O error"
// and the number, where -1 must keep its sign.
TEST(ExceptionTest, InOutErrorTextsFollowTheCodeTable) {
  const std::pair<std::int16_t, const char*> rows[] = {
      {2, "File not found"},      {3, "Invalid filename"},
      {4, "Too many open files"}, {5, "File access denied"},
      {15, "Invalid drive"},      {100, "Read beyond end of file"},
      {101, "Disk full"},         {106, "Invalid numeric input"},
      {32, "I/O error 32"}, // a sharing violation has no text of its own
      {131, "I/O error 131"},     {-1, "I/O error -1"},
  };
  for (auto [code, text] : rows) {
    // All rows run through the same assertions, so the trace is what tells which code failed.
    SCOPED_TRACE(code);
    EInOutError error(code);
    EXPECT_EQ(error.Text(), text);
    EXPECT_EQ(error.Code(), code);
    // Each code its own kind in the logs; a negative one, which no system code is, the base.
    EXPECT_EQ(error.Id(), kFailureIoBase + std::max<int>(code, 0));
  }
}

TEST(ExceptionTest, TextsAreCutAt255Characters) {
  std::string longText(300, 'x');
  EXPECT_EQ(Exception(longText).Text(), std::string(255, 'x'));
  // The 255 kept characters fill indexes 0 to 254, so the terminator must stand at 255, or a
  // reader of what() would run on.
  EXPECT_EQ(Exception(longText).what()[255], '\0');
}

TEST(ExceptionTest, ZlibClassesShareTheirBaseOnly) {
  EXPECT_EQ(EZlibDataError().Text(), "zlib: Compressed data is corrupted");
  EXPECT_EQ(EZlibInternalError(-5).Text(), "zlib: Internal error. Code -5");
  EXPECT_EQ(EOutOfMemory().Text(), "Out of memory");
  EXPECT_EQ(EZlibDataError().Id(), kFailureZlibData);
  EXPECT_EQ(EZlibInternalError(-5).Id(), kFailureZlibInternal);
  EXPECT_EQ(EOutOfMemory().Id(), kFailureOutOfMemory);
  EXPECT_THROW(throw EZlibInternalError(2), EZlibError);
  EXPECT_THROW(throw EZlibDataError(), EZlibError);
  try {
    // The inner handler names a sibling class, so the error has to pass it and reach the outer
    // one; the two EXPECT_THROW checks above show only that both classes are caught by their base.
    try {
      throw EZlibInternalError(2);
    } catch (const EZlibDataError&) {
      FAIL() << "a data error handler caught an internal error";
    }
  } catch (const EZlibInternalError& error) {
    EXPECT_EQ(error.Text(), "zlib: Internal error. Code 2");
  }
}

TEST(ExceptionTest, AStandardHandlerSeesTheTextAsWhat) {
  try {
    throw EInOutError(5);
  } catch (const std::exception& error) {
    // Compares the characters; EXPECT_EQ on two char pointers would compare addresses.
    EXPECT_STREQ(error.what(), "File access denied");
  }
}

} // namespace
} // namespace setup
