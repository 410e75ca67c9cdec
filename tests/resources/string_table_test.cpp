/*
 * Checks how the program picks a language and which texts it shows. Locale names, the LC_ALL,
 * LC_MESSAGES and LANG variables, and a LANGUAGE-style list each map to English or Chinese. The
 * tests then check the byte-total wording, that each text id has an English text with the same
 * printf conversions, and that set texts override the chosen language. SetShownLanguage and
 * SetShownTexts change process-wide state. Each test that calls them ends on Chinese, so
 * ShownTextsFollowTheChosenLanguage can start from the program's own Chinese texts.
 */
#include "string_table.h"
#include "worker/worker_observer.h"

#include <cctype>
#include <cstdlib>
#include <gtest/gtest.h>
#include <regex>

namespace tarvex {
namespace {

// A locale string as the C library names it, and the language LanguageOfLocale must give for it.
struct LocaleCase {
    const char* name;
    Language language;
};

class LanguageOfLocaleTest : public testing::TestWithParam<LocaleCase> {};

TEST_P(LanguageOfLocaleTest, ChineseOnlyForChineseLocales) {
    EXPECT_EQ(LanguageOfLocale(GetParam().name), GetParam().language) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Cases, LanguageOfLocaleTest,
                         testing::Values(LocaleCase{"zh_CN.UTF-8", Language::Chinese},
                                         LocaleCase{"zh_TW.UTF-8", Language::Chinese},
                                         LocaleCase{"zh_CN.GB18030", Language::Chinese},
                                         LocaleCase{"zh", Language::Chinese},
                                         LocaleCase{"en_US.UTF-8", Language::English},
                                         LocaleCase{"de_DE.UTF-8", Language::English},
                                         LocaleCase{"C.UTF-8", Language::English},
                                         LocaleCase{"C", Language::English},
                                         LocaleCase{"POSIX", Language::English},
                                         LocaleCase{"", Language::English}),
                         [](const auto& row) {
                             // gtest names may hold only letters, digits and underscores, so
                             // "zh_CN.UTF-8" becomes "zh_CN_UTF_8". The empty locale would give an
                             // empty name, which gtest refuses, so it is called "Empty".
                             std::string name = row.param.name;
                             for (char& c : name)
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name.empty() ? std::string("Empty") : name;
                         });

// The variables of one case; a null value is unset.
struct EnvironmentCase {
    const char* name;
    const char* all;
    const char* messages;
    const char* lang;
    Language language;
};

class LanguageFromEnvironmentTest : public testing::TestWithParam<EnvironmentCase> {};

TEST_P(LanguageFromEnvironmentTest, FollowsTheLocaleOfMessages) {
    const EnvironmentCase& c = GetParam();
    // Every case sets or unsets all three variables, so no case sees values left over from the one
    // before.
    for (const auto& [name, value] :
         {std::pair{"LC_ALL", c.all}, std::pair{"LC_MESSAGES", c.messages},
          std::pair{"LANG", c.lang}}) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // The cases rank LC_ALL over LC_MESSAGES over LANG, and an empty variable passes on to the
    // next one.
    EXPECT_EQ(LanguageFromEnvironment(), c.language);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LanguageFromEnvironmentTest,
    testing::Values(
        EnvironmentCase{"NoneSet", nullptr, nullptr, nullptr, Language::English},
        EnvironmentCase{"Lang", nullptr, nullptr, "zh_CN.UTF-8", Language::Chinese},
        EnvironmentCase{"MessagesOverLang", nullptr, "en_GB.UTF-8", "zh_CN.UTF-8",
                        Language::English},
        EnvironmentCase{"MessagesChinese", nullptr, "zh_CN.UTF-8", "C.UTF-8", Language::Chinese},
        EnvironmentCase{"AllOverEverything", "C", "zh_CN.UTF-8", "zh_CN.UTF-8", Language::English},
        EnvironmentCase{"AllChinese", "zh_CN.UTF-8", "C", "C", Language::Chinese},
        // An empty variable counts as unset, as for the C library.
        EnvironmentCase{"EmptyIsUnset", "", "", "zh_CN.UTF-8", Language::Chinese}),
    [](const auto& row) { return std::string(row.param.name); });

// LANGUAGE, as gettext reads it: a list by preference, passed over under
// the C locale; languages without texts here are skipped.
struct LanguageListCase {
    const char* name;
    // The LANGUAGE value, colon-separated. The locale decides whether the list is read at all.
    const char* list;
    const char* locale;
    Language language;
};

class LanguageOfTest : public testing::TestWithParam<LanguageListCase> {};

TEST_P(LanguageOfTest, ReadsTheListAsGettextDoes) {
    EXPECT_EQ(LanguageOf(GetParam().list, GetParam().locale), GetParam().language);
}

// The first entry with texts decides, and a "C" entry counts as English. With no such entry the
// locale decides, as in NoneWithTexts and EmptyList. The list is passed over under C, POSIX or no
// locale, but it is read under C.UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Cases, LanguageOfTest,
    testing::Values(
        LanguageListCase{"ChineseFirst", "zh_CN:en", "de_DE.UTF-8", Language::Chinese},
        LanguageListCase{"EnglishFirst", "en_GB:zh_CN", "zh_CN.UTF-8", Language::English},
        LanguageListCase{"OthersSkipped", "fr:de:zh_TW", "en_US.UTF-8", Language::Chinese},
        LanguageListCase{"NoneWithTexts", "fr:de", "zh_CN.UTF-8", Language::Chinese},
        LanguageListCase{"CEntry", "C:zh_CN", "zh_CN.UTF-8", Language::English},
        LanguageListCase{"EmptyEntries", "::zh", "en_US.UTF-8", Language::Chinese},
        LanguageListCase{"EmptyList", "", "zh_CN.UTF-8", Language::Chinese},
        LanguageListCase{"IgnoredUnderC", "zh_CN", "C", Language::English},
        LanguageListCase{"IgnoredUnderPosix", "zh_CN", "POSIX", Language::English},
        LanguageListCase{"IgnoredWithoutLocale", "zh_CN", "", Language::English},
        LanguageListCase{"ReadUnderCUtf8", "zh_CN", "C.UTF-8", Language::Chinese}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(StringTable, OneByteIsSingularInEnglishAndTheSameInChinese) {
    SetShownLanguage(Language::English);
    // Only a count of exactly 1 takes "byte"; 0 takes "bytes", as for any other count.
    EXPECT_EQ(TotalText(1, false), "You saved 1 byte in all.");
    EXPECT_EQ(TotalText(1, true), "You would save 1 byte in all.");
    EXPECT_EQ(TotalText(0, false), "You saved 0 bytes in all.");
    SetShownLanguage(Language::Chinese);
    EXPECT_EQ(TotalText(1, false), "你总共节约了 1 字节.");
    EXPECT_EQ(TotalText(2, true), "你总共可以节约 2 字节.");
}

// Returns the printf-style conversions in order of appearance: "%d of %s" gives {"%d", "%s"},
// "%-10.2f" is one conversion, and "%%" is counted too. The text is copied into a std::string
// because sregex_iterator walks std::string iterators.
std::vector<std::string> Conversions(std::string_view text) {
    static const std::regex conversion("%[-0-9.]*[a-z%]");
    std::vector<std::string> found;
    const std::string owned(text);
    for (auto it = std::sregex_iterator(owned.begin(), owned.end(), conversion);
         it != std::sregex_iterator(); ++it)
        found.push_back(it->str());
    return found;
}

// The vectors are compared in order, so a translation that swaps two conversions fails even if it
// keeps the same set.
TEST(StringTable, EveryTextHasAnEnglishOneWithTheSameConversions) {
    for (const int id : TextIds()) {
        EXPECT_FALSE(LoadText(id).empty()) << id;
        EXPECT_FALSE(EnglishText(id).empty()) << id;
        // The same arguments go into both.
        EXPECT_EQ(Conversions(LoadText(id)), Conversions(EnglishText(id))) << id;
    }
    // Names of files and folders and the SKIPPED statuses never change.
    for (const int id :
         {IDS_SETTINGS_FILE, IDS_LOG_FILE, IDS_NEW_SUFFIX, IDS_BACKUP_SUFFIX, IDS_PACKER_FOLDER,
          IDS_INTERNAL_FOLDER, IDS_UNZIP_FOLDER, IDS_SKIPPED_ARCHIVE, IDS_SKIPPED_READONLY})
        EXPECT_EQ(EnglishText(id), LoadText(id)) << id;
    // An id not in the table gives an empty text in both languages rather than failing.
    EXPECT_TRUE(LoadText(12345).empty());
    EXPECT_TRUE(EnglishText(12345).empty());
}

TEST(StringTable, ShownTextsFollowTheChosenLanguage) {
    EXPECT_EQ(ShownText(IDS_DONE), "完成"); // the program's own until a front end chooses
    SetShownLanguage(Language::English);
    EXPECT_EQ(ShownText(IDS_DONE), "Done");
    EXPECT_EQ(LoadText(IDS_DONE), "完成");
    // The numbers trace to the text: 3 files less 1 done leaves 2; 1 of 3 is 33%; 10 seconds shows
    // as 00:00:10; and 1234 saved out of 2000 is 61.7%, written with "," as the thousands
    // separator.
    EXPECT_EQ(StatisticsText({1, 3, 1234, 10, 2000}, ","),
              "Files left: 2  |  Done: 33%  |  Time left: 00:00:10  |  Bytes saved: 1,234 (61.7%)");

    // Set texts override only the ids they name; every other id still comes from the shown
    // language.
    SetShownTexts({{IDS_DONE, "Fertig"}});
    EXPECT_EQ(ShownText(IDS_DONE), "Fertig");
    EXPECT_EQ(ShownText(IDS_ERROR), "Error"); // left out: the shown language's
    SetShownLanguage(Language::Chinese);
    // Choosing a language again drops the "Fertig" override, so IDS_DONE is back to the Chinese
    // text.
    EXPECT_EQ(ShownText(IDS_DONE), "完成");
}

} // namespace
} // namespace tarvex
