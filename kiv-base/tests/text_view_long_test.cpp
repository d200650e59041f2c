// Long documents in a scroll view on the widget stage: only the rows near the viewport are built
// and mounted (the others stand in by a guessed height), rows that scroll into view are built and
// then read, select and copy like the first ones, and a resize reflows what is built.

#include "kiv-base/text_view/view.h"

#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-host/system/clipboard.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"
#include "kiv-platform-macos/testing/headless_services.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace kiv_base::text_view::view {
namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
namespace reactive = kiv_core::element::reactive;
using document::Block;
using document::Inline;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;

std::string long_line(size_t i) { return fmt::format("Paragraph {} of the long document.", i); }

Document long_document(size_t blocks) {
    Document d;
    d.blocks.reserve(blocks);
    for (size_t i = 0; i < blocks; ++i) {
        if (i % 10 == 0)
            d.blocks.push_back(Block(Block::Heading{2, {Inline(Inline::Text{fmt::format("Part {}", i / 10)})}, {}}));
        else
            d.blocks.push_back(Block(Block::Paragraph{{Inline(Inline::Text{long_line(i)})}}));
    }
    return d;
}

// A window filled by a scroll view holding a selectable text view of the document.
WidgetStage::Build long_page(Document doc) {
    return [doc = std::move(doc)](const Notes& notes) {
        auto props = TextViewProps::initial();
        props.document = Prop<std::optional<Document>>(std::optional<Document>(doc));
        props.selectable = Prop<bool>(true);
        auto view = component::ComponentElement<TextView>(std::move(props))
                        .on_event(builder::Listener<TextViewEvent>::of_event([notes](const TextViewEvent& e) {
                            if (e.kind == TextViewEvent::Kind::SelectionChange)
                                notes.add(fmt::format("selectionChange {}", e.selection.text.view()));
                        }))
                        .into_element();
        builder::ElNode scroll = kiv_core::element::host::Scroll()
                                     .app_class(SharedString("flex-1 self-stretch"))
                                     .child(std::move(view))
                                     .into_element();
        return builder::View().app_class(SharedString("flex-1 self-stretch flex-col")).child(std::move(scroll)).into_element();
    };
}

std::optional<kiv_base::testing::WidgetView> long_view(const WidgetStage& stage, std::string_view text) {
    for (const auto& v : stage.views())
        if (v.text == text) return v;
    return std::nullopt;
}

// The paragraphs whose views lie inside the window, by their index.
std::vector<size_t> long_shown(const WidgetStage& stage, float height) {
    std::vector<size_t> out;
    for (const auto& v : stage.views()) {
        size_t i = 0;
        if (v.text.starts_with("Paragraph ") && v.frame.y + v.frame.height > 0 && v.frame.y < height &&
            std::sscanf(v.text.c_str(), "Paragraph %zu", &i) == 1)
            out.push_back(i);
    }
    return out;
}

std::string long_selected_text(WidgetStage& stage, selection::TextSelectionFormat format) {
    std::string out = "(no view)";
    stage.app().on_engine([&](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        for (const auto& [id, instance] : core.comps().instances) {
            if (!instance->spec || instance->spec->type_name != TextView::TYPE_NAME) continue;
            reactive::call_api(id, [&](const reactive::Value& api) {
                if (!api || !api.holds<TextViewApi>()) return false;
                out = api.shared<TextViewApi>().selected_text(format);
                return true;
            });
        }
    });
    return out;
}

TEST(TextViewLong, OnlyTheRowsNearTheViewportAreMounted) {
    // The views a window of 400 by 300 points mounts stay about the same however long the document
    // is; past the drawing bound the rest is counted (a paragraph and its text are two nodes).
    struct Case {
        size_t blocks;
        std::string last_drawn;
    };
    for (const Case& c : {Case{2'000, long_line(1'999)}, Case{100'000, long_line(49'999)}}) {
        WidgetStage stage(long_page(long_document(c.blocks)), {.width = 400, .height = 300});
        ASSERT_TRUE(stage.started()) << c.blocks;
        EXPECT_TRUE(long_view(stage, "Part 0")) << c.blocks;
        EXPECT_TRUE(long_view(stage, long_line(1))) << c.blocks;
        EXPECT_FALSE(long_view(stage, c.last_drawn)) << c.blocks;
        EXPECT_LT(stage.views().size(), 400u) << c.blocks << "\n" << stage.listing();
    }
}

TEST(TextViewLong, RowsScrolledIntoViewAreBuiltAndSelectAcrossTheirBoundary) {
    WidgetStage stage(long_page(long_document(2'000)), {.width = 400, .height = 300});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(long_shown(stage, 300).size() > 2);
    // Far down the document: the rows shown there were stand-ins until they came near.
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(stage.app().wheel(200, 150, 0, -1200, true));
    const std::vector<size_t> shown = long_shown(stage, 300);
    ASSERT_GE(shown.size(), 3u) << stage.listing();
    EXPECT_GT(shown.front(), 200u) << stage.listing();
    EXPECT_FALSE(long_view(stage, long_line(1'999)));

    // A drag from inside one of them into the next paragraph selects across the rows: the first
    // paragraph seen whole inside the scroll view's box (inset 16 points) whose next block is one.
    std::optional<size_t> found;
    for (size_t i : shown) {
        const auto v = long_view(stage, long_line(i));
        if ((i + 1) % 10 != 0 && v && v->frame.y >= 20) {
            found = i;
            break;
        }
    }
    ASSERT_TRUE(found) << stage.listing();
    const size_t first = *found;
    const auto a = long_view(stage, long_line(first));
    const auto b = long_view(stage, long_line(first + 1));
    ASSERT_TRUE(a && b && b->frame.y + b->frame.height < 280) << stage.listing();
    using kiv_host::window::EventType;
    auto at = [&](EventType type, double x, double y) {
        auto e = kiv_host::window::Event{};
        e.type = type;
        e.location = {x, y};
        e.pressed_buttons = type == EventType::LeftMouseUp ? 0 : 1;
        e.click_count = 1;
        return stage.app().send(e);
    };
    const double ya = a->frame.y + a->frame.height / 2, yb = b->frame.y + b->frame.height / 2;
    // "Paragraph " is 10 characters: the press lands inside the number.
    ASSERT_TRUE(at(EventType::LeftMouseDown, a->frame.x + 1, ya));
    ASSERT_TRUE(at(EventType::LeftMouseDragged, a->frame.x + 20, ya));
    ASSERT_TRUE(at(EventType::LeftMouseDragged, b->frame.x + b->frame.width - 1, yb));
    ASSERT_TRUE(at(EventType::LeftMouseUp, b->frame.x + b->frame.width - 1, yb));
    const auto notes = stage.notes();
    ASSERT_FALSE(notes.empty()) << stage.listing();
    ASSERT_TRUE(stage.app().key(kiv_host::window::key::C, "c", kiv_host::window::modifier::PRIMARY));
    auto bytes = stage.app().services().clipboard.read(kiv_host::system::TEXT_TYPE);
    ASSERT_TRUE(bytes);
    const std::string copied(bytes->begin(), bytes->end());
    EXPECT_EQ("selectionChange " + copied, notes.back());
    EXPECT_TRUE(copied.ends_with("\n" + long_line(first + 1))) << copied;
    EXPECT_TRUE(long_line(first).ends_with(copied.substr(0, copied.find('\n')))) << copied;
    // The export finds the selection in the whole document.
    const std::string markdown = long_selected_text(stage, selection::TextSelectionFormat::Markdown);
    EXPECT_TRUE(markdown.ends_with("\n\n" + long_line(first + 1))) << markdown;
    EXPECT_EQ(markdown.substr(0, markdown.find('\n')), copied.substr(0, copied.find('\n')));
}

TEST(TextViewLong, AResizeReflowsTheBuiltRowsAndBuildsWhatComesIntoView) {
    WidgetStage stage(long_page(long_document(2'000)), {.width = 400, .height = 300});
    ASSERT_TRUE(stage.started());
    const size_t before = stage.views().size();
    // The taller window shows rows that stood in before (the first rows are built at once), and
    // mounts about as many views more.
    ASSERT_TRUE(stage.app().resize(400, 2400));
    const std::vector<size_t> shown = long_shown(stage, 2400);
    ASSERT_FALSE(shown.empty());
    EXPECT_GT(shown.back(), 50u) << stage.listing();
    EXPECT_GT(stage.views().size(), before);
    EXPECT_LT(stage.views().size(), 12 * before);
    ASSERT_TRUE(stage.app().resize(200, 900));
    const auto narrow = long_view(stage, long_line(1));
    ASSERT_TRUE(narrow);
    EXPECT_LE(narrow->frame.width, 200);
    EXPECT_FALSE(long_view(stage, long_line(1'999)));
}

TEST(TextViewLong, ASelectionExtendedPastRowsNeverShownTakesInTheirText) {
    WidgetStage stage(long_page(long_document(2'000)), {.width = 400, .height = 300});
    ASSERT_TRUE(stage.started());
    using kiv_host::window::EventType;
    auto at = [&](EventType type, double x, double y, uint32_t modifiers) {
        auto e = kiv_host::window::Event{};
        e.type = type;
        e.location = {x, y};
        e.pressed_buttons = type == EventType::LeftMouseUp ? 0 : 1;
        e.click_count = 1;
        e.modifier_flags = modifiers;
        return stage.app().send(e);
    };
    // A selection inside the fourth paragraph, from its number on.
    const auto start = long_view(stage, long_line(4));
    ASSERT_TRUE(start && start->frame.y >= 20) << stage.listing();
    const double ys = start->frame.y + start->frame.height / 2;
    ASSERT_TRUE(at(EventType::LeftMouseDown, start->frame.x + 75, ys, 0));
    ASSERT_TRUE(at(EventType::LeftMouseDragged, start->frame.x + 90, ys, 0));
    ASSERT_TRUE(at(EventType::LeftMouseUp, start->frame.x + 90, ys, 0));
    // One jump far down passes over rows that never came near the viewport.
    ASSERT_TRUE(stage.app().wheel(200, 150, 0, -4000, true));
    ASSERT_FALSE(long_view(stage, long_line(61))) << "row 61 was passed over";
    std::optional<size_t> end;
    for (size_t i : long_shown(stage, 300)) {
        const auto v = long_view(stage, long_line(i));
        if (v && v->frame.y >= 20 && v->frame.y + v->frame.height < 280) {
            end = i;
            break;
        }
    }
    ASSERT_TRUE(end && *end > 61) << stage.listing();
    const auto target = long_view(stage, long_line(*end));
    const double yt = target->frame.y + target->frame.height / 2;
    // Shift and a click there extends the selection: the rows between are built and selected.
    ASSERT_TRUE(at(EventType::LeftMouseDown, target->frame.x + target->frame.width - 1, yt,
                   kiv_host::window::modifier::SHIFT));
    ASSERT_TRUE(at(EventType::LeftMouseUp, target->frame.x + target->frame.width - 1, yt,
                   kiv_host::window::modifier::SHIFT));
    ASSERT_TRUE(stage.app().key(kiv_host::window::key::C, "c", kiv_host::window::modifier::PRIMARY));
    auto bytes = stage.app().services().clipboard.read(kiv_host::system::TEXT_TYPE);
    ASSERT_TRUE(bytes);
    const std::string copied(bytes->begin(), bytes->end());
    for (size_t i : {size_t(5), size_t(61), *end})
        EXPECT_NE(copied.find(long_line(i)), std::string::npos) << i << "\n" << copied.substr(0, 400);
    EXPECT_NE(copied.find("Part 5"), std::string::npos);
    const std::string markdown = long_selected_text(stage, selection::TextSelectionFormat::Markdown);
    EXPECT_NE(markdown.find("\n\n## Part 5\n\n" + long_line(51) + "\n\n"), std::string::npos) << markdown.substr(0, 400);
    EXPECT_TRUE(markdown.ends_with(long_line(*end))) << markdown.substr(markdown.size() - std::min<size_t>(200, markdown.size()));
}

TEST(TextViewLong, SelectAllTakesInEveryRowAndCopiesTheWholeDocument) {
    WidgetStage stage(long_page(long_document(2'000)), {.width = 400, .height = 300});
    ASSERT_TRUE(stage.started());
    ASSERT_FALSE(long_view(stage, long_line(1'999))) << "the last row stands in at first";
    // A click in the text makes the area the selection's; the primary modifier with A then selects all of it.
    const auto first = long_view(stage, long_line(1));
    ASSERT_TRUE(first) << stage.listing();
    ASSERT_TRUE(stage.app().click(first->frame.x + 20, first->frame.y + first->frame.height / 2));
    ASSERT_TRUE(stage.app().key(kiv_host::window::key::A, "a", kiv_host::window::modifier::PRIMARY));
    EXPECT_TRUE(long_view(stage, long_line(1'999))) << "Select All builds the rows standing in";
    ASSERT_TRUE(stage.app().key(kiv_host::window::key::C, "c", kiv_host::window::modifier::PRIMARY));
    auto bytes = stage.app().services().clipboard.read(kiv_host::system::TEXT_TYPE);
    ASSERT_TRUE(bytes);
    const std::string copied(bytes->begin(), bytes->end());
    EXPECT_TRUE(copied.starts_with("Part 0")) << copied.substr(0, 200);
    for (size_t i : {size_t(1), size_t(61), size_t(1'001), size_t(1'999)})
        EXPECT_NE(copied.find(long_line(i)), std::string::npos) << i;
    const std::string markdown = long_selected_text(stage, selection::TextSelectionFormat::Markdown);
    EXPECT_TRUE(markdown.starts_with("## Part 0\n\n" + long_line(1))) << markdown.substr(0, 200);
    EXPECT_TRUE(markdown.ends_with(long_line(1'999))) << markdown.substr(markdown.size() - std::min<size_t>(200, markdown.size()));
    // A press afterwards ends the whole selection: rows the document builds later stay out of it.
    ASSERT_TRUE(stage.app().click(first->frame.x + 20, first->frame.y + first->frame.height / 2));
    EXPECT_EQ(long_selected_text(stage, selection::TextSelectionFormat::Plain), "");
}

}  // namespace
}  // namespace kiv_base::text_view::view
