// Text put together printf's way: what it holds after each kind of piece,
// in its own room and past it.
#include "system/formatted_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  const char* name;
  int pieces;       // how many times the piece is added
  int pieceLength;  // each piece: that many 'x', then its index
};

class FormattedTextTest : public ::testing::TestWithParam<Case> {};

TEST_P(FormattedTextTest, HoldsEveryPieceInOrder) {
  const Case& c = GetParam();
  FormattedText text;
  std::string expected;
  const std::string run(static_cast<std::size_t>(c.pieceLength), 'x');
  for (int i = 0; i < c.pieces; ++i) {
    text.add("%s%d;", run.c_str(), i);
    expected += run + std::to_string(i) + ";";
  }
  EXPECT_FALSE(text.failed());
  EXPECT_EQ(text.length(), expected.size());
  EXPECT_EQ(std::string(text.text()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, FormattedTextTest,
    ::testing::Values(Case{"nothing", 0, 0}, Case{"oneShort", 1, 10},
                      Case{"fillingItsRoomToTheLastByte", 1, 253},
                      Case{"oneByteOverItsRoom", 1, 254},
                      Case{"onePieceFarPastItsRoom", 1, 100000},
                      Case{"manyPiecesGrowingIt", 3000, 7}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(FormattedText, AnEmptyPieceAddsNothing) {
  FormattedText text;
  text.add("%s", "");
  EXPECT_EQ(text.length(), 0u);
  EXPECT_STREQ(text.text(), "");
}

TEST(FormattedText, ReservedRoomIsCountedInWhenFilled) {
  FormattedText text;
  text.add("ab");
  char* room = text.reserve(1000);
  ASSERT_NE(room, nullptr);
  for (int i = 0; i < 1000; ++i) room[i] = 'y';
  text.grow(1000);
  text.add("c");
  EXPECT_EQ(std::string(text.text()), "ab" + std::string(1000, 'y') + "c");
}

}  // namespace
