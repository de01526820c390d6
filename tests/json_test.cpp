// The JSON reader on its own: what it refuses, where, and how a document it
// took is read.
#include <gtest/gtest.h>

#include <string>

#include "json/json_reader.h"

namespace {

using json::Document;
using json::Kind;
using json::Problem;
using json::Value;

// One refused text and what the reader must say of it: `problem` is the kind of fault and `offset`
// the byte it is charged to, counted from zero.
struct Refusal {
  const char* name;
  // A std::string and not a char pointer, because RawNul holds a zero byte; its row gives the
  // length 5 outright, as the plain constructor would stop at that zero.
  std::string text;
  Problem problem;
  std::size_t offset;
};

// Each text RFC 8259 refuses, or a record must not hold, with the byte at
// fault.
TEST(JsonReader, RefusesWhatIsNoDocumentAtItsByte) {
  // Which byte is at fault depends on the problem. A leading zero, a bad escape, a lone surrogate
  // or broken UTF-8 is charged to where the number, escape or sequence starts: "[-01]" gives 1,
  // the minus sign. A number that lacks digits is charged to the byte found in their place, so
  // "[-]" gives 2. A text that ends too soon gives its own length, and a name given twice the
  // opening quote of the second one. In TooDeep, offset 64 is the 65th bracket, the first past the
  // depth allowed.
  const Refusal cases[] = {
      {"Empty", "", Problem::endTooSoon, 0},
      {"OnlySpace", " \n ", Problem::endTooSoon, 3},
      {"LeadingZero", "{\"disk\": 00}", Problem::leadingZero, 9},
      {"NegativeLeadingZero", "[-01]", Problem::leadingZero, 1},
      {"SignWithoutDigits", "[-]", Problem::badNumber, 2},
      {"PointWithoutDigits", "[1.]", Problem::badNumber, 3},
      {"ExponentWithoutDigits", "[1e+]", Problem::badNumber, 4},
      {"PlusSign", "[+1]", Problem::unexpected, 1},
      {"InvalidUtf8", "[\"a\xff\xfe\"]", Problem::notUtf8, 3},
      {"OverlongUtf8", "[\"\xc0\xaf\"]", Problem::notUtf8, 2},
      {"EncodedSurrogate", "[\"\xed\xa0\x80\"]", Problem::notUtf8, 2},
      {"PastU10FFFF", "[\"\xf4\x90\x80\x80\"]", Problem::notUtf8, 2},
      {"CutSequence", "[\"\xe3\x81\"]", Problem::notUtf8, 2},
      {"Utf8OutsideAString", "[\xc3\xa9]", Problem::unexpected, 1},
      {"ByteOrderMark", "\xef\xbb\xbf{}", Problem::unexpected, 0},
      {"LoneHighSurrogate", "[\"\\ud800\"]", Problem::loneSurrogate, 2},
      {"HighThenNoLow", "[\"\\ud800\\u0041\"]", Problem::loneSurrogate, 2},
      {"LoneLowSurrogate", "[\"x\\udc00\"]", Problem::loneSurrogate, 3},
      {"UnknownEscape", "[\"\\x41\"]", Problem::badEscape, 2},
      {"ShortUnicodeEscape", "[\"\\u12g4\"]", Problem::badEscape, 2},
      {"RawTab", "[\"a\tb\"]", Problem::controlInString, 3},
      {"RawNul", std::string("[\"a\0\"]", 5), Problem::controlInString, 3},
      {"UnclosedString", "[\"abc", Problem::endTooSoon, 5},
      {"TrailingBytes", "{} x", Problem::trailingBytes, 3},
      {"TwoValues", "1 2", Problem::trailingBytes, 2},
      {"TrailingComma", "[1,]", Problem::unexpected, 3},
      {"MissingColon", "{\"a\" 1}", Problem::unexpected, 5},
      {"NameNotAString", "{a: 1}", Problem::unexpected, 1},
      {"SingleQuotes", "['a']", Problem::unexpected, 1},
      {"TruncatedWord", "[tru", Problem::endTooSoon, 4},
      {"MisspeltWord", "[nul1]", Problem::unexpected, 4},
      {"Unclosed", "{\"a\": [1, 2", Problem::endTooSoon, 11},
      {"NameTwice", "{\"a\": 1, \"b\": 2, \"a\": 3}", Problem::duplicateName,
       17},
      {"NameTwiceEscaped", "{\"ab\": 1, \"a\\u0062\": 2}",
       Problem::duplicateName, 10},
      {"NameTwiceInANestedObject", "[{\"x\": {}}, {\"y\": 0, \"y\": 0}]",
       Problem::duplicateName, 21},
      {"TooDeep", std::string(65, '[') + std::string(65, ']'), Problem::tooDeep,
       64},
  };
  for (const Refusal& row : cases) {
    Document document;
    json::Error error;
    EXPECT_FALSE(document.parse(row.text.data(), row.text.size(), &error))
        << row.name;
    // Compared by their words, so that a failed row prints the two problems as text and not as
    // bare enum values.
    EXPECT_STREQ(json::describe(error.problem), json::describe(row.problem))
        << row.name;
    EXPECT_EQ(error.offset, row.offset) << row.name;
    // A refused parse must leave no root: a caller that overlooks the result finds no half-read
    // tree.
    EXPECT_FALSE(document.root()) << row.name;
  }
}

TEST(JsonReader, PositionsCountLinesAndColumnsFromOne) {
  const std::string text = "{\n  \"a\": 1,\n  \"b\": 01\n}";
  Document document;
  json::Error error;
  ASSERT_FALSE(document.parse(text.data(), text.size(), &error));
  EXPECT_EQ(error.problem, Problem::leadingZero);
  EXPECT_EQ(error.offset, 19u);
  EXPECT_EQ(error.line, 3u);
  EXPECT_EQ(error.column, 8u);
}

// What RFC 8259 allows is taken, the same names in different objects and
// nesting to the stated depth included.
TEST(JsonReader, TakesEveryDocumentTheGrammarAllows) {
  const std::string cases[] = {
      "0",
      " -0 ",
      "-12.5e+3",
      "1E-2",
      "\"\\u00e9\\ud83d\\ude00\\/\\b\\f\\n\\r\\t\\\"\\\\\"",
      "\"\xe3\x81\x82\xf0\x9f\x98\x80\"",
      "[true, false, null, {}, [], \"\"]",
      "{\"a\": {\"a\": {\"a\": 1}}, \"b\": [{\"a\": 1}, {\"a\": 2}]}",
      "\t\r\n{ \"x\" : [ 1 , 2 ] }\n",
      std::string(64, '[') + std::string(64, ']'),
  };
  for (const std::string& text : cases) {
    Document document;
    json::Error error;
    EXPECT_TRUE(document.parse(text.data(), text.size(), &error))
        << text << ": " << json::describe(error.problem);
    EXPECT_TRUE(document.root()) << text;
  }
}

// A document read in place: members by name, elements in order, numbers
// within a long long, strings decoded.
TEST(JsonReader, ReadsMembersElementsNumbersAndStrings) {
  const std::string text =
      "{\"files\": [{\"name\": \"GA\\u004dE\", \"size\": 16384},"
      " {\"name\": \"x\\u0000y\", \"size\": -9223372036854775808}],"
      " \"big\": 9223372036854775808, \"fraction\": 1.5, \"exp\": 1e3,"
      " \"ok\": true, \"none\": null, \"text\": \"\\ud83d\\ude00\"}";
  Document document;
  json::Error error;
  ASSERT_TRUE(document.parse(text.data(), text.size(), &error));
  const Value root = document.root();
  EXPECT_EQ(document.kind(root), Kind::object);
  const Value files = document.member(root, "files");
  ASSERT_EQ(document.kind(files), Kind::array);
  const Value first = document.first(files);
  const Value second = document.next(first);
  EXPECT_FALSE(document.next(second));
  EXPECT_TRUE(document.stringIs(document.member(first, "name"), "GAME"));
  char name[8];
  EXPECT_TRUE(
      document.copyString(document.member(first, "name"), name, sizeof name));
  EXPECT_STREQ(name, "GAME");
  // GAME needs five bytes with its terminator. With room for four the copy fails; it does not hand
  // back a shortened name.
  EXPECT_FALSE(document.copyString(document.member(first, "name"), name, 4));
  // A NUL of the string's own would cut a path short: refused.
  EXPECT_FALSE(
      document.copyString(document.member(second, "name"), name, sizeof name));
  long long number = 0;
  EXPECT_TRUE(document.integer(document.member(first, "size"), &number));
  EXPECT_EQ(number, 16384);
  EXPECT_TRUE(document.integer(document.member(second, "size"), &number));
  // Written as a subtraction because 9223372036854775808 does not fit a long long, and the minus
  // would be applied only after the literal was read.
  EXPECT_EQ(number, -9223372036854775807LL - 1);
  // 1e3 is refused although its value is whole: a number with an exponent or a fraction does not
  // count as an integer here.
  for (const char* notInteger : {"big", "fraction", "exp", "ok", "none"})
    EXPECT_FALSE(document.integer(document.member(root, notInteger), &number))
        << notInteger;
  bool truth = false;
  EXPECT_TRUE(document.boolean(document.member(root, "ok"), &truth));
  EXPECT_TRUE(truth);
  EXPECT_EQ(document.kind(document.member(root, "none")), Kind::null);
  EXPECT_TRUE(
      document.stringIs(document.member(root, "text"), "\xf0\x9f\x98\x80"));
  EXPECT_FALSE(document.member(root, "absent"));
  // `files` is an array, and asking it for a member gives an empty Value, as an absent name does.
  EXPECT_FALSE(document.member(files, "name"));
  // The names of an object in order, each with its value.
  const char* const names[] = {"files", "big",  "fraction", "exp",
                               "ok",    "none", "text"};
  // On an object, first and next step over the names, and valueOf leads from a name to its value.
  // On an array, as with `files` above, they give the elements themselves.
  Value item = document.first(root);
  for (const char* wanted : names) {
    ASSERT_TRUE(item) << wanted;
    EXPECT_TRUE(document.stringIs(item, wanted)) << wanted;
    EXPECT_TRUE(document.valueOf(item)) << wanted;
    item = document.next(item);
  }
  EXPECT_FALSE(item);
}

}  // namespace
