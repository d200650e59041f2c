// An application's grants as its launch reads them from "kiv.json" in its directory: the engine
// judges what the application asks for by them (here, the local image files a page shows), reads
// local files only under the roots they name, and an application whose kiv.json cannot be read
// does not start.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/app/app.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/core/core.h"
#include "kiv-core/element/asset/image_src.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/log/log.h"
#include "kiv-platform-macos/image/loader.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <set>

namespace kiv_platform_macos::testing {
namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
namespace fs = std::filesystem;
using kiv_core::element::SharedString;
using kiv_core::element::asset::ImageSrc;

// The image files the page shows, set before each start.
std::vector<std::string>& page_images() {
    static std::vector<std::string> images;
    return images;
}

struct ImagesPage {
    using Props = component::NoProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "test::ImagesPage";
    static builder::ElNode view(Props&, uint32_t) {
        std::vector<builder::ElNode> images;
        for (const std::string& path : page_images())
            images.push_back(builder::into_element(builder::Image(ImageSrc::from_uri(SharedString(path))).w(10).h(10)));
        return builder::View().flex_col().children(std::move(images));
    }
};

// An application directory of its own, with two folders of images inside it.
struct AppDir {
    AppDir() {
        static std::atomic<int> serial{0};
        root = fs::temp_directory_path() / ("kiv-stage-caps-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        fs::remove_all(root);
        fs::create_directories(root / "granted");
        fs::create_directories(root / "other");
        root = fs::canonical(root);
        for (const char* name : {"granted/a.png", "other/b.png"}) std::ofstream(root / name) << "not drawn";
    }
    ~AppDir() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    void manifest(const std::string& text) const { std::ofstream(root / "kiv.json") << text; }
    std::string at(const char* rest) const { return (root / rest).string(); }
    fs::path root;
};

StageOptions in(const AppDir& dir) {
    StageOptions options;
    options.width = 200;
    options.height = 200;
    options.app_dir = dir.root;
    return options;
}

// What the engine refused while the page came up.
std::set<std::string> denials(AppStage& stage) {
    std::set<std::string> seen;
    EXPECT_TRUE(stage.on_engine([&](kiv_core::core::Core& core) { seen = core.denials; }));
    return seen;
}

TEST(StageCapabilities, TheImagesAPageMayShowAreTheOnesItsKivJsonGrants) {
    AppDir dir;
    const std::string granted = dir.at("granted/a.png");
    const std::string other = dir.at("other/b.png");
    page_images() = {granted, other};
    const std::string advice =
        "is not granted: a local file is read under capabilities.fs.read in kiv.json: add a root that holds it "
        "(desktop apps)";
    struct Case {
        const char* name;
        std::optional<std::string> manifest;
        std::set<std::string> refused;
    };
    const Case cases[] = {
        {"no kiv.json: nothing declared, nothing refused", std::nullopt, {}},
        {"a kiv.json without capabilities", R"({"name": "Images"})", {}},
        {"an absolute root", R"({"capabilities": {"fs": {"read": [")" + dir.at("granted") + R"("]}}})",
         {"the image " + other + " " + advice}},
        {"a root in the app's own directory", R"({"capabilities": {"fs": {"read": ["${pluginDir}/granted"]}}})",
         {"the image " + other + " " + advice}},
        {"both roots", R"({"capabilities": {"fs": {"read": ["${pluginDir}/granted", "${pluginDir}/other"]}}})", {}},
        {"capabilities that grant no files", R"({"capabilities": {"network": {"hosts": ["*"]}}})",
         {"the image " + granted + " " + advice, "the image " + other + " " + advice}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir.root / "kiv.json");
        if (c.manifest) dir.manifest(*c.manifest);
        AppStage stage(component::Root::of<ImagesPage>([] { return component::NoProps{}; }), in(dir));
        ASSERT_TRUE(stage.started());
        EXPECT_EQ(denials(stage), c.refused);
        // The granted files are being read: their answers come back to this stage's loop, so the
        // reads end while it still runs.
        kiv_platform_macos::image::loader::Loader::shared().wait_idle();
        EXPECT_TRUE(stage.settle());
    }
}

TEST(StageCapabilities, AnAppWhoseKivJsonCannotBeReadDoesNotStart) {
    AppDir dir;
    page_images() = {};
    const std::string file = (dir.root / "kiv.json").string();
    struct Case {
        std::string manifest;
        std::string error;
    };
    const Case cases[] = {
        {R"({"capabilities": )",
         file + ": not JSON: parse error at line 1, column 18: syntax error while parsing value - unexpected end of "
                "input; expected '[', '{', or a literal"},
        {"[]", file + ": expected an object, not a list"},
        {R"({"capabilities": {"files": {}}})",
         file + ": capabilities: unknown key `files` (known keys: fs, network, process, windows, host, webview, "
                "openUrl, audio, clipboard, notifications, picker, speech, statusBar)"},
        {R"({"capabilities": {"fs": {"read": "/tmp"}}})", file + ": capabilities.fs.read: expected a list of texts, not a text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.manifest);
        dir.manifest(c.manifest);
        kiv_core::log::Capture capture;
        {
            AppStage stage(component::Root::of<ImagesPage>([] { return component::NoProps{}; }), in(dir));
            EXPECT_FALSE(stage.started());
            // No window opened.
            EXPECT_EQ(stage.app().shell(), nullptr);
        }
        EXPECT_EQ(capture.messages("kiv_platform_macos::app"),
                  std::vector<std::string>{"the app cannot start: " + c.error});
    }
    // A kiv.json that is no file at all.
    fs::remove(dir.root / "kiv.json");
    fs::create_directory(dir.root / "kiv.json");
    kiv_core::log::Capture capture;
    {
        AppStage stage(component::Root::of<ImagesPage>([] { return component::NoProps{}; }), in(dir));
        EXPECT_FALSE(stage.started());
    }
    EXPECT_EQ(capture.messages("kiv_platform_macos::app"),
              std::vector<std::string>{"the app cannot start: " + file + ": cannot be read: Is a directory"});
}

}  // namespace
}  // namespace kiv_platform_macos::testing
