// The desktop's open and save panels as Qt file dialogs, driven as the user would: what each panel
// is set up to choose, the paths a confirmation answers, a cancel, and a panel whose window goes.

#include "kiv-host/qt/qt_file_panels.h"
#include "kiv-host/qt/qt_host.h"
#include "kiv-host/testing/qt_test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

namespace kiv_host::qt {
namespace {

using system::FilePanel;
using Chosen = std::optional<std::vector<std::string>>;

class QtFilePanelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::application()) GTEST_SKIP() << "no X server: " << testing::problem();
        dir = std::filesystem::temp_directory_path() / ("kiv-qt-panels-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "folder");
        dir = std::filesystem::canonical(dir);
        for (const char* name : {"a.png", "b.jpg", "c.txt"}) std::ofstream(dir / name) << name;
        // The Qt application has to exist before the host's run loop is made.
        host = std::make_unique<QtHost>();
        window = host->create_window({.content_rect = {100, 100, 400, 300}, .title = "Panels"});
        window->order_front(true);
        panels = std::make_unique<QtFilePanels>([this](uint64_t id) { return host->widget(id); });
    }
    void TearDown() override {
        panels.reset();
        window.reset();
        host.reset();
        std::filesystem::remove_all(dir);
    }

    // Shows the panel and waits until its dialog is up.
    void begin(FilePanel panel, bool on_window = true) {
        std::optional<system::PanelWindow> on;
        if (on_window) on = window->id();
        panels->begin(on, std::move(panel), [this](Chosen c) {
            answers.push_back(std::move(c));
        });
        ASSERT_TRUE(testing::pump_until([] { return testing::open_file_dialog().has_value(); }));
    }
    // Waits for the panel's one answer.
    Chosen answer() {
        EXPECT_TRUE(testing::pump_until([this] { return !answers.empty(); }));
        if (answers.empty()) return std::nullopt;
        Chosen out = answers.front();
        answers.erase(answers.begin());
        return out;
    }
    std::string at(const char* name) const { return (dir / name).string(); }

    std::filesystem::path dir;
    std::unique_ptr<QtHost> host;
    std::shared_ptr<window::HostWindow> window;
    std::unique_ptr<QtFilePanels> panels;
    std::vector<Chosen> answers;
};

TEST_F(QtFilePanelsTest, AnOpenPanelShowsItsSetUpAndAnswersTheChosenFiles) {
    FilePanel panel;
    panel.multiple = true;
    panel.message = "Pick pictures";
    panel.prompt = "Use";
    panel.directory = dir.string();
    panel.extensions = {"png", "jpg"};
    begin(panel);
    auto view = testing::open_file_dialog();
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->save);
    EXPECT_EQ(view->mode, "files");
    EXPECT_TRUE(view->read_only) << "a panel that may not make folders changes nothing";
    EXPECT_TRUE(view->window_modal);
    EXPECT_TRUE(view->has_window);
    EXPECT_EQ(view->title, "Pick pictures");
    EXPECT_EQ(view->accept_label, "Use");
    EXPECT_EQ(view->directory, dir.string());
    EXPECT_EQ(view->name_filters, std::vector<std::string>{"*.png *.jpg"});
    ASSERT_TRUE(testing::confirm_open_file_dialog({"a.png", "b.jpg"}));
    EXPECT_EQ(answer(), Chosen(std::vector<std::string>{at("a.png"), at("b.jpg")}));
    EXPECT_FALSE(testing::open_file_dialog());
}

TEST_F(QtFilePanelsTest, EachKindOfPanelChoosesWhatItIsFor) {
    struct Case {
        const char* name;
        FilePanel panel;
        std::string mode;
        bool save;
        std::vector<std::string> typed;
        std::vector<std::string> chosen;
    };
    FilePanel one;
    one.directory = dir.string();
    FilePanel folders;
    folders.files = false;
    folders.directories = true;
    folders.create_directories = true;
    folders.directory = dir.string();
    FilePanel save;
    save.kind = FilePanel::Kind::Save;
    save.create_directories = true;
    save.directory = dir.string();
    save.name = "notes.txt";
    const Case cases[] = {
        {"one file", one, "file", false, {"c.txt"}, {at("c.txt")}},
        {"a folder", folders, "directory", false, {"folder"}, {at("folder")}},
        {"a file to save", save, "any", true, {"new.txt"}, {at("new.txt")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        begin(c.panel);
        auto view = testing::open_file_dialog();
        ASSERT_TRUE(view);
        EXPECT_EQ(view->mode, c.mode);
        EXPECT_EQ(view->save, c.save);
        EXPECT_EQ(view->read_only, !c.panel.create_directories);
        if (c.panel.name) {
            EXPECT_EQ(view->name, *c.panel.name);
        }
        ASSERT_TRUE(testing::confirm_open_file_dialog(c.typed));
        EXPECT_EQ(answer(), Chosen(c.chosen));
    }
}

TEST_F(QtFilePanelsTest, ACancelAndAWindowThatGoesAnswerNothingOnce) {
    FilePanel panel;
    panel.directory = dir.string();
    // On its own, with no window to hang on: modal to the whole application.
    begin(panel, false);
    auto view = testing::open_file_dialog();
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->has_window);
    EXPECT_FALSE(view->window_modal);
    ASSERT_TRUE(testing::escape_in_open_modal());
    EXPECT_EQ(answer(), Chosen());

    begin(panel);
    window->close();
    window.reset();
    EXPECT_EQ(answer(), Chosen());
    EXPECT_TRUE(answers.empty()) << "one answer per panel";
}

}  // namespace
}  // namespace kiv_host::qt
