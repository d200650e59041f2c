// The text view's pictures on the widget stage: the character-cell form of a document of every
// block kind under the terminal idiom, a link's hint once the pointer has rested on it for half a
// second (and an image's inside a link, just below the image), and formulas in a line and on
// their own.

#include "kiv-base/text_view/view.h"

#include "kiv-base/testing/widget_stage.h"
#include "kiv-base/theme/theme.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/time/time.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

namespace kiv_base::text_view::view {
namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
namespace reactive = kiv_core::element::reactive;
using kiv_base::testing::WidgetStage;
using kiv_core::time::Duration;

Document pictures_doc(const std::string& json) {
    auto read = document::from_json(kiv_core::element::Json::parse(json));
    EXPECT_TRUE(read.has_value()) << (read ? "" : read.error());
    return read ? *read : Document{};
}

std::string pictures_para(std::string_view content) {
    return fmt::format(R"({{"type":"paragraph","content":[{}]}})", content);
}
std::string pictures_text(std::string_view text) { return fmt::format(R"({{"type":"text","text":"{}"}})", text); }

// The document, shown once `shown` turns true: an idiom set before it shows in its first build.
struct PicturesPage {
    Document doc;
    float width = 400;
    // How far the page is moved up, as if scrolled.
    float scrolled = 0;
    std::shared_ptr<std::optional<reactive::Signal<bool>>> shown = std::make_shared<std::optional<reactive::Signal<bool>>>();

    WidgetStage::Build build() const {
        return [doc = doc, width = width, scrolled = scrolled, shown = shown](const kiv_base::testing::Notes&) {
            *shown = reactive::Signal<bool>::new_(false);
            const auto on = **shown;
            return builder::View()
                .w(width)
                .mt(-scrolled)
                .bg([] { return kiv_base::theme::current()->background; })
                .child(kiv_core::element::flow::when(on, [doc] {
                    auto props = TextViewProps::initial();
                    props.document = Prop<std::optional<Document>>(std::optional<Document>(doc));
                    return component::ComponentElement<TextView>(std::move(props)).into_element();
                }))
                .into_element();
        };
    }
    bool show(WidgetStage& stage) const {
        const auto on = **shown;
        return stage.change([on] { on.set(true); });
    }
};

std::optional<kiv_base::testing::WidgetView> pictures_view(const WidgetStage& stage, std::string_view text) {
    for (const auto& v : stage.views())
        if (v.text == text && !v.hidden) return v;
    return std::nullopt;
}

TEST(TextViewPictures, TheCellFormShowsEveryBlockKind) {
    PicturesPage page;
    page.doc = pictures_doc(
        R"({"blocks":[{"type":"heading","level":1,"content":[)" + pictures_text("Release notes") + "]}," +
        pictures_para(pictures_text("Plain, ") + R"(,{"type":"strong","content":[)" + pictures_text("bold") + "]}," +
                      pictures_text(" and ") + R"(,{"type":"link","url":"https://example.com","content":[)" +
                      pictures_text("a link") + R"(]},{"type":"footnoteReference","label":"n","index":1})") +
        R"(,{"type":"list","ordered":true,"start":9,"loose":false,"items":[{"children":[)" + pictures_para(pictures_text("Ninth")) +
        R"(]},{"children":[)" + pictures_para(pictures_text("Tenth")) + R"(]},{"checked":true,"children":[)" +
        pictures_para(pictures_text("Done")) + R"(]}]},{"type":"blockquote","children":[)" +
        pictures_para(pictures_text("A quoted line.")) + R"(]},{"type":"codeBlock","language":" js ","code":"let a = 1;"},
        {"type":"math","tex":"\\alpha^2"},{"type":"rule"},
        {"type":"table","align":["left","right"],"head":[{"content":[)" + pictures_text("Name") + R"(]},{"content":[)" +
        pictures_text("Size") + R"(]}],"rows":[[{"content":[)" + pictures_text("alpha") + R"(]},{"content":[)" +
        pictures_text("12") + R"(]}],[{"content":[)" + pictures_text("Region North") + R"(]},{"content":[)" +
        pictures_text("1,204") + R"(]}]]}],
        "footnotes":[{"label":"n","index":1,"children":[)" + pictures_para(pictures_text("The note.")) + "]}]}");
    WidgetStage stage(page.build(), {.width = 440, .height = 700});
    ASSERT_TRUE(stage.started());
    // A character-cell host's metrics: text laid out in whole cells, here of the fixed-pitch font's
    // advance at the view's 15 points (DejaVu Sans Mono, 9.03) by 18 points.
    ASSERT_TRUE(stage.app().on_engine([](kiv_core::core::Core& core) {
        kiv_core::platform::Environment environment;
        {
            auto entered = core.comps().runtime.enter();
            environment = kiv_core::element::ambient::state().env->environment.get_untracked();
        }
        environment.idiom = kiv_core::platform::Idiom::Terminal;
        environment.cell_size = kiv_core::geometry::Size<kiv_core::geometry::Points>{kiv_core::geometry::Points(9.04f),
                                                                                      kiv_core::geometry::Points(18)};
        core.set_environment(environment);
    }));
    ASSERT_TRUE(page.show(stage));
    for (const char* text : {" 9. ", "10. ", "☑ ", " js ", "α²", "Plain, bold and a link[1]"})
        EXPECT_TRUE(pictures_view(stage, text)) << text << "\n" << stage.listing();
    // Every cell reads on one line of cells, and the rules end where the rows do.
    for (const char* text : {"Name", "Size", "alpha", "12", "Region North", "1,204"}) {
        const auto cell = pictures_view(stage, text);
        ASSERT_TRUE(cell) << text << "\n" << stage.listing();
        EXPECT_LE(cell->frame.height, 18.5) << text;
    }
    const auto top = pictures_view(stage, "┌──────────────┬───────┐");
    const auto bar = pictures_view(stage, " │");
    ASSERT_TRUE(top && bar) << stage.listing();
    EXPECT_NEAR(top->frame.x + top->frame.width, bar->frame.x + bar->frame.width, 0.5);
    EXPECT_TRUE(stage.matches("text_view_cells"));
}

// A view at the window's edge: the hanging numbers of an ordered list, three digits and five,
// keep every digit inside the view.
TEST(TextViewPictures, NumbersAtTheViewsEdgeKeepEveryDigit) {
    auto items = [](int from, int to) {
        std::string out;
        for (int n = from; n <= to; ++n) {
            if (n > from) out += ",";
            out += R"({"children":[)" + pictures_para(pictures_text(fmt::format("Item {}", n))) + "]}";
        }
        return out;
    };
    PicturesPage page;
    page.width = 300;
    page.doc = pictures_doc(R"({"blocks":[{"type":"list","ordered":true,"start":1,"loose":false,"items":[)" + items(1, 101) +
                            R"(]},{"type":"list","ordered":true,"start":99997,"loose":false,"items":[)" +
                            items(99997, 99999) + "]}]}");
    // Where item 95 lies on a page that is not moved; then the page moved up to show 95–101 and the
    // five-digit list.
    float top = 0;
    {
        WidgetStage probe(page.build(), {.width = 300, .height = 320});
        ASSERT_TRUE(probe.started());
        ASSERT_TRUE(page.show(probe));
        const auto first = pictures_view(probe, "Item 95");
        ASSERT_TRUE(first) << probe.listing();
        top = float(first->frame.y) - 8;
    }
    page.scrolled = top;
    WidgetStage stage(page.build(), {.width = 300, .height = 320});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(page.show(stage));
    for (int n : {95, 98, 99, 100, 101, 99997, 99999}) {
        const std::string number = fmt::format("{}.", n);
        const auto marker = pictures_view(stage, number);
        const auto text = pictures_view(stage, fmt::format("Item {}", n));
        ASSERT_TRUE(marker && text) << number << "\n" << stage.listing();
        EXPECT_GE(marker->frame.x, 0) << number;
        // The number ends before its item's text begins.
        EXPECT_LE(marker->frame.x + marker->frame.width, text->frame.x + 0.5) << number;
    }
    EXPECT_TRUE(stage.matches("text_view_list_numbers"));
}

TEST(TextViewPictures, ALinksHintShowsItsTitleAndAddressAfterHalfASecond) {
    PicturesPage page;
    page.doc = pictures_doc(R"({"blocks":[)" +
                            pictures_para(pictures_text("Read ") +
                                          R"(,{"type":"link","url":"https://example.com/docs/getting-started/install","title":"Install guide","content":[)" +
                                          pictures_text("the guide") + "]}," + pictures_text(" first.")) +
                            "]}");
    WidgetStage stage(page.build(), {.width = 440, .height = 160});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(page.show(stage));
    // The runs show as one text; the link starts after "Read ".
    const auto link = pictures_view(stage, "Read the guide first.");
    ASSERT_TRUE(link) << stage.listing();
    ASSERT_TRUE(stage.hover(float(link->frame.x + 60), float(link->frame.y + link->frame.height / 2)));
    ASSERT_TRUE(stage.app().advance(Duration::from_millis(400)));
    EXPECT_FALSE(pictures_view(stage, "Install guide")) << "not before its delay\n" << stage.listing();
    ASSERT_TRUE(stage.app().advance(Duration::from_millis(100)));
    const auto title = pictures_view(stage, "Install guide");
    const auto origin = pictures_view(stage, "https://example.com");
    ASSERT_TRUE(title && origin) << stage.listing();
    EXPECT_GT(title->frame.y, link->frame.y + link->frame.height) << "below the link";
    EXPECT_GT(origin->frame.y, title->frame.y) << "the address under the title";
    EXPECT_TRUE(stage.matches("text_view_link_hint"));
}

TEST(TextViewPictures, AnImageInALinkHasTheLinksHintJustBelowIt) {
    PicturesPage page;
    page.doc = pictures_doc(
        R"({"blocks":[)" +
        pictures_para(R"({"type":"link","url":"https://example.com/gallery","title":"Gallery","content":[{"type":"image","src":"none.png","alt":"linked","width":120,"height":40}]})") +
        "]}");
    WidgetStage stage(page.build(), {.width = 440, .height = 160});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(page.show(stage));
    std::optional<kiv_base::testing::WidgetView> image;
    for (const auto& v : stage.views())
        if (v.access.label && v.access.label->view() == "linked") image = v;
    ASSERT_TRUE(image) << stage.listing();
    EXPECT_EQ(image->access.role, kiv_core::ops::AccessibilityRole::Link);
    ASSERT_TRUE(stage.hover(float(image->frame.x + 60), float(image->frame.y + 20)));
    ASSERT_TRUE(stage.app().advance(Duration::from_millis(500)));
    const auto title = pictures_view(stage, "Gallery");
    ASSERT_TRUE(title) << stage.listing();
    // The bubble's top edge: 4 points below the image; its title 1 + 6 points further in.
    EXPECT_NEAR(title->frame.y, image->frame.y + image->frame.height + 4 + 7, 1.5) << stage.listing();
}

TEST(TextViewPictures, FormulasShowInALineAndOnTheirOwn) {
    PicturesPage page;
    page.doc = pictures_doc(
        R"({"blocks":[)" +
        pictures_para(pictures_text("Where ") + R"(,{"type":"math","tex":"x^2 + y^2 = r^2"},)" + pictures_text(" holds.")) +
        R"(,{"type":"math","tex":"\\frac{a + b}{\\sqrt{c}} = \\sum_{i=1}^{n} i"},{"type":"math","tex":"\\frac{"}]})");
    WidgetStage stage(page.build(), {.width = 440, .height = 220});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(page.show(stage));
    EXPECT_TRUE(pictures_view(stage, "\\frac{")) << "a formula that cannot be laid out shows its source\n" << stage.listing();
    EXPECT_TRUE(stage.matches("text_view_math"));
}

}  // namespace
}  // namespace kiv_base::text_view::view
