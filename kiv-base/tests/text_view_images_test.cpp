// Images in the text view on the widget stage, served by a loopback server: their natural size is
// asked of the host only when a size depends on it, and once it arrives an inline image takes the
// picture's ratio at the line's height and a block image its natural width (or the ratio at a given
// height); a block image sized in pixels never asks. A picture of a line and an image column.

#include "kiv-base/text_view/view.h"

#include "kiv-base/testing/widget_stage.h"
#include "kiv-base/theme/theme.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-host/canvas/canvas.h"
#include "kiv-host/canvas/image.h"
#include "kiv-host/testing/loopback_server.h"
#include "kiv-platform-macos/image/loader.h"
#include "kiv-platform-macos/testing/app_stage.h"
#include "kiv-platform-macos/testing/cache_home.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace kiv_base::text_view::view {
namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
using kiv_base::testing::WidgetStage;
using kiv_host::testing::LoopbackServer;

// An 80 by 40 picture: a blue field with an orange square on its left half.
std::string images_test_png() {
    kiv_host::canvas::Image image(80, 40);
    kiv_host::canvas::Canvas2D c(image);
    c.set_fill_color({0.15, 0.35, 0.85, 1});
    c.fill_rect({0, 0, 80, 40});
    c.set_fill_color({0.95, 0.55, 0.1, 1});
    c.fill_rect({10, 10, 20, 20});
    image.flush();
    auto png = *image.encode_png();
    return {png.begin(), png.end()};
}


Document images_doc(const std::string& json) {
    auto read = document::from_json(kiv_core::element::Json::parse(json));
    EXPECT_TRUE(read.has_value()) << (read ? "" : read.error());
    return read ? *read : Document{};
}

WidgetStage::Build images_view(Document doc) {
    return [doc](const kiv_base::testing::Notes&) {
        auto props = TextViewProps::initial();
        props.document = Prop<std::optional<Document>>(std::optional<Document>(doc));
        return builder::View()
            .w(400)
            .bg([] { return kiv_base::theme::current()->background; })
            .child(component::ComponentElement<TextView>(std::move(props)).into_element())
            .into_element();
    };
}

// The view an image's accessibility label names.
std::optional<kiv_base::testing::WidgetView> labelled(const WidgetStage& stage, std::string_view label) {
    for (const auto& v : stage.views())
        if (v.access.label && v.access.label->view() == label) return v;
    return std::nullopt;
}

std::string image_json(const std::string& src, std::string_view alt, std::string_view sizes) {
    return fmt::format(R"({{"type":"image","src":"{}","alt":"{}"{}}})", src, alt, sizes);
}

size_t asked(const LoopbackServer& server, std::string_view path) {
    size_t n = 0;
    for (const auto& r : server.requests()) n += r.target == path;
    return n;
}

TEST(TextViewImages, NaturalSizesArriveAndSizeTheImages) {
    kiv_platform_macos::testing::ScopedCacheHome cache("kiv-text-view-images");
    LoopbackServer server;
    const std::string png = images_test_png();
    // The wide picture is held until the test lets it go, so the sizes before its answer show.
    server.route("/wide.png", [png](const kiv_host::testing::LoopbackRequest&, kiv_host::testing::Reply& r) {
        r.wait("go");
        r.head(200, {{"Content-Type", "image/png"}, {"Content-Length", std::to_string(png.size())}});
        r.write(png);
    });
    server.route("/given.png", LoopbackServer::respond(200, {{"Content-Type", "image/png"}}, png));
    const std::string wide = server.url("/wide.png");
    auto para = [](const std::string& content) { return R"({"type":"paragraph","content":[)" + content + "]}"; };
    const std::string text = R"({"type":"text","text":"Line "})";
    const Document doc = images_doc(
        R"({"blocks":[)" + para(text + "," + image_json(wide, "inline", "")) + "," +
        para(text + "," + image_json(wide, "inline40", R"(,"width":40)")) + "," + para(image_json(wide, "block", "")) +
        "," + para(image_json(wide, "tall", R"(,"height":30)")) + "," +
        para(image_json(wide, "half", R"(,"width":"50%")")) + "," +
        para(image_json(server.url("/given.png"), "given", R"(,"width":200,"height":100)")) + "]}");
    WidgetStage stage(images_view(doc), {.width = 440, .height = 520});
    ASSERT_TRUE(stage.started()) << stage.listing();

    struct ImageSizeCase {
        std::string_view label;
        double before_width, before_height, after_width, after_height;
    };
    // Frames are whole points. In a line of 25.5 points: 0.75 of the line high, as wide until the
    // ratio 2 is known; a given width of 40 with the line's height until then; a block image 0
    // wide until its natural width (80) is known; at a given height of 30 as wide as high until
    // then; half of the 400-point container, square until then; 200 by 100 from the given pixels
    // throughout.
    const ImageSizeCase cases[] = {
        {"inline", 19.125, 19.125, 38.25, 19.125},
        {"inline40", 40, 25.5, 40, 20},
        {"block", 0, 0, 80, 40},
        {"tall", 30, 30, 60, 30},
        {"half", 200, 200, 200, 100},
        {"given", 200, 100, 200, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto v = labelled(stage, c.label);
        ASSERT_TRUE(v) << stage.listing();
        EXPECT_NEAR(v->frame.width, c.before_width, 0.51);
        EXPECT_NEAR(v->frame.height, c.before_height, 0.51);
    }
    server.open("go");
    kiv_platform_macos::image::loader::Loader::shared().wait_idle();
    ASSERT_TRUE(stage.app().settle());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto v = labelled(stage, c.label);
        ASSERT_TRUE(v) << stage.listing();
        EXPECT_NEAR(v->frame.width, c.after_width, 0.51) << stage.listing();
        EXPECT_NEAR(v->frame.height, c.after_height, 0.51);
    }
    EXPECT_GE(asked(server, "/wide.png"), 1u);
    EXPECT_EQ(asked(server, "/given.png"), 1u) << "a block image sized in pixels is read for its picture only";
}

TEST(TextViewImages, ALineAndAnImageColumnShowTheirPictures) {
    kiv_platform_macos::testing::ScopedCacheHome cache("kiv-text-view-images");
    LoopbackServer server;
    // A path of its own: a server on a port used before must not meet pictures kept from then.
    server.route("/column.png", LoopbackServer::respond(200, {{"Content-Type", "image/png"}}, images_test_png()));
    const std::string wide = server.url("/column.png");
    const Document doc = images_doc(R"({"blocks":[{"type":"paragraph","content":[{"type":"text","text":"A line with "},)" +
                                    image_json(wide, "inline", "") + R"(,{"type":"text","text":" in it."}]},
        {"type":"paragraph","content":[)" + image_json(wide, "first", "") + "," +
                                    image_json(wide, "second", R"(,"height":20)") + "]}]}");
    WidgetStage stage(images_view(doc), {.width = 440, .height = 200});
    ASSERT_TRUE(stage.started()) << stage.listing();
    // The sizes arrive and lay the images out, which then ask for their pictures at those sizes.
    for (int round = 0; round < 2; ++round) {
        kiv_platform_macos::image::loader::Loader::shared().wait_idle();
        ASSERT_TRUE(stage.app().settle());
    }
    const auto first = labelled(stage, "first"), second = labelled(stage, "second");
    ASSERT_TRUE(first && second) << stage.listing();
    EXPECT_NEAR(second->frame.width, 40, 0.01) << "twice the given height";
    EXPECT_GT(second->frame.y, first->frame.y + first->frame.height - 0.01) << "an image column stacks its images";
    EXPECT_TRUE(stage.matches("text_view_images"));
}

}  // namespace
}  // namespace kiv_base::text_view::view
