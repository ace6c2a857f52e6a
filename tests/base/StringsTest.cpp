/*
 * Pins down how the string and list containers grow and which text the string operations and
 * helpers produce. Capacities are compared as exact numbers, so a changed growth rule fails here
 * even when the contents stay right. The text helpers are mostly run over tables whose rows hold
 * input and expected result, with a label or the input printed on failure. The tests share no
 * state and can run in any order.
 */
#include <gtest/gtest.h>

#include <new>

#include "base/OwnedList.h"
#include "base/Strings.h"
#include "base/Text.h"

namespace {

// For ASCII literals; text with units above 0x7F is built from WTEXT instead.
WideString W(const char* ascii) { return WidenAscii(ascii); }

TEST(WideStringTest, EmptyHasCapacityThreeAndAssignmentAllocatesExactly) {
  WideString s;
  EXPECT_EQ(s.Capacity(), 3u);
  EXPECT_EQ(s.Length(), 0u);
  EXPECT_EQ(s.Ptr()[0], 0);
  s = W("abc");
  EXPECT_EQ(s.Capacity(), 3u);
  // Ten units do not fit in three, and assignment takes exactly ten, where appending would round
  // up to 15 or more.
  s = W("abcdefghij");
  EXPECT_EQ(s.Capacity(), 10u);
  WideString copy(s);
  EXPECT_EQ(copy.Capacity(), 10u);
  EXPECT_TRUE(copy == s);
}

TEST(WideStringTest, AppendOneFollowsTheGrowthSequence) {
  // An empty string holds 3 units; appending one unit to a full string of
  // length n grows it to (n + n/2) | 15.
  struct Growth { uint32_t atLength; uint32_t capacity; };
  // From length 15: 15 + 7 = 22, and 22 | 15 = 31. From 47: 47 + 23 = 70, and 70 | 15 = 79.
  const Growth expected[] = {{3, 15}, {15, 31}, {31, 47}, {47, 79}, {79, 127}, {127, 191}, {191, 287}};
  WideString s;
  EXPECT_EQ(s.Capacity(), 3u);
  size_t step = 0;
  uint32_t last = s.Capacity();
  for (uint32_t i = 0; i < 200; ++i) {
    s += WChar('x');
    if (s.Capacity() == last) continue;
    // Stops before the table is read past its end.
    ASSERT_LT(step, sizeof(expected) / sizeof(expected[0])) << "grew once more, at length " << i;
    // Each pass appends one unit, so i is the length before this append, when the string was full.
    EXPECT_EQ(i, expected[step].atLength) << "growth " << step;
    EXPECT_EQ(s.Capacity(), expected[step].capacity) << "growth " << step;
    last = s.Capacity();
    ++step;
  }
  // Too few growths would pass the loop unnoticed.
  EXPECT_EQ(step, sizeof(expected) / sizeof(expected[0]));
  EXPECT_EQ(s.Length(), 200u);
}

TEST(WideStringTest, AppendManyGrowsByHalfOfTheNewLength) {
  WideString s = W("abcd");  // capacity 4, full
  // The 7 is half of the new length, 14. Half of the old length would give (4 + 2) | 15 = 15,
  // which also has room, so 31 tells the two rules apart.
  s += W("0123456789");      // n = 10 > free 0: (4 + 10 + 7) | 15 = 31
  EXPECT_EQ(s.Capacity(), 31u);
  EXPECT_TRUE(s == W("abcd0123456789"));
  s += W("xy");  // fits
  EXPECT_EQ(s.Capacity(), 31u);
}

TEST(WideStringTest, OversizeRequestFailsLikeAnAllocationFailure) {
  WideString s;
  EXPECT_THROW(s.GetBuffer(0x40000000), std::bad_alloc);
  // The refused request must leave the string usable.
  EXPECT_NO_THROW(s.GetBuffer(16));
  ByteString b;
  EXPECT_THROW(b.GetBuffer(0x40000000), std::bad_alloc);
}

TEST(WideStringTest, InsertDeleteFindAndSelfAppend) {
  WideString s = W("hello");
  // The source is the string's own full buffer, so growing must not lose the old units before they
  // are copied.
  s += s;
  EXPECT_TRUE(s == W("hellohello"));
  s.Insert(5, W(", "));
  EXPECT_TRUE(s == W("hello, hello"));
  // The search starts at index 1 and so passes over the match at 0.
  EXPECT_EQ(s.Find(W("hello"), 1), 7);
  EXPECT_EQ(s.ReverseFind('l'), 10);
  s.Delete(0, 7);
  EXPECT_TRUE(s == W("hello"));
  EXPECT_TRUE(s.Mid(1, 3) == W("ell"));
}

TEST(OwnedListTest, GrowsByAQuarterPlusOneAndClearsLastToFirst) {
  // Static because a local class cannot use its function's automatic variables; the count is
  // therefore set back to 0 below for repeated runs.
  static int order[8];
  static int count;
  struct Item {
    int id;
    explicit Item(int i) : id(i) {}
    ~Item() { order[count++] = id; }
  };
  count = 0;
  {
    OwnedList<Item> list;
    uint32_t capacities[6];
    for (int i = 0; i < 6; ++i) {
      list.Add(new Item(i));
      capacities[i] = list.Capacity();
    }
    // 0 -> 1 -> 2 -> 3 -> 4 -> 6
    EXPECT_EQ(capacities[0], 1u);
    EXPECT_EQ(capacities[1], 2u);
    EXPECT_EQ(capacities[2], 3u);
    EXPECT_EQ(capacities[3], 4u);
    // The step is capacity / 4 + 1: 4 + 1 + 1 = 6, while below 4 the quarter is 0 and the list
    // grows by one.
    EXPECT_EQ(capacities[4], 6u);
    EXPECT_EQ(list[5].id, 5);
  }
  // The list has gone out of scope and deleted its items, so the order is complete.
  ASSERT_EQ(count, 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(order[i], 5 - i);
}

// The expected results of comparing text with ascii; the prefix test ignores case too, as the "NO"
// row shows.
struct CompareCase {
  const char* name;
  const WChar* text;
  const char* ascii;
  bool equalsNoCase;
  bool equals;
  bool startsWith;
};

TEST(TextTest, AsciiComparisons) {
  // The char \xD8 has to count as 0xD8 even where char is signed. 0xF8 and 0xD8 differ by 0x20, as
  // ASCII letter cases do, yet must not be folded together.
  const CompareCase cases[] = {
      {"same", WTEXT("Progress"), "Progress", true, true, true},
      {"case differs", WTEXT("NO"), "no", true, false, true},
      {"prefix only", WTEXT("-yes"), "-y", false, false, true},
      {"shorter", WTEXT("-"), "-y", false, false, false},
      {"unit above 0x7F", WTEXT("n\u00D8"), "n\xD8", true, true, true},
      {"unit above 0x7F differing", WTEXT("n\u00F8"), "n\xD8", false, false, false},
      {"empty", WTEXT(""), "", true, true, true},
  };
  for (const CompareCase& c : cases) {
    WideString text(c.text);
    EXPECT_EQ(EqualsAsciiNoCase(text, c.ascii), c.equalsNoCase) << c.name;
    EXPECT_EQ(EqualsAscii(text, c.ascii), c.equals) << c.name;
    EXPECT_EQ(StartsWithAsciiNoCase(text, c.ascii), c.startsWith) << c.name;
  }
}

TEST(TextTest, EqualsNoCase) {
  EXPECT_TRUE(EqualsNoCase(W("Setup.EXE"), W("setup.exe")));
  EXPECT_FALSE(EqualsNoCase(W("setup.ex"), W("setup.exe")));
  // These are 0x5B and 0x7B, also 0x20 apart.
  EXPECT_FALSE(EqualsNoCase(W("["), W("{")));  // only letters are folded
#ifdef _WIN32
  // Beyond ASCII the system's case mapping decides (CharUpperW).
  EXPECT_TRUE(EqualsNoCase(WideString(WTEXT("\u00E9")), WideString(WTEXT("\u00C9"))));
#endif
}

TEST(TextTest, TrimKeepsCarriageReturn) {
  WideString s(WTEXT(" \t\n-y /q \r\n\t "));
  // Trimming stops at the carriage return, which also shields the space before it.
  TrimRight(s);
  EXPECT_TRUE(s == WideString(WTEXT(" \t\n-y /q \r")));
  TrimLeft(s);
  EXPECT_TRUE(s == WideString(WTEXT("-y /q \r")));
  ByteString b(" x ");
  TrimLeft(b);
  TrimRight(b);
  EXPECT_TRUE(b == ByteString("x"));
}

TEST(TextTest, ReplaceAllResumesAfterTheInsertedText) {
  struct Case { const char* text; const char* find; const char* repl; const char* expected; };
  // Searching the inserted text again would never finish on "aaa", where each replacement contains
  // the pattern. An empty pattern leaves the text as it is.
  const Case cases[] = {
      {"{0} and {0}", "{0}", "X", "X and X"},
      {"a{0}b", "{0}", "{0}{0}", "a{0}{0}b"},
      {"aaa", "a", "aa", "aaaaaa"},
      {"abc", "", "x", "abc"},
      {"abc", "b", "b", "abc"},
      {"%%T\\app.exe", "%%T\\", "C:\\tmp\\", "C:\\tmp\\app.exe"},
  };
  for (const Case& c : cases) {
    WideString s = W(c.text);
    ReplaceAll(s, W(c.find), W(c.repl));
    EXPECT_TRUE(s == W(c.expected)) << c.text;
  }
}

}  // namespace
