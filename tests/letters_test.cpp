// Which letter answers which button, on every box.
#include "box/letters.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <string>
#include <vector>

#include "locales.h"

namespace quivo::box {
namespace {

// A button's letter answers in either case in every locale: Turkish rules
// lower I to the dotless ı, the others İ to i.
TEST(Letters, TheDottedAndDotlessIAnswerInEveryLocale) {
  if (const std::string missing = testing::MissingLocales({"tr_TR.UTF-8"}); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  const std::string before = setlocale(LC_CTYPE, nullptr);
  for (const char* locale : {"C.UTF-8", "tr_TR.UTF-8"}) {
    SCOPED_TRACE(locale);
    ASSERT_NE(setlocale(LC_CTYPE, locale), nullptr);
    for (const char* label : {"_Ignore", "_ignore", "_\xc4\xb1", "_\xc4\xb0"}) {
      SCOPED_TRACE(label);
      const KeyedButton buttons[] = {{3, LetterOf("_Abort")}, {5, LetterOf(label)}};
      for (const char32_t key : {U'i', U'I', U'\u0131', U'\u0130'}) {
        EXPECT_EQ(AnsweredBy(buttons, key), 5) << static_cast<int>(key);
      }
      EXPECT_EQ(AnsweredBy(buttons, U'a'), 3);
      EXPECT_EQ(AnsweredBy(buttons, U'A'), 3);
    }
  }
  setlocale(LC_CTYPE, before.c_str());
}

// A letter two labels mark answers neither where the box cannot show
// another.
TEST(Letters, ASharedLetterAnswersNeither) {
  const KeyedButton buttons[] = {
      {6, LetterOf("_Oui")}, {7, LetterOf("_Non")}, {2, LetterOf("A_nnuler")}};
  EXPECT_EQ(AnsweredBy(buttons, U'n'), 0);
  EXPECT_EQ(AnsweredBy(buttons, U'O'), 6);
}

TEST(Letters, DistinctKeys) {
  const std::string before = setlocale(LC_CTYPE, nullptr);
  ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  constexpr std::size_t kNone = std::u32string::npos;
  const struct {
    const char* name;
    std::vector<std::u32string> labels;
    std::vector<std::size_t> marks;
    std::vector<OwnKey> keys;
  } rows[] = {
      {"no letter shared", {U"Yes", U"No"}, {0, 0}, {{0, U'y'}, {0, U'n'}}},
      {"French -ync", {U"Oui", U"Non", U"Annuler"}, {0, 0, 1}, {{0, U'o'}, {0, U'n'}, {3, U'u'}}},
      {"Italian -ync", {U"Sì", U"No", U"Annulla"}, {0, 0, 1}, {{0, U's'}, {0, U'n'}, {3, U'u'}}},
      {"in either case", {U"Nein", U"nope"}, {0, 0}, {{0, U'n'}, {1, U'o'}}},
      // A later button's marked letter is not free for an earlier one.
      {"a later mark is kept", {U"Ab", U"Ax", U"Bo"}, {0, 0, 0}, {{0, U'a'}, {1, U'x'}, {0, U'b'}}},
      {"before the mark when none after", {U"Ab", U"bA"}, {0, 1}, {{0, U'a'}, {0, U'b'}}},
      {"no mark", {U"Yes", U"Oops"}, {0, kNone}, {{0, U'y'}, {0, U'o'}}},
      // Characters without case are no keys to type: a digit then.
      {"no free letter",
       {U"はい(Y)", U"いいえ(Y)", U"Yy"},
       {3, 4, 0},
       {{3, U'y'}, {kNone, U'1'}, {kNone, U'2'}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<OwnKey> keys = DistinctKeys(row.labels, row.marks);
    ASSERT_EQ(keys.size(), row.keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(keys[i].at, row.keys[i].at);
      EXPECT_EQ(keys[i].key, row.keys[i].key);
    }
  }
  setlocale(LC_CTYPE, before.c_str());
}

}  // namespace
}  // namespace quivo::box
