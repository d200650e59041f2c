// The App's view made live with its conditionals and keyed lists bound: the refresh cycle as the
// shells show it, the layout for each window, presses on its controls, the back gesture and links.

#include "tidings/app.h"
#include "tidings/feed.h"
#include "tidings/look.h"
#include "tidings/tests/stage.h"

#include "kiv-core/element/services.h"

#include <gtest/gtest.h>

#include <string>

namespace tidings {
namespace {

using kiv_core::style::StyleKey;
using testing::feed_document;
using testing::item_body;
using testing::Stage;

const FeedSettings SETTINGS = FeedSettings::from_environment();
const std::string FIRST = SETTINGS.first_url;
const std::string SECOND = SETTINGS.second_url;
const std::string MIRROR = SETTINGS.second_mirror_url;

// A stage whose two feeds answer with 2 and 3 items.
class AppTest : public ::testing::Test {
protected:
    AppTest() {
        stage.responses[FIRST] = {200, feed_document("a", 2)};
        stage.responses[SECOND] = {200, feed_document("b", 3)};
    }

    // Opens the App at the given width and lets its first refresh finish.
    void open_loaded(float width, bool desktop = true) {
        stage.resize(width, 760, desktop);
        stage.open();
        stage.serve();
    }

    Stage stage;
};

TEST_F(AppTest, TheFirstRefreshRunsWhileTheViewIsBuiltAndFillsTheList) {
    stage.hold = true;
    stage.open();
    stage.serve();
    EXPECT_EQ(stage.requested, (std::vector<std::string>{FIRST}));
    EXPECT_TRUE(stage.shows("同步中…")) << "the header shows the refresh instead of the status";
    EXPECT_TRUE(stage.shows("最近同步 · 尚未刷新"));
    EXPECT_FALSE(stage.shows("a 0"));
    stage.release_held();
    EXPECT_EQ(stage.requested, (std::vector<std::string>{FIRST, SECOND}));
    EXPECT_TRUE(stage.shows("已载入 5 条"));
    EXPECT_TRUE(stage.shows("最近同步 · 2024-05-01 08:00:00 UTC"));
    EXPECT_TRUE(stage.shows("a 0"));
    EXPECT_TRUE(stage.shows("a 1"));
    EXPECT_FALSE(stage.shows("b 0")) << "only the current source is listed";
}

TEST_F(AppTest, EachWindowGetsItsLayoutAndPanes) {
    struct Case {
        const char* name;
        bool desktop;
        float width;
        bool select;
        // What shows: the desktop shell (else the mobile one), the list, the detail of the selected
        // item, the hint of the empty detail pane, the desktop back action.
        bool desktop_shell, list, detail, hint, back;
        float rail;    // the rail's width on the desktop
        float avatar;  // the rows' avatar size while the list shows
    };
    const Case cases[] = {
        {"wide, nothing selected", true, 1180, false, true, true, false, true, false, 56, 36},
        {"wide, an item selected", true, 1180, true, true, true, true, false, false, 56, 36},
        {"exactly two panes wide", true, 860, true, true, true, true, false, false, 56, 36},
        {"just below two panes", true, 859.5f, false, true, true, false, false, false, 48, 36},
        {"one slot, nothing selected", true, 800, false, true, true, false, false, false, 48, 36},
        {"one slot, an item selected", true, 800, true, true, false, true, false, true, 48, 0},
        {"exactly the desktop width", true, 700, false, true, true, false, false, false, 48, 36},
        {"exactly the desktop width, selected", true, 700, true, true, false, true, false, true, 48, 0},
        {"just below the desktop width", true, 699.5f, false, false, true, false, false, false, 0, 40},
        {"below the desktop width, selected", true, 699.5f, true, false, false, true, false, false, 0, 0},
        {"a phone is mobile at any width", false, 1180, false, false, true, false, false, false, 0, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stage s(c.width);
        s.responses = stage.responses;
        s.resize(c.width, 760, c.desktop);
        s.open();
        s.serve();
        if (c.select) {
            ASSERT_TRUE(s.press("a 1"));
        }
        EXPECT_EQ(s.shows(std::string(look::APP_MARK)), c.desktop_shell);
        EXPECT_EQ(s.shows("a 0"), c.list);
        EXPECT_EQ(s.shows(item_body("a", 1)), c.detail);
        EXPECT_EQ(s.shows(std::string(look::PICK_HINT)), c.hint);
        EXPECT_EQ(s.shows(std::string(look::BACK)), c.back);
        EXPECT_EQ(s.shows(std::string(look::BACK_GLYPH)), !c.desktop_shell && c.detail)
            << "the mobile back button";
        if (c.rail > 0) {
            const auto* rail = s.ancestor_of_text(std::string(look::APP_MARK), 2);
            ASSERT_NE(rail, nullptr);
            EXPECT_TRUE(s.has_length(*rail, StyleKey::Width, c.rail));
        }
        if (c.avatar > 0) {
            const auto* avatar = s.ancestor_of_text("a", 1);
            ASSERT_NE(avatar, nullptr);
            EXPECT_TRUE(s.has_length(*avatar, StyleKey::Width, c.avatar));
            EXPECT_TRUE(s.has_length(*avatar, StyleKey::Height, c.avatar));
        }
    }
}

TEST_F(AppTest, RowMetricsFollowResizesAcrossTheDesktopWidth) {
    // Rows are compact in the desktop layout and roomy in the mobile one, however the window got
    // its width: a resize that crosses the desktop width shows rows of the other metrics.
    open_loaded(1180);
    for (const float width : {650.0f, 900.0f, 699.5f, 700.0f}) {
        SCOPED_TRACE(width);
        stage.resize(width);
        const float avatar = width >= 700 ? 36 : 40;
        const auto* badge = stage.ancestor_of_text("a", 1);
        ASSERT_NE(badge, nullptr);
        EXPECT_TRUE(stage.has_length(*badge, StyleKey::Width, avatar));
        EXPECT_TRUE(stage.has_length(*badge, StyleKey::Height, avatar));
        const auto* row = stage.pressable("a 0");
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(stage.has_length(*row, StyleKey::PaddingVertical, width >= 700 ? 12 : 14));
    }
}

TEST_F(AppTest, ResizingSwitchesLayoutsWithoutLosingTheSelection) {
    open_loaded(1180);
    ASSERT_TRUE(stage.press("a 0"));
    stage.resize(800);
    EXPECT_FALSE(stage.shows("a 1"));
    EXPECT_TRUE(stage.shows(item_body("a", 0)));
    stage.resize(600);
    EXPECT_TRUE(stage.shows(std::string(look::BACK_GLYPH)));
    EXPECT_TRUE(stage.shows(item_body("a", 0)));
    stage.resize(800);
    ASSERT_TRUE(stage.press(std::string(look::BACK)));
    EXPECT_TRUE(stage.shows("a 0"));
    EXPECT_FALSE(stage.shows(item_body("a", 0)));
    // The list is built anew with no row highlighted.
    const auto* row = stage.pressable("a 0");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(stage.color_of(*row, StyleKey::BackgroundColor), look::hex(look::WHITE));
}

TEST_F(AppTest, RowsHighlightOnlyTheSelectedItem) {
    open_loaded(1180);
    const auto background = [&](std::string_view title) {
        return stage.color_of(*stage.pressable(title), StyleKey::BackgroundColor);
    };
    const auto idle = look::hex(look::WHITE);
    EXPECT_EQ(background("a 0"), idle);
    ASSERT_TRUE(stage.press("a 1"));
    EXPECT_EQ(background("a 0"), idle);
    EXPECT_EQ(background("a 1"), look::hex(look::CURRENT));
    ASSERT_TRUE(stage.press("a 0"));
    EXPECT_EQ(background("a 0"), look::hex(look::CURRENT));
    EXPECT_EQ(background("a 1"), idle);
    EXPECT_TRUE(stage.shows(item_body("a", 0))) << "the detail follows the selection";
    EXPECT_FALSE(stage.shows(item_body("a", 1)));
}

TEST_F(AppTest, RailButtonsAndTabsSwitchTheSourceAndClearTheSelection) {
    open_loaded(1180);
    ASSERT_TRUE(stage.press("a 0"));
    ASSERT_TRUE(stage.press(SETTINGS.second_label));  // the source tab
    EXPECT_TRUE(stage.shows("b 2"));
    EXPECT_FALSE(stage.shows("a 0"));
    EXPECT_TRUE(stage.shows(std::string(look::PICK_HINT)));
    ASSERT_TRUE(stage.press("b 2"));
    ASSERT_TRUE(
        stage.press(look::first_character(SETTINGS.second_label)));  // the rail button of the same source
    EXPECT_TRUE(stage.shows(std::string(look::PICK_HINT)))
        << "pressing the current source still clears the selection";
    ASSERT_TRUE(stage.press(look::first_character(SETTINGS.first_label)));
    EXPECT_TRUE(stage.shows("a 0"));
}

TEST_F(AppTest, MobileTabsReturnFromTheDetailToTheList) {
    open_loaded(390, false);
    ASSERT_TRUE(stage.press("a 0"));
    EXPECT_FALSE(stage.shows("a 1"));
    ASSERT_TRUE(stage.press(SETTINGS.first_label));
    EXPECT_TRUE(stage.shows("a 1"));
    EXPECT_FALSE(stage.shows(item_body("a", 0)));
    ASSERT_TRUE(stage.press("a 0"));
    ASSERT_TRUE(stage.press(std::string(look::BACK_GLYPH)));
    EXPECT_TRUE(stage.shows("a 1"));
    EXPECT_TRUE(stage.shows("最近同步 · 2024-05-01 08:00:00 UTC"));
    EXPECT_FALSE(stage.shows("已载入 5 条")) << "the mobile layout never shows the status";
}

TEST_F(AppTest, ARefreshPressedBeforeALayoutSwitchStillEnds) {
    open_loaded(800);
    stage.hold = true;
    stage.responses[FIRST] = {200, feed_document("c", 1)};
    ASSERT_TRUE(stage.press(std::string(look::REFRESH)));
    stage.serve();
    ASSERT_TRUE(stage.press(std::string(look::REFRESH)));  // dropped: one refresh at a time
    stage.serve();
    // The window narrows into the mobile layout: the control that started the refresh is gone.
    stage.resize(600);
    EXPECT_FALSE(stage.shows(std::string(look::REFRESH)));
    EXPECT_TRUE(stage.shows("同步中…"));
    stage.release_held();
    EXPECT_EQ(stage.requested, (std::vector<std::string>{FIRST, SECOND, FIRST, SECOND}));
    EXPECT_TRUE(stage.shows("c 0"));
    EXPECT_FALSE(stage.shows("同步中…")) << "loading is cleared";
    // And the next refresh is not dropped.
    ASSERT_TRUE(stage.press(std::string(look::REFRESH_GLYPH)));
    stage.serve();
    EXPECT_EQ(stage.requested.size(), 6u);
}

TEST_F(AppTest, TheIntervalRefreshesEveryFiveMinutes) {
    open_loaded(1180);
    ASSERT_EQ(stage.requested.size(), 2u);
    stage.advance(299);
    stage.serve();
    EXPECT_EQ(stage.requested.size(), 2u);
    stage.advance(1);
    stage.serve();
    EXPECT_EQ(stage.requested.size(), 4u);
    stage.advance(300);
    stage.serve();
    EXPECT_EQ(stage.requested.size(), 6u);
}

TEST_F(AppTest, ARefreshLeavesTheSelectionAndItsDetailAlone) {
    open_loaded(1180);
    ASSERT_TRUE(stage.press("a 1"));
    // The next refresh brings the same items with other bodies and one more item.
    stage.responses[FIRST] = {200, feed_document("a", 3)};
    std::string changed = stage.responses[FIRST].second;
    for (size_t at; (at = changed.find("Body of")) != std::string::npos;) {
        changed.replace(at, 7, "Text of");
    }
    stage.responses[FIRST].second = changed;
    stage.advance(300);
    stage.serve();
    EXPECT_TRUE(stage.shows("a 2"));
    EXPECT_TRUE(stage.shows(item_body("a", 1))) << "the detail shows the copy selected";
    EXPECT_EQ(stage.color_of(*stage.pressable("a 1"), StyleKey::BackgroundColor), look::hex(look::CURRENT));
}

TEST_F(AppTest, APressedRowSelectsItsItemAsTheLastRefreshBroughtIt) {
    open_loaded(1180);
    // The next refresh puts a new item first, swaps the two kept ones and gives them other bodies:
    // each kept row now stands at another place and shows an item that changed.
    const auto text_of = [](int i) {
        std::string body = item_body("a", i);
        return body.replace(0, 7, "Text of");
    };
    std::string doc = "<rss><channel><item><title>new</title><guid>n-0</guid><description>fresh</description></item>";
    for (const int i : {1, 0}) {
        doc += "<item><title>a " + std::to_string(i) + "</title><guid>a-" + std::to_string(i) +
               "</guid><description>" + text_of(i) + "</description></item>";
    }
    stage.responses[FIRST] = {200, doc + "</channel></rss>"};
    stage.advance(300);
    stage.serve();
    ASSERT_TRUE(stage.shows("new"));
    for (const int i : {0, 1}) {
        const std::string title = "a " + std::to_string(i);
        ASSERT_TRUE(stage.press(title));
        EXPECT_TRUE(stage.shows(text_of(i))) << title;
        EXPECT_FALSE(stage.shows(item_body("a", i))) << title << " is shown as the refresh brought it";
        EXPECT_EQ(stage.color_of(*stage.pressable(title), StyleKey::BackgroundColor), look::hex(look::CURRENT));
        EXPECT_EQ(stage.color_of(*stage.pressable("new"), StyleKey::BackgroundColor), look::hex(look::WHITE));
    }
}

TEST_F(AppTest, FailingFeedsShowTheStatusAndKeepTheLists) {
    stage.responses.erase(SECOND);
    stage.responses[MIRROR] = {503, ""};
    open_loaded(1180);
    EXPECT_EQ(stage.requested, (std::vector<std::string>{FIRST, SECOND, MIRROR}));
    EXPECT_TRUE(stage.shows(std::string(STATUS_PARTLY_UNAVAILABLE)));
    EXPECT_TRUE(stage.shows("a 0"));
    ASSERT_TRUE(stage.press(SETTINGS.second_label));
    EXPECT_FALSE(stage.shows("b 0")) << "an empty list shows an empty scrolling area";
}

TEST_F(AppTest, TheBackGestureClearsTheSelectionOnly) {
    open_loaded(800);
    EXPECT_FALSE(stage.back_press());
    ASSERT_TRUE(stage.press("a 0"));
    EXPECT_TRUE(stage.back_press());
    EXPECT_TRUE(stage.shows("a 0"));
    EXPECT_FALSE(stage.shows(item_body("a", 0)));
    EXPECT_FALSE(stage.back_press());
}

TEST_F(AppTest, OnlyWebLinksAreOfferedAndOpened) {
    stage.responses[FIRST] = {
        200,
        "<rss><item><title>web</title><guid>1</guid><link>https://forum.test/t/1</link></item>"
        "<item><title>script</title><guid>2</guid><link>javascript:alert(1)</link></item>"
        "<item><title>none</title><guid>3</guid></item></rss>"};
    open_loaded(1180);
    ASSERT_TRUE(stage.press("web"));
    ASSERT_TRUE(stage.press(std::string(look::OPEN_ORIGINAL)));
    stage.serve();
    ASSERT_EQ(stage.other_actions.size(), 1u);
    const auto* open = stage.other_actions[0].as<kiv_core::element::services::action::OpenUrl>();
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->url, "https://forum.test/t/1");
    for (const char* title : {"script", "none"}) {
        ASSERT_TRUE(stage.press(title));
        EXPECT_FALSE(stage.shows(std::string(look::OPEN_ORIGINAL))) << title;
    }
    // Nor does anything else hand such a link to the host.
    look::open_link("javascript:alert(1)");
    look::open_link("file:///etc/passwd");
    stage.serve();
    EXPECT_EQ(stage.other_actions.size(), 1u);
}

TEST(TidingsLook, ItemTexts) {
    FeedItem item;
    item.date = "2024-05-07 08:09";
    EXPECT_EQ(look::meta_line(item, "论坛"), "论坛 · 2024-05-07 08:09");
    item.author = "ferris";
    EXPECT_EQ(look::meta_line(item, "论坛"), "论坛 · ferris · 2024-05-07 08:09");
    EXPECT_EQ(look::body_text(item), look::NO_BODY);
    item.summary = "short";
    EXPECT_EQ(look::body_text(item), "short");
    item.content = "long";
    EXPECT_EQ(look::body_text(item), "long");

    EXPECT_EQ(look::first_character(""), "?");
    EXPECT_EQ(look::first_character("Rust"), "R");
    EXPECT_EQ(look::first_character("论坛"), "论");
    EXPECT_EQ(look::first_character("😀 hi"), "😀");
    EXPECT_EQ(look::first_character("éa"), "é");
}

TEST(TidingsLook, WebLinks) {
    const std::pair<const char*, bool> cases[] = {
        {"https://forum.test/t/1", true}, {"http://forum.test", true},
        {"HTTPS://forum.test/", true},    {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},    {"mailto:a@b.test", false},
        {"ftp://forum.test", false},      {"https://", false},
        {"https:///path", false},         {"https://forum.test/a b", false},
        {"https://forum.test/\n", false}, {"", false},
        {" https://forum.test", false},
    };
    for (const auto& [link, web] : cases) {
        EXPECT_EQ(look::web_link(link), web) << link;
    }
}

}  // namespace
}  // namespace tidings
