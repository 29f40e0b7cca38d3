/*
 * Checks the lookup that turns a function number into one of the parser's entry points. The
 * pointer comes back under a generic type and has to be cast to the function's own type before a
 * call, as the version test does. An unknown number is no error: it yields null with ST_OK.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <set>

#include "aacparser.h"
#include "parser/api.h"

namespace {

// Both table tests rest on this list: a number newly served between -5 and 1100 fails the second
// test until it is added here.
constexpr int32_t kNumbers[] = {0,  1,  2,  10, 11, 12,  20,  21,  23,  25, 30,
                                31, 36, 60, 61, 62, 100, 101, 105, 115, 120};

TEST(EntryTest, EveryNumberOfTheTableGivesADistinctFunction) {
  std::set<KivParserFunction> seen;
  for (int32_t n : kNumbers) {
    KivParserFunction f = nullptr;
    ASSERT_EQ(KivParserQueryInterface(n, &f), ST_OK) << n;
    ASSERT_NE(f, nullptr) << n;
    seen.insert(f);
  }
  // The set drops duplicates, so two numbers sharing a function would make it smaller.
  EXPECT_EQ(seen.size(), std::size(kNumbers));

  KivParserFunction f = nullptr;
  ASSERT_EQ(KivParserQueryInterface(AAC_FN_SEEK, &f), ST_OK);
  EXPECT_EQ(f, reinterpret_cast<KivParserFunction>(&AACSeek));
  ASSERT_EQ(KivParserQueryInterface(AAC_FN_CREATE_PARSER, &f), ST_OK);
  EXPECT_EQ(f, reinterpret_cast<KivParserFunction>(&AACCreateParser));
}

TEST(EntryTest, EveryOtherNumberGivesNullWithOk) {
  const std::set<int32_t> table(std::begin(kNumbers), std::end(kNumbers));
  for (int32_t n = -5; n <= 1100; ++n) {
    if (table.count(n) != 0) continue;
    // Starts out non-null, so that a null afterwards proves the call wrote it.
    KivParserFunction f = reinterpret_cast<KivParserFunction>(&AACSeek);
    ASSERT_EQ(KivParserQueryInterface(n, &f), ST_OK) << n;
    EXPECT_EQ(f, nullptr) << n;
  }
  for (int32_t n : {INT32_MIN, INT32_MAX}) {
    KivParserFunction f = reinterpret_cast<KivParserFunction>(&AACSeek);
    ASSERT_EQ(KivParserQueryInterface(n, &f), ST_OK);
    EXPECT_EQ(f, nullptr);
  }
}

TEST(EntryTest, NullOutIsRefused) {
  EXPECT_EQ(KivParserQueryInterface(0, nullptr), ST_BAD_PARAMETER);
  EXPECT_EQ(KivParserQueryInterface(999, nullptr), ST_BAD_PARAMETER);
}

TEST(EntryTest, VersionStringNamesTheReleaseAndTheBuild) {
  KivParserFunction f = nullptr;
  ASSERT_EQ(KivParserQueryInterface(AAC_FN_VERSION_INFO, &f), ST_OK);
  const char* version = reinterpret_cast<AACVersionInfoFn>(f)();
  ASSERT_NE(version, nullptr);
  EXPECT_STREQ(version, AACVersionInfo());
  // The day may begin with a space, as __DATE__ pads days below 10.
  EXPECT_TRUE(std::regex_match(
      version, std::regex("TEV_ORA-VOXTIER_AACPARSER_03\\.01\\.10_LINUX  build on "
                          "[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}")))
      << version;
}

}  // namespace
