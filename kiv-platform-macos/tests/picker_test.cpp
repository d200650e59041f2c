// Image picks: the panel they show, the size a re-encoded image gets, which images are handed on as
// they are and which are re-encoded (scaled, turned upright, typed), which are left out, and the
// answer that comes back from the worker.

#include "kiv-platform-macos/picker/picker.h"

#include "kiv-host/canvas/canvas.h"
#include "kiv-host/headless/file_panels.h"
#include "kiv-platform-macos/image/decode.h"
#include "kiv-platform-macos/system/commands.h"
#include "kiv-platform-macos/tests/image_support.h"
#include "kiv-platform-macos/tests/shell_fixture.h"

#include <filesystem>
#include <fstream>

namespace kiv_platform_macos::picker {
namespace {

using kiv_core::ops::Command;
using kiv_core::picker::PickFormat;
using kiv_core::picker::PickRequest;
using kiv_platform_macos::testing::jpeg::jpeg_of;
using Bytes = std::vector<uint8_t>;
namespace cmd = kiv_core::ops::command;

Bytes png_of(int w, int h) {
    kiv_host::canvas::Image image(w, h);
    image.fill(0xFF3366CC);
    return *image.encode_png();
}

PickRequest request_of(std::optional<int32_t> max_dimension = std::nullopt, std::optional<float> quality = std::nullopt,
                       PickFormat format = PickFormat::Compatible, uint32_t limit = 1) {
    PickRequest r;
    r.limit = limit;
    if (max_dimension) r.max_dimension = kiv_core::geometry::DevicePixels(*max_dimension);
    r.quality = quality;
    r.format = format;
    return r;
}

TEST(ImagePicker, ThePanelOffersImageFilesOneOrSeveral) {
    auto one = image_panel(request_of());
    EXPECT_EQ(one.kind, kiv_host::system::FilePanel::Kind::Open);
    EXPECT_TRUE(one.files);
    EXPECT_FALSE(one.directories);
    EXPECT_FALSE(one.multiple);
    EXPECT_EQ(one.extensions, (std::vector<std::string>{"jpg", "jpeg", "png", "gif", "webp", "heic", "heif", "avif",
                                                         "tif", "tiff", "bmp", "jpe"}));
    EXPECT_FALSE(one.message || one.prompt || one.directory);
    EXPECT_TRUE(image_panel(request_of(std::nullopt, std::nullopt, PickFormat::Compatible, 2)).multiple);
}

TEST(ImagePicker, AReencodedImageKeepsItsProportionsWithinTheLongestSide) {
    struct Case {
        uint32_t width, height;
        std::optional<uint32_t> max;
        EncodedSize expected;
    };
    const Case cases[] = {
        {4000, 3000, 1000, {1000, 750}},
        {4000, 3000, 5000, {4000, 3000}},  // no larger than the image itself
        {4000, 3000, std::nullopt, {4000, 3000}},
        {3000, 4000, 1000, {750, 1000}},
        {0, 0, std::nullopt, {1, 1}},      // an image whose size is not known
        {0, 0, 0, {1, 1}},
        {4, 1, 2, {2, 1}},                 // a half rounds away from zero
        {999, 1, 2, {2, 1}},               // never below one pixel
        {10, 10, 0, {1, 1}},               // a longest side of 0 counts as 1
        {3, 1, 2, {2, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(encoded_size(c.width, c.height, c.max), c.expected) << c.width << "x" << c.height;
}

TEST(ImagePicker, ImagesAreKeptOrReencodedAsTheRequestWants) {
    const Bytes png = png_of(400, 300);
    const Bytes jpeg = jpeg_of(400, 300);
    const Bytes not_an_image = {'h', 'e', 'l', 'l', 'o'};
    struct Case {
        const char* name;
        Bytes bytes;
        PickRequest request;
        // "" when left out; else the type, the size and whether the bytes are the file's own.
        std::string expected;
    };
    const Case cases[] = {
        {"a PNG as it is", png, request_of(), "image/png 400x300 own"},
        {"a JPEG as it is", jpeg, request_of(), "image/jpeg 400x300 own"},
        {"a PNG within its longest side", png, request_of(1000), "image/png 400x300 own"},
        {"a PNG scaled down stays PNG", png, request_of(100), "image/png 100x75 new"},
        {"a JPEG scaled down", jpeg, request_of(200), "image/jpeg 200x150 new"},
        {"a JPEG at a quality of its own", jpeg, request_of(std::nullopt, 0.5f), "image/jpeg 400x300 new"},
        {"a PNG ignores a quality", png, request_of(std::nullopt, 0.5f), "image/png 400x300 own"},
        {"bytes that are no image, handed on", not_an_image,
         request_of(std::nullopt, std::nullopt, PickFormat::Current), "application/octet-stream 0x0 own"},
        {"bytes that are no image cannot be re-encoded", not_an_image, request_of(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto picked = picked_image("photo.png", c.bytes, c.request);
        if (c.expected.empty()) {
            EXPECT_FALSE(picked);
            continue;
        }
        ASSERT_TRUE(picked);
        const auto bytes = picked->data.bytes();
        const bool own = Bytes(bytes.begin(), bytes.end()) == c.bytes;
        EXPECT_EQ(picked->mime + " " + std::to_string(picked->size.width.value) + "x" +
                      std::to_string(picked->size.height.value) + (own ? " own" : " new"),
                  c.expected);
        if (!own) {
            // What is handed on is an image of the size reported.
            const auto size = image::source_size(bytes);
            EXPECT_EQ(size.width, uint32_t(picked->size.width.value));
            EXPECT_EQ(size.height, uint32_t(picked->size.height.value));
        }
    }
}

TEST(ImagePicker, AReencodedPhotographComesBackUpright) {
    // Stored 30 wide and 40 high, shown turned a quarter: 40 by 30.
    auto picked = picked_image("portrait.jpg", jpeg_of(30, 40, 6), request_of(20));
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->mime, "image/jpeg");
    EXPECT_EQ(picked->size.width.value, 20);
    EXPECT_EQ(picked->size.height.value, 15);
    auto decoded = image::decode(image::ImageData(picked->data),
                                 image::Target{});
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->picture.first()->width(), 20);
    EXPECT_EQ(decoded->picture.first()->height(), 15);
}

class ImagePicks : public testing::ShellTest {
protected:
    void SetUp() override {
        testing::ShellTest::SetUp();
        shell = app::Shell::make({host, system, clipboard, alerts, menus, tray, nullptr, &panels}, link, 4);
        shell->windows().set_main(main_window, kiv_host::layer::Layer::create());
        dir = std::filesystem::temp_directory_path() / ("kiv-image-picks-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string write(const std::string& name, const Bytes& bytes) {
        const auto path = dir / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path.string();
    }
    void pick(uint32_t id, const PickRequest& request) {
        system::command(*shell, Command(cmd::PickImages{id, std::make_shared<const PickRequest>(request)}));
    }
    // The pick answers sent so far: "id: name type, ...".
    std::vector<std::string> picks() const {
        std::vector<std::string> out;
        for (const auto& sent : link.events) {
            const auto* p = sent.payload.get_if<kiv_core::ops::payload::Pick>();
            if (sent.node != 1 || sent.kind != kiv_core::ops::EventKind::Pick || !p) continue;
            std::string line = std::to_string(p->request) + ":";
            for (const auto& f : p->files) line += " " + f.name + " " + f.mime;
            out.push_back(line);
        }
        return out;
    }

    kiv_host::headless::HeadlessFilePanels panels;
    std::filesystem::path dir;
};

TEST_F(ImagePicks, OnlyTheFirstChosenImagesWithinTheLimitAreReadByAWorker) {
    const std::string a = write("a.png", png_of(8, 6));
    const std::string b = (dir / "missing.png").string();
    const std::string c = write("c.jpg", jpeg_of(16, 12));
    const std::string d = write("d.png", png_of(4, 4));
    const std::string e = write("e.png", png_of(4, 4));

    pick(5, request_of(std::nullopt, std::nullopt, PickFormat::Compatible, 3));
    ASSERT_EQ(panels.shown().size(), 1u);
    EXPECT_EQ(panels.shown()[0].second, image_panel(request_of(std::nullopt, std::nullopt, PickFormat::Compatible, 3)));
    EXPECT_EQ(panels.shown()[0].first, main_window->id());
    ASSERT_TRUE(panels.choose({a, b, c, d, e}));
    EXPECT_TRUE(picks().empty()) << "no image is read on the main thread";
    host.manual_background().run_all();
    host.loop().drain();
    // The missing second image is left out; the fourth does not take its place.
    EXPECT_EQ(picks(), std::vector<std::string>{"5: a.png image/png c.jpg image/jpeg"});
    const auto* answer = link.events.back().payload.get_if<kiv_core::ops::payload::Pick>();
    ASSERT_TRUE(answer && answer->files.size() == 2);
    EXPECT_TRUE(answer->files[0].modified.has_value());
    EXPECT_EQ(answer->files[1].size.width.value, 16);
}

TEST_F(ImagePicks, ACancelOrAMissingPanelAnswersNoImagesAndAStoppedEngineNothing) {
    pick(1, request_of());
    ASSERT_TRUE(panels.cancel());
    EXPECT_EQ(picks(), std::vector<std::string>{"1:"});

    auto without_panels = app::Shell::make({host, system, clipboard, alerts, menus, tray}, link, 5);
    system::command(*without_panels, Command(cmd::PickImages{2, std::make_shared<const PickRequest>(request_of())}));
    EXPECT_EQ(picks(), (std::vector<std::string>{"1:", "2:"}));

    link.running = false;
    pick(3, request_of());
    EXPECT_TRUE(panels.shown().empty());
    EXPECT_EQ(picks().size(), 2u);
}

TEST_F(ImagePicks, AnAnswerForAShellThatWentIsDropped) {
    pick(1, request_of());
    const std::string a = write("a.png", png_of(8, 6));
    ASSERT_TRUE(panels.choose({a}));
    shell.reset();
    host.manual_background().run_all();
    host.loop().drain();
    EXPECT_TRUE(picks().empty());
}

}  // namespace
}  // namespace kiv_platform_macos::picker
