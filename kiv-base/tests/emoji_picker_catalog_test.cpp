// The emoji catalogue: the built-in table's properties (order, groups, versions, tone forms,
// keywords, unique bare forms), the rules of a table line, lookups by emoji text in any of its
// forms, and version texts.

#include "kiv-base/emoji_picker/data.h"

#include "kiv-core/log/log.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace kiv_base::emoji_picker::catalog_tests {
namespace {

using data::Catalog;
using data::Version;

constexpr std::string_view LIGHT = "\U0001F3FB";
const std::string_view OTHER_TONES[] = {"\U0001F3FC", "\U0001F3FD", "\U0001F3FE", "\U0001F3FF"};

std::string version_text(std::optional<Version> v) { return v ? v->text() + "=" + std::to_string(v->major) + "," + std::to_string(v->minor) : "none"; }

// The built-in table holds every row readable, in emojibase's order: groups in contiguous runs in
// the picker's order (no component group), with the first and last rows and the versions the data
// names. The table is generated from emojibase-data 17.0.0, so its counts are that release's.
TEST(EmojiCatalog, TheBuiltInTableReadsWholeInGroupOrder) {
    kiv_core::log::Capture log;
    const Catalog& c = data::catalog();
    EXPECT_TRUE(log.messages("kiv_base::emoji_picker::data").empty());
    ASSERT_EQ(c.rows.size(), 1914u);
    EXPECT_EQ(&c, &data::catalog());
    EXPECT_EQ(c.rows.front().name.view(), "grinning face");
    EXPECT_EQ(c.rows.front().group, EmojiGroupId::SmileysEmotion);
    EXPECT_EQ(c.rows.back().name.view(), "flag: Wales");
    EXPECT_EQ(c.rows.back().group, EmojiGroupId::Flags);

    std::vector<EmojiGroupId> runs;
    for (const auto& row : c.rows)
        if (runs.empty() || runs.back() != row.group) runs.push_back(row.group);
    EXPECT_EQ(runs, (std::vector<EmojiGroupId>{EmojiGroupId::SmileysEmotion, EmojiGroupId::PeopleBody,
                                               EmojiGroupId::AnimalsNature, EmojiGroupId::FoodDrink,
                                               EmojiGroupId::TravelPlaces, EmojiGroupId::Activities,
                                               EmojiGroupId::Objects, EmojiGroupId::Symbols, EmojiGroupId::Flags}));
    std::set<Version> versions;
    for (const auto& row : c.rows) versions.insert(row.version);
    std::string listed;
    for (const Version& v : versions) listed += v.text() + " ";
    EXPECT_EQ(listed, "0.6 0.7 1 2 3 4 5 11 12 12.1 13 13.1 14 15 15.1 16 17 ");

    const std::string table(data::built_in_table());
    EXPECT_TRUE(table.starts_with("# ")) << table.substr(0, 80);
    const std::string first_line = table.substr(0, table.find('\n'));
    EXPECT_NE(first_line.find("emojibase-data 17.0.0"), std::string::npos) << first_line;
    EXPECT_NE(first_line.find("MIT"), std::string::npos) << first_line;
    EXPECT_NE(first_line.find("Unicode CLDR"), std::string::npos) << first_line;
    EXPECT_NE(first_line.find("Unicode License v3"), std::string::npos) << first_line;
    const size_t second = table.find('\n') + 1;
    EXPECT_EQ(table.substr(second, table.find('\n', second) - second),
              "# emoji\tgroup\tversion\tlight skin tone\tname\tkeywords...");
    EXPECT_EQ(table.back(), '\n');
}

// Tone forms hold the light modifier at every toned place and no other tone; no emoji text holds a
// modifier; keywords are single words, unique and sorted by code point; bare forms are unique.
TEST(EmojiCatalog, TheBuiltInRowsKeepTheirPromises) {
    const Catalog& c = data::catalog();
    size_t toned = 0, two_people = 0, inside = 0;
    std::set<std::string> bares;
    for (const auto& row : c.rows) {
        const std::string emoji = row.emoji.str();
        for (const std::string_view m : OTHER_TONES) EXPECT_EQ(emoji.find(m), std::string::npos) << emoji;
        EXPECT_EQ(emoji.find(LIGHT), std::string::npos) << emoji;
        EXPECT_TRUE(bares.insert(data::bare(emoji)).second) << emoji;
        if (!row.light_tone.empty()) {
            ++toned;
            EXPECT_NE(row.light_tone.find(LIGHT), std::string::npos) << row.name.str();
            for (const std::string_view m : OTHER_TONES) EXPECT_EQ(row.light_tone.find(m), std::string::npos);
            if (row.light_tone.find(LIGHT) != row.light_tone.rfind(LIGHT)) ++two_people;
            if (row.light_tone != emoji + std::string(LIGHT)) ++inside;
        }
        for (size_t k = 0; k < row.keywords.size(); ++k) {
            EXPECT_EQ(row.keywords[k].view().find(' '), std::string_view::npos) << row.keywords[k].view();
            if (k > 0) {
                EXPECT_LT(row.keywords[k - 1].view(), row.keywords[k].view()) << row.name.str();
            }
        }
        EXPECT_EQ(c.find(emoji), std::optional<uint32_t>(uint32_t(&row - c.rows.data()))) << emoji;
    }
    EXPECT_EQ(toned, 330u);
    EXPECT_GT(two_people, 0u);
    EXPECT_GT(inside, two_people);
    EXPECT_EQ(c.lookup.size(), c.rows.size());

    // The keycap number sign is a row, not a comment.
    const auto keycap = c.find("#\uFE0F\u20E3");
    ASSERT_TRUE(keycap);
    EXPECT_EQ(c.rows[*keycap].name.view(), "keycap: #");
    EXPECT_EQ(c.rows[*keycap].group, EmojiGroupId::Symbols);
    EXPECT_EQ(c.rows[*keycap].version, (Version{0, 6}));
}

// A toned form, a form with or without its variation selector, all find the one row; text that is
// no emoji finds nothing.
TEST(EmojiCatalog, FindTakesEveryFormOfAnEmoji) {
    const Catalog& c = data::catalog();
    const auto wave = c.find("\U0001F44B");
    ASSERT_TRUE(wave);
    EXPECT_EQ(c.rows[*wave].name.view(), "waving hand");
    EXPECT_EQ(c.find("\U0001F44B\U0001F3FD"), wave);
    EXPECT_EQ(c.find("\U0001F44B\uFE0F"), wave);
    const auto heart = c.find("\u2764\uFE0F");
    ASSERT_TRUE(heart);
    EXPECT_EQ(c.find("\u2764"), heart);
    EXPECT_EQ(c.find("\u2764\uFE0E"), heart);
    EXPECT_FALSE(c.find("abc"));
    EXPECT_FALSE(c.find(""));
    EXPECT_FALSE(c.find("\U0001F3FD"));
    EXPECT_FALSE(c.find("\xF0\x9F"));
    EXPECT_EQ(data::bare("a\uFE0Fb\uFE0Ec\u20E3"), "abc\u20E3");
}

// Lines the table rules refuse are logged with the line escaped and skipped; the next still reads;
// a carriage return before the line feed belongs to the ending; comments and empty lines are not rows.
TEST(EmojiCatalog, UnreadableLinesAreLoggedAndSkipped) {
    kiv_core::log::Capture log;
    const std::string text =
        "# a comment\n"
        "\n"
        "A\t2\t1\t\tgroup two\n"
        "B\t10\t1\t\tgroup ten\n"
        "C\tx\t1\t\ta letter\n"
        "D\t\t1\t\tempty group\n"
        "E\t0\t1.\t\tversion ends with the point\n"
        "F\t0\t1\t\n"
        "G\t+9\t 12.1 \tGt\tgood one\tkw1\tkw2\r\n"
        "H\t1\t0.6\t\tno keywords\n"
        "I\t3\t13\t\tempty keyword\t\n"
        "#\t0\t1\t\tnumber sign row";
    const Catalog c = Catalog::parse(text);
    ASSERT_EQ(c.rows.size(), 4u);
    EXPECT_EQ(c.rows[0].emoji.view(), "G");
    EXPECT_EQ(c.rows[0].group, EmojiGroupId::Flags);
    EXPECT_EQ(c.rows[0].version, (Version{12, 1}));
    EXPECT_EQ(c.rows[0].light_tone, "Gt");
    EXPECT_EQ(c.rows[0].name.view(), "good one");
    ASSERT_EQ(c.rows[0].keywords.size(), 2u);
    EXPECT_EQ(c.rows[0].keywords[1].view(), "kw2");
    EXPECT_EQ(c.rows[1].group, EmojiGroupId::PeopleBody);
    EXPECT_TRUE(c.rows[1].keywords.empty());
    EXPECT_EQ(c.rows[2].group, EmojiGroupId::AnimalsNature);
    ASSERT_EQ(c.rows[2].keywords.size(), 1u);
    EXPECT_EQ(c.rows[2].keywords[0].view(), "");
    EXPECT_EQ(c.rows[3].emoji.view(), "#");
    const auto lines = log.messages("kiv_base::emoji_picker::data");
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "EmojiPicker: an emoji line it cannot read: \"A\\t2\\t1\\t\\tgroup two\"");
    EXPECT_EQ(lines[5], "EmojiPicker: an emoji line it cannot read: \"F\\t0\\t1\\t\"");

    const Catalog crlf = Catalog::parse("G\t0\t1\tGt\tname\tkw\r\n");
    const Catalog lf = Catalog::parse("G\t0\t1\tGt\tname\tkw\n");
    ASSERT_EQ(crlf.rows.size(), 1u);
    EXPECT_EQ(crlf.rows[0].keywords, lf.rows[0].keywords);
    EXPECT_EQ(crlf.rows[0].keywords[0].view(), "kw");

    // Two rows with one bare form: the later wins.
    const Catalog twice = Catalog::parse("X\uFE0F\t0\t1\t\tfirst\nX\t0\t1\t\tsecond\n");
    EXPECT_EQ(twice.find("X"), std::optional<uint32_t>(1));

    const Catalog none = Catalog::parse("");
    EXPECT_TRUE(none.rows.empty());
    EXPECT_TRUE(none.lookup.empty());
    EXPECT_FALSE(none.find("\U0001F600"));
}

TEST(EmojiCatalog, VersionTextsParseAsTheirNumbers) {
    const std::pair<const char*, const char*> cases[] = {
        {"15", "15=15,0"},     {"+15", "15=15,0"},   {"15.1", "15.1=15,1"}, {"0.6", "0.6=0,6"},
        {" 12.1 ", "12.1=12,1"}, {"\t1.+2\n", "1.2=1,2"}, {"65535.65535", "65535.65535=65535,65535"},
        {"", "none"},           {".5", "none"},       {"5.", "none"},        {"1.2.3", "none"},
        {"1 .2", "none"},       {"a1", "none"},       {"65536", "none"},     {"-1", "none"},
        {"1.-1", "none"},       {"+", "none"},        {"++1", "none"},       {"1. 2", "none"},
        {"12.1x", "none"},      {"   ", "none"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(version_text(Version::parse(text)), expected) << text;
    EXPECT_LT((Version{12, 0}), (Version{12, 1}));
    EXPECT_LT((Version{12, 1}), (Version{13, 0}));
    EXPECT_LT((Version{0, 6}), (Version{1, 0}));
    EXPECT_EQ((Version{13, 0}).text(), "13");
}

}  // namespace
}  // namespace kiv_base::emoji_picker::catalog_tests
