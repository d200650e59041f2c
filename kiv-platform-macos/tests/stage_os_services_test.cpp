// The desktop's services as a running application reaches them, from the engine's requests to the
// platform's answers: image picks through the panel and the worker, notifications with the
// notification service (permission, shows, presses kept until the engine listens), and the file
// manager's actions judged by the application's file grants.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/core/core.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/file_requests.h"
#include "kiv-core/element/services.h"
#include "kiv-host/canvas/image.h"
#include "kiv-platform-macos/picker/picker.h"
#include "kiv-platform-macos/testing/headless_services.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>

namespace kiv_platform_macos::testing {
namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
namespace amb = kiv_core::element::ambient::action;
namespace svc = kiv_core::element::services::action;
namespace fs = std::filesystem;
using kiv_core::element::task::Action;
using kiv_core::element::task::Answer;
using kiv_core::notifications::NotificationPermission;

struct Blank {
    using Props = component::NoProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "test::Blank";
    static builder::ElNode view(Props&, uint32_t) { return builder::View().w(10).h(10); }
};

component::Root blank() {
    return component::Root::of<Blank>([] { return component::NoProps{}; });
}

// A directory of the test's own, removed with it.
struct TempDir {
    TempDir() {
        static std::atomic<int> serial{0};
        root = fs::temp_directory_path() / ("kiv-stage-os-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        fs::remove_all(root);
        fs::create_directories(root);
        root = fs::canonical(root);
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        fs::create_directories((root / name).parent_path());
        std::ofstream(root / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return (root / name).string();
    }
    fs::path root;
};

template <class T>
std::optional<T> polled(AppStage& stage, const Answer<T>& answer) {
    std::optional<T> out;
    EXPECT_TRUE(stage.on_engine([&](kiv_core::core::Core&) {
        kiv_core::element::task::Context cx;
        out = answer.poll(cx);
    }));
    return out;
}

void act(AppStage& stage, Action action) {
    auto shared = std::make_shared<Action>(std::move(action));
    ASSERT_TRUE(stage.on_engine([&](kiv_core::core::Core& core) { core.apply_action(std::move(*shared)); }));
    ASSERT_TRUE(stage.settle());
}

std::vector<uint8_t> png_of(int w, int h) {
    kiv_host::canvas::Image image(w, h);
    image.fill(0xFF208040);
    return *image.encode_png();
}

TEST(StageOsServices, AnImagePickGoesThroughThePanelAndTheWorkerBackToTheEngine) {
    TempDir dir;
    const std::string big = dir.write("big.png", png_of(400, 200));
    const std::string small = dir.write("small.png", png_of(40, 20));
    AppStage stage(blank());
    ASSERT_TRUE(stage.started());

    kiv_core::picker::PickRequest request;
    request.limit = 2;
    request.max_dimension = kiv_core::geometry::DevicePixels(100);
    Answer<std::vector<kiv_core::picker::PickedFile>> answer;
    act(stage, Action::of(svc::PickImages{request, answer}));
    auto shown = stage.services().file_panels.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].second, picker::image_panel(request));
    EXPECT_FALSE(polled(stage, answer));

    ASSERT_TRUE(stage.services().file_panels.choose({big, small}));
    ASSERT_TRUE(stage.settle());
    auto files = polled(stage, answer);
    ASSERT_TRUE(files);
    ASSERT_EQ(files->size(), 2u);
    EXPECT_EQ((*files)[0].name, "big.png");
    EXPECT_EQ((*files)[0].mime, "image/png");
    EXPECT_EQ((*files)[0].size.width.value, 100);
    EXPECT_EQ((*files)[0].size.height.value, 50);
    EXPECT_EQ((*files)[1].size.width.value, 40);

    // A cancelled panel answers no images.
    Answer<std::vector<kiv_core::picker::PickedFile>> cancelled;
    act(stage, Action::of(svc::PickImages{request, cancelled}));
    ASSERT_TRUE(stage.services().file_panels.cancel());
    ASSERT_TRUE(stage.settle());
    EXPECT_EQ(polled(stage, cancelled), std::optional<std::vector<kiv_core::picker::PickedFile>>(std::vector<kiv_core::picker::PickedFile>{}));
}

TEST(StageOsServices, NotificationsAreAnsweredByTheServiceAndPressesWaitForTheEngine) {
    AppStage stage(blank());
    ASSERT_TRUE(stage.started());
    auto& desktop = stage.services().notifications;

    // Nobody answers on this desktop yet: nothing may be shown.
    Answer<NotificationPermission> before;
    act(stage, Action::of(amb::RequestNotificationPermission{before}));
    EXPECT_EQ(polled(stage, before), NotificationPermission::Unavailable);
    Answer<bool> not_shown;
    act(stage, Action::of(amb::ShowNotification{{"n0", "Hello", "", false}, not_shown}));
    EXPECT_EQ(polled(stage, not_shown), false);

    desktop.set_service(true);
    Answer<NotificationPermission> granted;
    act(stage, Action::of(amb::NotificationPermission{granted}));
    EXPECT_EQ(polled(stage, granted), NotificationPermission::Granted);
    for (const char* id : {"n1", "n2"}) {
        Answer<bool> shown;
        act(stage, Action::of(amb::ShowNotification{{id, "New items", "3 unread", true}, shown}));
        EXPECT_EQ(polled(stage, shown), true);
    }
    ASSERT_EQ(desktop.showing().size(), 2u);
    EXPECT_EQ(desktop.showing()[0], (kiv_host::system::DesktopNotification{"n1", "New items", "3 unread", true}));

    // Pressed before the engine listens: kept, and delivered once it does.
    ASSERT_TRUE(desktop.press("n2"));
    ASSERT_TRUE(stage.settle());
    Answer<kiv_core::element::ambient::Superseded<std::string>> press;
    act(stage, Action::of(amb::NextNotificationPress{press}));
    auto pressed = polled(stage, press);
    ASSERT_TRUE(pressed && *pressed);
    EXPECT_EQ(**pressed, "n2");
    // Then every press goes straight to it.
    Answer<kiv_core::element::ambient::Superseded<std::string>> next;
    act(stage, Action::of(amb::NextNotificationPress{next}));
    EXPECT_FALSE(polled(stage, next));
    ASSERT_TRUE(desktop.press("n1"));
    ASSERT_TRUE(stage.settle());
    auto second = polled(stage, next);
    ASSERT_TRUE(second && *second);
    EXPECT_EQ(**second, "n1");
}

TEST(StageOsServices, TheFileManagerActsOnlyOnPathsTheGrantsHold) {
    TempDir dir;
    const std::string readable = dir.write("readable/a.txt", {'a'});
    fs::create_directories(dir.root / "writable");
    // Never made: the trash itself refuses it, after the grants let it through. (The desktop's trash
    // is left to the file-request tests, which own the process's one data directory.)
    const std::string writable = (dir.root / "writable" / "c.txt").string();
    const std::string other = dir.write("other/b.txt", {'b'});
    fs::create_symlink(other, dir.root / "readable" / "link.txt");
    const std::string link = (dir.root / "readable" / "link.txt").string();
    std::ofstream(dir.root / "kiv.json") << R"({"capabilities": {"fs": {"read": [")" << (dir.root / "readable").string()
                                         << R"("], "write": [")" << (dir.root / "writable").string() << R"("]}}})";
    StageOptions options;
    options.app_dir = dir.root;
    AppStage stage(blank(), options);
    ASSERT_TRUE(stage.started());

    namespace fd = kiv_core::file_dialog;
    using kiv_core::element::task::FileAnswer;
    const auto ask = [&](fd::FileRequest request) -> std::string {
        auto many = std::make_shared<kiv_core::element::task::Output<FileAnswer::ManyResult>>();
        auto shared = std::make_shared<kiv_core::element::task::Action>(
            Action::of(svc::FileRequest{std::move(request), FileAnswer{FileAnswer::Kind::Many, many, nullptr, nullptr}}));
        EXPECT_TRUE(stage.on_engine([&](kiv_core::core::Core& core) { core.apply_action(std::move(*shared)); }));
        EXPECT_TRUE(stage.settle());
        std::optional<FileAnswer::ManyResult> result;
        EXPECT_TRUE(stage.on_engine([&](kiv_core::core::Core&) {
            kiv_core::element::task::Context cx;
            result = many->poll(cx);
        }));
        if (!result) return "unanswered";
        if (!*result) return "error: " + result->error();
        return "done";
    };
    const std::string no_read = "filesystem read is not granted by capabilities.fs";
    const std::string no_write = "filesystem write is not granted by capabilities.fs";
    struct Case {
        const char* name;
        fd::FileRequest request;
        std::string expected;
    };
    const Case cases[] = {
        // The headless desktop has no application to open a file with: a granted path gets that far.
        {"open a granted file", fd::OpenPath{readable}, "error: no app opened `" + readable + "`"},
        {"open a file outside the grants", fd::OpenPath{other}, "error: `" + other + "`: " + no_read},
        {"open a link out of the grants", fd::OpenPath{link}, "error: `" + link + "`: " + no_read},
        {"reveal a file outside the grants", fd::RevealPath{other}, "error: `" + other + "`: " + no_read},
        {"trash a file only read is granted for", fd::MoveToTrash{readable}, "error: `" + readable + "`: " + no_write},
    };
    for (const Case& c : cases) EXPECT_EQ(ask(c.request), c.expected) << c.name;
    const std::string trashed = ask(fd::MoveToTrash{writable});
    EXPECT_TRUE(trashed.starts_with("error: ")) << trashed;
    EXPECT_EQ(trashed.find("capabilities.fs"), std::string::npos) << trashed;
    EXPECT_EQ(stage.services().system.asked_urls(), std::vector<std::string>{"file://" + readable});
    EXPECT_TRUE(fs::exists(readable));
    EXPECT_TRUE(fs::exists(other));
}

}  // namespace
}  // namespace kiv_platform_macos::testing
