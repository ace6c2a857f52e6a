/*
 * Runs literal configuration texts through ParseConfigText and compares the resulting key and
 * value pairs with tables, then checks key lookup on parsed lists. Table rows pass through Parse,
 * which turns the parser's list into standard strings so that whole results compare in one step.
 * Accepted texts are checked pair by pair in text order; rejected ones only for the failure and
 * the number of pairs read before it.
 */
#include "driver/ConfigText.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

typedef std::vector<std::pair<std::u16string, std::u16string>> Pairs;

std::u16string Units(const WideString& s) { return std::u16string(s.Ptr(), s.Length()); }

bool Parse(const std::string& text, Pairs& out) {
  // The size is passed explicitly so that zero bytes inside a row reach the parser.
  ByteString bytes(text.data(), static_cast<uint32_t>(text.size()));
  OwnedList<ConfigPair> pairs;
  bool ok = ParseConfigText(bytes, pairs);
  out.clear();
  // Pairs are copied even when parsing failed; RejectedTexts relies on this to count what was read
  // before the fault.
  for (uint32_t i = 0; i < pairs.Size(); ++i) out.emplace_back(Units(pairs[i].key), Units(pairs[i].value));
  return ok;
}

struct AcceptCase {
  const char* name;
  std::string text;
  Pairs expected;
};

TEST(ConfigTextTest, AcceptedTexts) {
  // A semicolon starts a comment only where no key or value is being read: "Title ;note" gives the
  // key Title, while "Title;note" is one key. The row with zero bytes states its length, 7,
  // because a string built from the bare literal would end at its first zero.
  const AcceptCase cases[] = {
      {"empty", "", {}},
      {"only blanks and comments", " \t\r\n;comment\n; last comment without line feed", {}},
      {"zero bytes count as blanks", std::string("\0A=\"1\"\0", 7), {{u"A", u"1"}}},
      {"plain pair", "Title=\"Setup\"", {{u"Title", u"Setup"}}},
      {"blanks around equals and before quote", "Title \t= \r\n \"x\"", {{u"Title", u"x"}}},
      {"two pairs without a blank", "A=\"1\"B=\"2\"", {{u"A", u"1"}, {u"B", u"2"}}},
      {"value spans lines", "A=\"one\r\ntwo\"", {{u"A", u"one\r\ntwo"}}},
      {"escapes", "A=\"q\\\" b\\\\ n\\n t\\t\"", {{u"A", u"q\" b\\ n\n t\t"}}},
      {"unknown escape keeps backslash", "A=\"C:\\q\\Program\"", {{u"A", u"C:\\q\\Program"}}},
      {"semicolon inside value", "A=\"x;y\"", {{u"A", u"x;y"}}},
      {"comment between key and equals", "Title ;note\n=\"T\"", {{u"Title", u"T"}}},
      {"semicolon glued to key belongs to it", "Title;note\n=\"T\"", {{u"Title;note", u"T"}}},
      {"comment between equals and quote", "A= ;c\n\"v\"", {{u"A", u"v"}}},
      {"empty value", "Directory=\"\"", {{u"Directory", u""}}},
      {"repeated key kept twice", "A=\"1\" A=\"2\"", {{u"A", u"1"}, {u"A", u"2"}}},
      {"byte-order mark joins the first key", "\xEF\xBB\xBFTitle=\"T\"", {{u"\uFEFFTitle", u"T"}}},
      {"UTF-8 in key and value", "K\xC3\xA9=\"\xF0\x9F\x98\x80\"", {{u"K\u00E9", u"\xD83D\xDE00"}}},
      {"quote inside key", "\"A\"=\"1\"", {{u"\"A\"", u"1"}}},
  };
  for (const AcceptCase& c : cases) {
    Pairs got;
    EXPECT_TRUE(Parse(c.text, got)) << c.name;
    EXPECT_EQ(c.expected, got) << c.name;
  }
}

TEST(ConfigTextTest, RejectedTexts) {
  struct RejectCase {
    const char* name;
    std::string text;
    size_t pairsBefore;
  };
  // In the third row the backslash escapes the last quote, so the value is never closed. The last
  // row shows that a fault does not undo earlier work: A="1" stays in the list and B=2 makes the
  // call fail.
  const RejectCase cases[] = {
      {"missing closing quote", "A=\"open", 0},
      {"backslash at the very end", "A=\"open\\", 0},
      {"escaped closing quote only", "A=\"x\\\"", 0},
      {"missing equals", "A \"1\"", 0},
      {"unquoted value", "A=1", 0},
      {"equals where a key starts", "=\"1\"", 0},
      {"key at end of text", "A", 0},
      {"end after equals", "A = ", 0},
      {"end after key and comment", "A ;c\n", 0},
      {"lone continuation byte in key", "\x80=\"1\"", 0},
      {"byte FE in value", "A=\"\xFE\"", 0},
      {"truncated sequence in value", "A=\"\xE2\x82\"", 0},
      {"fault after a good pair", "A=\"1\" B=2", 1},
  };
  for (const RejectCase& c : cases) {
    Pairs got;
    EXPECT_FALSE(Parse(c.text, got)) << c.name;
    EXPECT_EQ(c.pairsBefore, got.size()) << c.name;
  }
}

TEST(ConfigTextTest, LookupMatchesExactKeyAndFirstPair) {
  const std::string text =
      "title=\"lower\"\nTitle=\"first\"\nTitle=\"second\"\nDirectory=\"\"\n";
  OwnedList<ConfigPair> pairs;
  ASSERT_TRUE(ParseConfigText(ByteString(text.data(), static_cast<uint32_t>(text.size())), pairs));

  // The lower-case title has index 0 and does not match, so the first Title is at 1 and hides the
  // second at 2.
  EXPECT_EQ(1, FindConfigPair(pairs, "Title"));
  EXPECT_EQ(u"first", Units(LookupConfigValue(pairs, "Title")));
  EXPECT_EQ(0, FindConfigPair(pairs, "title"));
  EXPECT_EQ(-1, FindConfigPair(pairs, "TITLE"));
  EXPECT_EQ(-1, FindConfigPair(pairs, "Titl"));
  // An empty value and an absent key read the same; only the index tells them apart.
  EXPECT_EQ(3, FindConfigPair(pairs, "Directory"));
  EXPECT_TRUE(LookupConfigValue(pairs, "Directory").IsEmpty());
  EXPECT_EQ(-1, FindConfigPair(pairs, "RunProgram"));
  EXPECT_TRUE(LookupConfigValue(pairs, "RunProgram").IsEmpty());
}

TEST(ConfigTextTest, ParsingClearsPreviousPairs) {
  OwnedList<ConfigPair> pairs;
  ASSERT_TRUE(ParseConfigText(ByteString("A=\"1\""), pairs));
  ASSERT_TRUE(ParseConfigText(ByteString("B=\"2\""), pairs));
  // Had the second call appended, the size would be 2 and A would still be found.
  ASSERT_EQ(1u, pairs.Size());
  EXPECT_EQ(-1, FindConfigPair(pairs, "A"));
}

}  // namespace
