#include "kiv-platform-macos/system/clipboard.h"
#include "kiv-platform-macos/system/commands.h"
#include "kiv-platform-macos/system/dialogs.h"

#include "kiv-core/log/log.h"
#include "kiv-platform-macos/tests/shell_fixture.h"

namespace kiv_platform_macos::system {
namespace {

using kiv_core::ops::Command;
using kiv_core::ops::EventKind;
using kiv_core::ops::DialogButtonStyle;
using kiv_host::system::ClipboardContent;
namespace cmd = kiv_core::ops::command;

std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// The head of a PNG of the given size: signature and IHDR.
std::vector<uint8_t> png(uint32_t w, uint32_t h) {
    std::vector<uint8_t> b = bytes(std::string_view("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16));
    for (uint32_t v : {w, h})
        for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
    return b;
}
std::vector<uint8_t> tiff() { return bytes(std::string_view("II*\0\x08\0\0\0", 8)); }

class SystemTest : public testing::ShellTest {};

TEST_F(SystemTest, TextReadsAnswerWhetherTextIsThereAndReadItOnlyWhenAsked) {
    command(*shell, Command(cmd::ReadClipboard{1, false}));
    command(*shell, Command(cmd::SetClipboard{"grüße"}));
    command(*shell, Command(cmd::ReadClipboard{2, true}));
    command(*shell, Command(cmd::ReadClipboard{3, false}));
    EXPECT_EQ(answers(EventKind::Clipboard),
              (std::vector<std::string>{"id=1 has=false", "id=2 has=true", "id=3 has=true text=grüße"}));
}

TEST_F(SystemTest, ImageReadsPreferTheTableOrderAndAnswerOffTheMainThread) {
    struct Case {
        const char* name;
        ClipboardContent content;
        bool has_only;
        std::string answer;
    };
    auto png_bytes = png(3, 2);
    std::vector<Case> cases = {
        {"nothing", {{"text/plain;charset=utf-8", bytes("x")}}, false, "id=9 has=false"},
        {"asking only", {{"image/png", png_bytes}}, true, "id=9 has=true"},
        {"png before tiff", {{"image/tiff", tiff()}, {"image/png", png_bytes}}, false,
         "id=9 has=true uri=data:image/png;base64," + base64(png_bytes) + " width=3 height=2"},
        // A TIFF that cannot be read is answered as found.
        {"unreadable tiff only", {{"image/tiff", tiff()}}, false,
         "id=9 has=true uri=data:image/tiff;base64," + base64(tiff())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        link.events.clear();
        clipboard.write(c.content);
        command(*shell, Command(cmd::ReadClipboardImage{9, c.has_only}));
        host.manual_background().run_all();
        host.loop().drain();
        EXPECT_EQ(answers(EventKind::Clipboard), (std::vector<std::string>{c.answer}));
    }
}

TEST_F(SystemTest, AnImageAnswerForAShellThatStoppedIsDropped) {
    clipboard.write({{"image/png", png(1, 1)}});
    command(*shell, Command(cmd::ReadClipboardImage{4, false}));
    shell.reset();
    host.manual_background().run_all();
    host.loop().drain();
    EXPECT_TRUE(link.events.empty());
}

TEST_F(SystemTest, ImagesPastTheCapAreAnsweredWithTheirSize) {
    std::vector<uint8_t> big(MAX_IMAGE_ANSWER + 1, 0);
    auto payload = image_answer(5, true, big);
    ASSERT_NE(payload.field("tooLarge"), nullptr);
    EXPECT_EQ(payload.field("tooLarge")->as_number(), double(MAX_IMAGE_ANSWER + 1));
    EXPECT_EQ(payload.field("uri"), nullptr);
}

TEST_F(SystemTest, WritingAnImageTakesOnlyTheKnownTypes) {
    kiv_core::log::Capture capture;
    auto png_bytes = png(4, 4);
    set_clipboard_image(clipboard, "data:image/png;base64," + base64(png_bytes));
    EXPECT_EQ(clipboard.read("image/png"), png_bytes);
    set_clipboard_image(clipboard, "data:image/svg+xml;base64,PHN2Zy8+");
    set_clipboard_image(clipboard, "not a uri");
    EXPECT_EQ(clipboard.types(), (std::vector<std::string>{"image/png"}));
    EXPECT_EQ(capture.messages("kiv_platform_macos::system"),
              (std::vector<std::string>{"Clipboard.writeImage: unsupported image type image/svg+xml",
                                        "Clipboard.writeImage: not a base64 data: URI"}));
}

TEST_F(SystemTest, FileReadsGiveTheLocalPathsInOrder) {
    // A NUL, escaped or written out, would cut a path short: its line is left out.
    const std::string raw_nul("file:///raw\0nul\r\n", 17);
    clipboard.write({{"text/uri-list", bytes("# a comment\r\nfile:///home/a/One%20Two.txt\r\nhttps://example.com/x\r\n"
                                             "file://localhost/tmp/b\r\nfile://elsewhere/c\r\nfile:///bad%00nul\r\n" +
                                             raw_nul)}});
    command(*shell, Command(cmd::ReadClipboardFiles{6}));
    EXPECT_EQ(answers(EventKind::Clipboard), (std::vector<std::string>{"id=6 has=true files=/home/a/One Two.txt\n/tmp/b"}));
    clipboard.write({});
    command(*shell, Command(cmd::ReadClipboardFiles{7}));
    EXPECT_EQ(answers(EventKind::Clipboard).back(), "id=7 has=false files=");
}

TEST_F(SystemTest, APasteTakesTextHtmlAndFilesOrAnImage) {
    clipboard.write({{"text/plain;charset=utf-8", bytes("hello")},
                     {"text/html", bytes("<b>hello</b>")},
                     {"text/uri-list", bytes("file:///tmp/a\nfile:///tmp/b\n")}});
    auto paste = pasted(clipboard);
    EXPECT_EQ(paste.text, "hello");
    EXPECT_EQ(paste.html, "<b>hello</b>");
    EXPECT_EQ(paste.uris, (std::vector<std::string>{"/tmp/a", "/tmp/b"}));
    EXPECT_TRUE(paste.files.empty());
    EXPECT_TRUE(has_pasted_files(clipboard.types()));

    clipboard.write({{"image/gif", bytes("GIF89a\x05\0\x07\0")}});
    paste = pasted(clipboard);
    ASSERT_EQ(paste.files.size(), 1u);
    EXPECT_EQ(paste.files[0].mime_type, "image/gif");
    EXPECT_FALSE(has_pasted_files({"text/plain"}));
}

TEST(ImageHeaderTest, SizesComeFromEachFormatsHeader) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string_view type;
        std::optional<std::pair<uint32_t, uint32_t>> size;
    };
    auto b = [](std::initializer_list<int> v) {
        std::vector<uint8_t> out;
        for (int x : v) out.push_back(uint8_t(x));
        return out;
    };
    std::vector<Case> cases = {
        {"png", png(640, 480), "image/png", std::pair{640u, 480u}},
        {"gif", bytes(std::string_view("GIF87a\x20\x01\x10\x00", 10)), "image/gif", std::pair{288u, 16u}},
        {"bmp bottom-up",
         b({'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0, 10, 0, 0, 0, 0xfb, 0xff, 0xff, 0xff}),
         "image/bmp", std::pair{10u, 5u}},
        {"jpeg", b({0xff, 0xd8, 0xff, 0xe0, 0, 4, 0, 0, 0xff, 0xc0, 0, 17, 8, 0x01, 0x00, 0x02, 0x00, 3}), "image/jpeg",
         std::pair{512u, 256u}},
        {"webp extended",
         b({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X', 10, 0, 0, 0, 0, 0, 0, 0, 99, 0, 0,
            49, 0, 0}),
         "image/webp", std::pair{100u, 50u}},
        {"tiff", tiff(), "image/tiff", std::nullopt},
        {"text", bytes("hello"), "", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sniff_image(c.bytes), c.type) << c.name;
        EXPECT_EQ(image_size(c.bytes), c.size) << c.name;
    }
    EXPECT_EQ(base64(bytes("ab")), "YWI=");
    EXPECT_EQ(base64(bytes("abc")), "YWJj");
    EXPECT_EQ(base64(bytes("a")), "YQ==");
}

TEST(DialogOrderTest, ButtonsReadRightToLeftUnlessThereAreMoreOrItIsASheet) {
    using B = kiv_core::ops::DialogButton;
    struct Case {
        const char* name;
        std::vector<B> buttons;
        bool sheet;
        std::vector<int32_t> order;
        std::vector<std::string> keys;
        std::vector<bool> destructive;
    };
    std::vector<Case> cases = {
        {"cancel and ok",
         {{"Cancel", DialogButtonStyle::Cancel}, {"OK", DialogButtonStyle::Default}},
         false,
         {1, 0},
         {"\r", "\x1b"},
         {false, false}},
        {"destructive sheet",
         {{"Delete", DialogButtonStyle::Destructive}, {"Cancel", DialogButtonStyle::Cancel}},
         true,
         {0, 1},
         {"", "\x1b"},
         {true, false}},
        {"three defaults",
         {{"A", DialogButtonStyle::Default}, {"B", DialogButtonStyle::Default}, {"C", DialogButtonStyle::Default}},
         false,
         {0, 1, 2},
         {"", "", ""},
         {false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto built = build_alert(kiv_core::ops::Dialog{.id = 1, .title = "T", .buttons = c.buttons, .sheet = c.sheet});
        EXPECT_EQ(built.order, c.order);
        std::vector<std::string> keys;
        std::vector<bool> destructive;
        for (const auto& b : built.alert.buttons) {
            keys.push_back(b.key_equivalent);
            destructive.push_back(b.destructive);
        }
        EXPECT_EQ(keys, c.keys);
        EXPECT_EQ(destructive, c.destructive);
    }
    // Without a title the message is the alert's main text and nothing is informative.
    auto built = build_alert(kiv_core::ops::Dialog{.message = "Saved."});
    EXPECT_EQ(built.alert.message, "Saved.");
    EXPECT_EQ(built.alert.informative, "");
}

kiv_core::ops::Command dialog_command(uint32_t id, std::vector<kiv_core::ops::DialogButton> buttons, bool sheet = false) {
    return Command(cmd::Dialog{std::make_shared<kiv_core::ops::Dialog>(
        kiv_core::ops::Dialog{.id = id, .title = "Leave?", .message = "Unsaved feeds", .buttons = std::move(buttons), .sheet = sheet})});
}

TEST_F(SystemTest, ASheetOnTheMainWindowAnswersTheDialogsIndex) {
    command(*shell, dialog_command(21, {{"Cancel", DialogButtonStyle::Cancel}, {"OK", DialogButtonStyle::Default}}));
    auto sheet = alerts.sheet(main_window->id());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->message, "Leave?");
    EXPECT_EQ(sheet->informative, "Unsaved feeds");
    EXPECT_EQ(sheet->buttons[0].title, "OK");
    // The first button the host shows is the dialog's second.
    alerts.answer_sheet(main_window->id(), 0);
    EXPECT_EQ(answers(EventKind::Dialog), (std::vector<std::string>{"id=21 index=1"}));
    EXPECT_EQ(dialogs().shown(), 0u);
}

TEST_F(SystemTest, ModalAlertsRunOneAfterAnotherWhenNoWindowCanHoldASheet) {
    main_window->order_out();
    alerts.script_modal(1);
    alerts.script_modal(0);
    command(*shell, dialog_command(31, {{"Cancel", DialogButtonStyle::Cancel}, {"OK", DialogButtonStyle::Default}}));
    command(*shell, dialog_command(32, {{"Stay", DialogButtonStyle::Default}, {"Go", DialogButtonStyle::Destructive}}));
    EXPECT_TRUE(alerts.modals().empty());
    host.loop().drain();
    EXPECT_EQ(alerts.modals().size(), 2u);
    // Cancel is always last: response 1 is the dialog's button 0.
    EXPECT_EQ(answers(EventKind::Dialog), (std::vector<std::string>{"id=31 index=0", "id=32 index=1"}));
}

// Every alert the shell took is answered: one that goes with its stopped shell answers -1.
TEST_F(SystemTest, StoppingTheShellTakesItsAlertsDownWithoutAButton) {
    command(*shell, dialog_command(41, {{"OK", DialogButtonStyle::Default}}));
    ASSERT_TRUE(alerts.sheet(main_window->id()));
    dialogs().clear(shell->id());
    EXPECT_FALSE(alerts.sheet(main_window->id()));
    EXPECT_EQ(answers(EventKind::Dialog), (std::vector<std::string>{"id=41 index=-1"}));
    EXPECT_EQ(dialogs().shown(), 0u);
    // A waiting modal alert of a stopped shell never runs.
    link.events.clear();
    main_window->order_out();
    command(*shell, dialog_command(42, {{"OK", DialogButtonStyle::Default}}));
    dialogs().clear(shell->id());
    host.loop().drain();
    EXPECT_TRUE(alerts.modals().empty());
    EXPECT_EQ(answers(EventKind::Dialog), (std::vector<std::string>{"id=42 index=-1"}));
}

// A window holds one sheet at a time: the next comes up when the one before is answered.
TEST_F(SystemTest, TheSheetsOfOneWindowComeOneAfterAnother) {
    command(*shell, dialog_command(51, {{"OK", DialogButtonStyle::Default}}));
    command(*shell, dialog_command(52, {{"Stay", DialogButtonStyle::Default}, {"Go", DialogButtonStyle::Destructive}}));
    auto sheet = alerts.sheet(main_window->id());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->buttons.size(), 1u);
    EXPECT_TRUE(alerts.answer_sheet(main_window->id(), 0));
    sheet = alerts.sheet(main_window->id());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->buttons.size(), 2u);
    EXPECT_TRUE(alerts.answer_sheet(main_window->id(), 0));
    EXPECT_EQ(answers(EventKind::Dialog), (std::vector<std::string>{"id=51 index=0", "id=52 index=1"}));
    EXPECT_EQ(dialogs().shown(), 0u);
}

// A closing window takes its sheet, and the sheets waiting for it, down: each answers -1.
TEST_F(SystemTest, AClosingWindowAnswersItsSheetsWithoutAButton) {
    command(*shell, dialog_command(61, {{"OK", DialogButtonStyle::Default}}));
    command(*shell, dialog_command(62, {{"OK", DialogButtonStyle::Default}}));
    dialogs().window_closed(main_window->id());
    EXPECT_FALSE(alerts.sheet(main_window->id()));
    EXPECT_EQ(answers(EventKind::Dialog), (std::vector<std::string>{"id=62 index=-1", "id=61 index=-1"}));
    EXPECT_EQ(dialogs().shown(), 0u);
    // The host's late answer finds nothing to answer.
    EXPECT_FALSE(alerts.answer_sheet(main_window->id(), 0));
    EXPECT_EQ(answers(EventKind::Dialog).size(), 2u);
}

// The user dismisses a sheet only where the dialog lets them: then it answers -1.
TEST_F(SystemTest, OnlyACancelableDialogIsDismissedWithoutAButton) {
    for (const bool cancelable : {false, true}) {
        SCOPED_TRACE(cancelable ? "cancelable" : "not cancelable");
        link.events.clear();
        command(*shell, Command(cmd::Dialog{std::make_shared<kiv_core::ops::Dialog>(kiv_core::ops::Dialog{
                            .id = 71, .title = "Share", .buttons = {{"Mail", DialogButtonStyle::Default}, {"Copy", DialogButtonStyle::Default}},
                            .cancelable = cancelable, .sheet = true})}));
        auto sheet = alerts.sheet(main_window->id());
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->cancelable, cancelable);
        EXPECT_TRUE(sheet->column);
        EXPECT_EQ(alerts.escape_sheet(main_window->id()), cancelable);
        // Gone already, or not to be dismissed: the close control answers nothing either way.
        EXPECT_FALSE(alerts.close_sheet(main_window->id()));
        if (!cancelable) {
            EXPECT_TRUE(alerts.answer_sheet(main_window->id(), 1));
        }
        EXPECT_EQ(answers(EventKind::Dialog),
                  (std::vector<std::string>{cancelable ? "id=71 index=-1" : "id=71 index=1"}));
    }
}

// Without a display no URL opens: every request is answered as not opened, and only URLs reach the host.
TEST_F(SystemTest, OpenUrlHandsOnlyUrlsToTheDesktop) {
    struct Case {
        std::string url;
        bool opened;
    };
    for (const Case& c : {Case{"https://example.com/feed?x=1", false}, Case{"mailto:someone@example.com", false},
                          Case{"https://example.com/a b", false}, Case{"--help", false}, Case{"-e https://x", false},
                          Case{"https://x\n-o", false}, Case{"", false}}) {
        link.events.clear();
        command(*shell, Command(cmd::OpenUrl{8, c.url}));
        EXPECT_EQ(answers(EventKind::OpenUrl),
                  (std::vector<std::string>{std::string("id=8 opened=") + (c.opened ? "true" : "false")}))
            << c.url;
    }
    EXPECT_EQ(system.asked_urls(),
              (std::vector<std::string>{"https://example.com/feed?x=1", "mailto:someone@example.com"}));
}

TEST_F(SystemTest, LeavingAndGoingBackRunLaterAndUnsupportedCommandsAreOnlyLogged) {
    int exits = 0, backs = 0;
    std::vector<bool> fps;
    shell->hooks.exit_app = [&] { ++exits; };
    shell->hooks.back = [&] { ++backs; };
    shell->hooks.fps = [&](bool on) { fps.push_back(on); };
    command(*shell, Command(cmd::ExitApp{}));
    command(*shell, Command(cmd::Back{}));
    command(*shell, Command(cmd::PerfMonitor{true}));
    EXPECT_EQ(exits + backs, 0);
    host.loop().drain();
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(backs, 1);
    EXPECT_EQ(fps, (std::vector<bool>{true}));

    kiv_core::log::set_max_level(kiv_core::log::Level::Debug);
    kiv_core::log::Capture capture;
    command(*shell, Command(cmd::Reload{}));
    command(*shell, Command(cmd::CancelPress{}));
    kiv_core::log::set_max_level(kiv_core::log::Level::Info);
    EXPECT_EQ(capture.messages("kiv_platform_macos::system"), (std::vector<std::string>{"macos: command Reload is not supported"}));
    EXPECT_TRUE(link.events.empty());
}

}  // namespace
}  // namespace kiv_platform_macos::system
