// File panels and file-manager actions: what panel each request shows, what the user's choice or
// cancel answers, the messages of failed actions, the trash, and file picks read off the main
// thread. Every answer goes to node 1 with the request's id.

#include "kiv-platform-macos/file_requests/file_requests.h"

#include "kiv-host/headless/file_panels.h"
#include "kiv-platform-macos/system/commands.h"
#include "kiv-platform-macos/tests/shell_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kiv_platform_macos::file_requests {
namespace {

using kiv_core::ops::Command;
using kiv_core::ops::EventKind;
using kiv_host::system::FilePanel;
namespace cmd = kiv_core::ops::command;
namespace fd = kiv_core::file_dialog;
using kiv_core::picker::FileFilter;

class FileRequests : public testing::ShellTest {
protected:
    void SetUp() override {
        testing::ShellTest::SetUp();
        shell = app::Shell::make({host, system, clipboard, alerts, menus, tray, nullptr, &panels}, link, 4);
        shell->windows().set_main(main_window, kiv_host::layer::Layer::create());
        dir = std::filesystem::temp_directory_path() / ("kiv-file-requests-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "data");
        // The user's trash lies under this data directory. GIO reads it once per process, so every
        // case names the same one.
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    }
    void TearDown() override {
        std::filesystem::remove_all(dir);
        ::unsetenv("XDG_DATA_HOME");
    }

    void ask(uint32_t id, fd::FileRequest request) {
        system::command(*shell, Command(cmd::FileRequest{id, std::make_shared<const fd::FileRequest>(std::move(request))}));
    }
    // The answers to file requests, as "id: paths | error".
    std::vector<std::string> file_answers() {
        std::vector<std::string> out;
        for (const auto& sent : link.events) {
            const auto* a = sent.payload.get_if<kiv_core::ops::payload::FileRequest>();
            if (sent.node != 1 || sent.kind != EventKind::FileRequest || !a) continue;
            std::string line = std::to_string(a->request) + ":";
            for (const auto& p : a->paths) line += " " + p;
            if (a->error) line += " | " + *a->error;
            out.push_back(line);
        }
        return out;
    }
    std::filesystem::path write_file(const std::string& name, size_t bytes) {
        const auto path = dir / name;
        std::ofstream(path) << std::string(bytes, 'x');
        return path;
    }

    kiv_host::headless::HeadlessFilePanels panels;
    std::filesystem::path dir;
};

TEST_F(FileRequests, DialogsShowThePanelTheyAskFor) {
    const std::vector<FileFilter> filters{{"Images", {"png", "jpg"}}, {"Pictures", {"png", "gif"}}};
    struct Shown {
        const char* what;
        fd::FileRequest request;
        FilePanel panel;
    };
    FilePanel files;
    files.extensions = {"png", "jpg", "gif"};
    files.message = "Pick";
    files.prompt = "Use";
    files.directory = "/home";
    FilePanel folders;
    folders.files = false;
    folders.directories = folders.create_directories = folders.multiple = true;
    FilePanel both;
    both.directories = both.create_directories = true;
    both.extensions = {"png", "jpg", "gif"};
    FilePanel save;
    save.kind = FilePanel::Kind::Save;
    save.create_directories = true;
    save.name = "notes.txt";
    save.extensions = {"png", "jpg", "gif"};
    const Shown cases[] = {
        {"files, repeated extensions once", fd::OpenDialog{fd::OpenDialogKind::Files, false, filters, "Pick", "Use", "/home"}, files},
        {"folders take no file types", fd::OpenDialog{fd::OpenDialogKind::Folders, true, filters, {}, {}, {}}, folders},
        {"files and folders", fd::OpenDialog{fd::OpenDialogKind::FilesAndFolders, false, filters, {}, {}, {}}, both},
        {"save", fd::SaveDialog{"notes.txt", filters, {}, {}, {}}, save},
    };
    uint32_t id = 1;
    for (const auto& c : cases) {
        ask(id++, c.request);
        auto shown = panels.shown();
        ASSERT_EQ(shown.size(), 1u) << c.what;
        EXPECT_EQ(shown[0].second, c.panel) << c.what;
        EXPECT_EQ(shown[0].first, main_window->id()) << "panels hang on the main window";
        panels.cancel();
    }
    // Every cancel answers with no paths and no error.
    EXPECT_EQ(file_answers(), (std::vector<std::string>{"1:", "2:", "3:", "4:"}));
}

TEST_F(FileRequests, ChosenPathsAnswerInTheirOrderAndASavePanelAnswersOne) {
    ask(7, fd::OpenDialog{fd::OpenDialogKind::Files, true, {}, {}, {}, {}});
    ask(8, fd::SaveDialog{});
    EXPECT_TRUE(panels.choose({"/a/one", "/b/two"}));
    EXPECT_TRUE(panels.choose({"/c/saved"}));
    EXPECT_FALSE(panels.cancel());
    EXPECT_EQ(file_answers(), (std::vector<std::string>{"7: /a/one /b/two", "8: /c/saved"}));
}

TEST_F(FileRequests, PathActionsAnswerWhatBecameOfThem) {
    const auto file = write_file("report.txt", 3);
    // Nothing on this desktop opens files, and no file manager is on the bus.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus").string()).c_str(), 1);
    ask(1, fd::OpenPath{file.string()});
    ask(2, fd::RevealPath{(dir / "gone.txt").string()});
    ask(3, fd::RevealPath{file.string()});
    ask(4, fd::OpenPath{std::string("/tmp/bad\xff name")});
    const auto d = dir.string();
    EXPECT_EQ(file_answers(), (std::vector<std::string>{"1: | no app opened `" + d + "/report.txt`",
                                                        "2: | `" + d + "/gone.txt` does not exist", "3:",
                                                        "4: | no app opened `/tmp/bad\xef\xbf\xbd name`"}));
    // The desktop was asked with file URLs: the file, the folder of the revealed file, the bad name
    // with its byte replaced.
    EXPECT_EQ(system.asked_urls(),
              (std::vector<std::string>{file_url(file.string()), file_url(d), "file:///tmp/bad%EF%BF%BD%20name"}));
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

TEST_F(FileRequests, NothingIsShownOrAnsweredWithoutAnEngine) {
    link.running = false;
    ask(1, fd::OpenDialog{});
    system::command(*shell, Command(cmd::PickFiles{2, std::make_shared<const kiv_core::picker::FilePickRequest>()}));
    EXPECT_TRUE(panels.shown().empty());
    EXPECT_TRUE(link.events.empty());
}

TEST_F(FileRequests, PickedFilesAreReadByAWorkerAndAnswered) {
    const auto a = write_file("a.png", 5);
    const auto b = write_file("b.png", 12);
    kiv_core::picker::FilePickRequest request;
    request.limit = 2;
    request.filters = {{"Images", {"png"}}, {"Anything", {}}};
    system::command(*shell, Command(cmd::PickFiles{6, std::make_shared<const kiv_core::picker::FilePickRequest>(request)}));
    ASSERT_EQ(panels.shown().size(), 1u);
    FilePanel expected;
    expected.multiple = true;
    expected.extensions = {"png"};
    EXPECT_EQ(panels.shown()[0].second, expected);
    // A folder and a missing file are left out; past the limit nothing is read.
    panels.choose({a.string(), dir.string(), (dir / "missing").string()});
    EXPECT_TRUE(link.events.empty()) << "nothing is read on the main thread";
    host.manual_background().run_all();
    host.loop().drain();
    ASSERT_EQ(link.events.size(), 1u);
    const auto* pick = link.events[0].payload.get_if<kiv_core::ops::payload::Pick>();
    ASSERT_TRUE(pick);
    EXPECT_EQ(pick->request, 6u);
    ASSERT_EQ(pick->files.size(), 1u);
    EXPECT_EQ(pick->files[0].name, "a.png");
    EXPECT_EQ(pick->files[0].data.bytes().size(), 5u);

    // One file at most: a single-choice panel, and a cancel answers an empty list.
    link.events.clear();
    request.limit = 1;
    system::command(*shell, Command(cmd::PickFiles{7, std::make_shared<const kiv_core::picker::FilePickRequest>(request)}));
    EXPECT_FALSE(panels.shown()[0].second.multiple);
    panels.cancel();
    host.manual_background().run_all();
    host.loop().drain();
    ASSERT_EQ(link.events.size(), 1u);
    EXPECT_TRUE(link.events[0].payload.get_if<kiv_core::ops::payload::Pick>()->files.empty());
    (void)b;
}

TEST_F(FileRequests, TrashMovesTheItemIntoTheUsersTrash) {
    const auto data = dir / "data";
    const auto file = write_file("old.txt", 4);
    ask(3, fd::MoveToTrash{file.string()});
    EXPECT_EQ(file_answers(), std::vector<std::string>{"3:"});
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(std::filesystem::exists(data / "Trash" / "files" / "old.txt"));
    // An item that is not there cannot go.
    link.events.clear();
    ask(4, fd::MoveToTrash{file.string()});
    ASSERT_EQ(file_answers().size(), 1u);
    EXPECT_NE(file_answers()[0].find("4: | "), std::string::npos) << file_answers()[0];
}

}  // namespace
}  // namespace kiv_platform_macos::file_requests
