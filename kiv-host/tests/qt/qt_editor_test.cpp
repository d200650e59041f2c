// Native text editors of the Qt backend's windows, on the test program's own X server.

#include "kiv-host/qt/qt_host.h"
#include "kiv-host/testing/qt_test_support.h"
#include "kiv-host/window/native_editor.h"

#include <gtest/gtest.h>

namespace kiv_host::qt {
namespace {

namespace t = testing;

struct QtEditorTest : ::testing::TestWithParam<bool> {
    void SetUp() override {
        if (!t::application()) GTEST_SKIP() << "no X server: " << t::problem();
        host = std::make_unique<QtHost>();
        window::WindowOptions options;
        options.content_rect = {60, 60, 300, 200};
        win = host->create_window(options);
        win->order_front(true);
        editor = win->create_editor(GetParam());
        ASSERT_TRUE(editor);
        editor->set_frame({10, 20, 200, GetParam() ? 100.0 : 24.0});
        editor->on_change = [this] { ++changes; };
        editor->on_composition = [this](const std::u16string& marked) { compositions.push_back(marked); };
        editor->on_focus = [this](bool in) { focus.push_back(in); };
        editor->focus();
    }
    void TearDown() override {
        if (editor) editor->remove();
        if (win) win->close();
    }
    QWidget* target() { return t::focus_widget(); }

    std::unique_ptr<QtHost> host;
    std::shared_ptr<window::HostWindow> win;
    std::shared_ptr<window::NativeEditor> editor;
    int changes = 0;
    std::vector<std::u16string> compositions;
    std::vector<bool> focus;
};

TEST_P(QtEditorTest, CodeChangesAreQuietAndTypingIsTheUsers) {
    EXPECT_EQ(editor->multi_line(), GetParam());
    editor->set_text(u"hello");
    EXPECT_EQ(editor->text(), u"hello");
    EXPECT_EQ(changes, 0);
    editor->set_selection({1, 3});
    EXPECT_EQ(editor->selection(), (window::TextRange{1, 3}));
    // A selection past the end stops at the end.
    editor->set_selection({4, 10});
    EXPECT_EQ(editor->selection(), (window::TextRange{4, 1}));

    ASSERT_TRUE(t::pump_until([&] { return editor->focused(); }));
    editor->set_selection({5, 0});
    t::type_text(target(), "!");
    EXPECT_EQ(editor->text(), u"hello!");
    EXPECT_GE(changes, 1);
    EXPECT_EQ(editor->selection(), (window::TextRange{6, 0}));
}

TEST_P(QtEditorTest, KeysWithCommandsAskFirst) {
    ASSERT_TRUE(t::pump_until([&] { return editor->focused(); }));
    std::vector<std::string> commands;
    editor->on_command = [&](const std::string& name) {
        commands.push_back(name);
        return name == "insertNewline:";  // the app handles Return itself
    };
    editor->set_text(u"ab");
    editor->set_selection({2, 0});
    t::send_key(target(), true, t::RETURN);
    t::send_key(target(), true, t::ESCAPE);
    EXPECT_EQ(commands, (std::vector<std::string>{"insertNewline:", "cancelOperation:"}));
    // The handled Return inserted nothing.
    EXPECT_EQ(editor->text(), u"ab");
}

TEST_P(QtEditorTest, CompositionsAreMarkedUntilCommitted) {
    ASSERT_TRUE(t::pump_until([&] { return editor->focused(); }));
    editor->set_text(u"x");
    editor->set_selection({1, 0});
    t::send_composition(target(), "ni");
    ASSERT_TRUE(editor->marked_range());
    EXPECT_EQ(*editor->marked_range(), (window::TextRange{1, 2}));
    t::send_composition(target(), "", "\xE4\xBD\xA0");  // 你
    EXPECT_FALSE(editor->marked_range());
    EXPECT_EQ(editor->text(), u"x\u4F60");
    EXPECT_EQ(compositions, (std::vector<std::u16string>{u"ni", u""}));
}

// Editing that ends mid-composition asks for the marked text to be committed. With no input method
// of the desktop's to do it, the editor commits it itself: the text holds it once, the composition
// has ended, and typing afterwards goes into the text rather than into a composition.
TEST_P(QtEditorTest, ACommitAskedForEndsTheCompositionWithItsText) {
    ASSERT_TRUE(t::pump_until([&] { return editor->focused(); }));
    editor->set_text(u"ab");
    editor->set_selection({2, 0});
    std::vector<std::u16string> asked;
    editor->on_should_change = [&](window::TextRange, const std::u16string& text) {
        asked.push_back(text);
        return true;
    };
    t::send_composition(target(), "k");
    editor->commit_marked();
    EXPECT_FALSE(editor->marked_range());
    EXPECT_EQ(editor->text(), u"abk");
    EXPECT_EQ(asked, (std::vector<std::u16string>{u"k"}));
    EXPECT_EQ(compositions, (std::vector<std::u16string>{u"k", u""}));
    // Nothing is left to commit a second time.
    editor->commit_marked();
    EXPECT_EQ(editor->text(), u"abk");
    t::type_text(target(), "z");
    EXPECT_EQ(editor->text(), u"abkz");
    EXPECT_FALSE(editor->marked_range());
}

TEST_P(QtEditorTest, FocusGeometryAndRemoval) {
    ASSERT_TRUE(t::pump_until([&] { return editor->focused(); }));
    EXPECT_EQ(focus.front(), true);
    EXPECT_EQ(editor->frame().x, 10);
    editor->set_text(u"abc");
    const auto at0 = editor->first_rect_for_range({0, 0});
    const auto at2 = editor->first_rect_for_range({2, 0});
    EXPECT_GE(at0.x, 10);  // content coordinates of the window
    EXPECT_GT(at2.x, at0.x);
    editor->unfocus();
    EXPECT_FALSE(editor->focused());
    EXPECT_EQ(focus.back(), false);
    editor->remove();
    // A removed editor keeps its last text and ignores changes.
    EXPECT_EQ(editor->text(), u"abc");
    editor->set_text(u"zzz");
    EXPECT_EQ(editor->text(), u"abc");
}

TEST(QtEditorSecure, ASecureLineHidesItsText) {
    if (!t::application()) GTEST_SKIP() << "no X server: " << t::problem();
    QtHost host;
    auto win = host.create_window({});
    auto editor = win->create_editor(false);
    editor->set_secure(true);
    editor->set_text(u"secret");
    EXPECT_EQ(editor->text(), u"secret");
    // What a range's rectangle measures is the shown text: dots as wide for every character.
    const double one = editor->first_rect_for_range({1, 0}).x - editor->first_rect_for_range({0, 0}).x;
    const double two = editor->first_rect_for_range({2, 0}).x - editor->first_rect_for_range({1, 0}).x;
    EXPECT_DOUBLE_EQ(one, two);
    editor->remove();
    win->close();
}

INSTANTIATE_TEST_SUITE_P(LineAndArea, QtEditorTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Area" : "Line"; });

}  // namespace
}  // namespace kiv_host::qt
