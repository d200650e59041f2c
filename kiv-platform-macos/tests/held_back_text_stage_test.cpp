// Texts of a long scroll view held back far below the viewport on the running path: a root
// component run by the application stage (the real driver on its engine thread, the surface and
// mounter, the headless host) with the platform's text engine behind a wrapper that notes every
// text the engine is asked to typeset. Rows held back far from view are not typeset, and the window
// shows exactly what the same list shows with every row made at once, at the top and once the view
// is scrolled far down (by the wheel, by a scroll command, or by revealing a row held back).

#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/element_ref.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-host/testing/pixel_diff.h"
#include "kiv-platform-macos/text/engine.h"
#include "kiv_macos_app/root/native_root.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace kiv_platform_macos::testing {
namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
namespace host = kiv_core::element::host;
namespace ktext = kiv_core::text;
using kiv_core::element::SharedString;
using kiv_core::element::style::AdaptiveColor;
using kiv_core::element::style::StyleRefinement;
using kiv_core::style::StyleKey;

constexpr int ROWS = 400;

// The texts the engine thread asked to typeset, shared with the test thread.
struct Typeset {
    std::mutex lock;
    std::set<std::string> texts;
    bool has(const std::string& text) {
        std::lock_guard guard(lock);
        return texts.count(text) > 0;
    }
};

// The platform's text engine, noting each text it prepares.
class NotingEngine final : public ktext::TextEngine {
public:
    explicit NotingEngine(std::shared_ptr<Typeset> seen) : m_seen(std::move(seen)) {}
    tl::expected<void, std::string> register_font(std::span<const uint8_t> font) override {
        return m_engine.register_font(font);
    }
    std::unique_ptr<ktext::Prepared> prepare_aligned(std::shared_ptr<const ktext::AttributedText> text,
                                                     const ktext::AttachmentAlignments& alignments) override {
        {
            std::lock_guard guard(m_seen->lock);
            m_seen->texts.insert(text->text);
        }
        return m_engine.prepare_aligned(std::move(text), alignments);
    }
    ktext::TextLayout layout(const ktext::Prepared& prepared, float width, float height) override {
        return m_engine.layout(prepared, width, height);
    }
    kiv_core::geometry::Size<float> measure(const ktext::Prepared& prepared, bool has_width,
                                            float width) override {
        return m_engine.measure(prepared, has_width, width);
    }
    std::vector<ktext::TextLine> lines(const ktext::TextLayout& layout) override {
        return m_engine.lines(layout);
    }
    std::vector<std::optional<kiv_core::geometry::Point<float>>> attachments(
        const ktext::TextLayout& layout) override {
        return m_engine.attachments(layout);
    }

private:
    std::shared_ptr<Typeset> m_seen;
    text::CoreTextEngine m_engine;
};

std::string row_text(int i) { return fmt::format("Row {} of the long list", i); }

// The row the tests reveal, far below the first screen.
constexpr int REVEALED_ROW = 305;

// The references of the scroll view and of the revealed row, set while the rows render.
struct TextRowsRefs {
    kiv_core::element::element_ref::ElementRef scroll;
    kiv_core::element::element_ref::ElementRef row;
};
TextRowsRefs* TEXT_ROWS_REFS = nullptr;

// A scroll view filling a window of 400×300 over rows as high as their text, alternately shaded.
struct TextRows {
    using Props = component::NoProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "test::TextRows";
    static builder::ElNode view(Props&, uint32_t) {
        auto scroll_ref = kiv_core::element::ambient::element_ref();
        auto row_ref = kiv_core::element::ambient::element_ref();
        if (TEXT_ROWS_REFS) *TEXT_ROWS_REFS = TextRowsRefs{scroll_ref, row_ref};
        auto scroll = host::Scroll().w(400).h(300).bg(AdaptiveColor::rgb(0xffffff, 0xffffff));
        // The rows sit in a column that is moved by a transform, so they are held back rather than
        // waiting for the scroll view's culling walk.
        auto column = builder::View().style_with(
            [](StyleRefinement& r) { r.css(StyleKey::Transform, "translateX(0px)"); });
        for (int i = 0; i < ROWS; ++i) {
            const uint32_t shade = i % 2 ? 0xe8e8f0 : 0xffffff;
            auto row = builder::View()
                           .bg(AdaptiveColor::rgb(shade, shade))
                           .style_with([](StyleRefinement& r) {
                               r.number(StyleKey::FlexShrink, 0);
                               r.number(StyleKey::PaddingTop, 3);
                               r.number(StyleKey::PaddingBottom, 3);
                           })
                           .child(builder::Text(SharedString(row_text(i))))
                           .into_element();
            if (i == REVEALED_ROW) row.attrs.mut().target = *row_ref.target();
            std::move(column).child(std::move(row));
        }
        auto scroll_el = std::move(scroll).child(std::move(column)).into_element();
        scroll_el.attrs.mut().target = *scroll_ref.target();
        return scroll_el;
    }
};

// What shows in the window: each view that reaches into it, with its place and text.
std::string shown(const AppStage& stage) {
    std::string out;
    for (const MountedView& v : stage.mounted()) {
        const auto& f = v.frame;
        if (v.hidden || f.x + f.width <= 0 || f.y + f.height <= 0 || f.x >= 400 || f.y >= 300) continue;
        out +=
            fmt::format("{} {} {},{} {}x{} {}\n", v.depth, int(v.kind), f.x, f.y, f.width, f.height, v.text);
    }
    return out;
}

struct RowsRun {
    std::shared_ptr<Typeset> typeset = std::make_shared<Typeset>();
    TextRowsRefs refs;
    std::unique_ptr<AppStage> stage;
    explicit RowsRun(bool culling) {
        TEXT_ROWS_REFS = &refs;
        app::set_lazy_rows(culling);
        StageOptions options;
        options.width = 400;
        options.height = 300;
        options.text_engine = [seen = typeset] { return std::make_shared<NotingEngine>(seen); };
        stage = std::make_unique<AppStage>(component::Root::of<TextRows>([] { return component::NoProps{}; }),
                                           options);
        app::set_lazy_rows(false);
        TEXT_ROWS_REFS = nullptr;
    }
    // Sends a command through one of the references on the engine thread, then settles.
    bool command(kiv_core::element::element_ref::ElementRef TextRowsRefs::*ref, kiv_core::ops::Command c) {
        const bool ran = stage->on_engine([&](kiv_core::core::Core& core) {
            auto entered = core.comps().runtime.enter();
            EXPECT_EQ((refs.*ref).send(std::move(c)), kiv_core::element::element_ref::Reach::Sent);
        });
        return ran && stage->settle();
    }
};

TEST(HeldBackTextStage, RowsHeldBackFarBelowAreNotTypesetAndTheFirstRowsShowAsWithoutCulling) {
    RowsRun culled(true);
    ASSERT_TRUE(culled.stage->started()) << culled.stage->listing();
    RowsRun whole(false);
    ASSERT_TRUE(whole.stage->started()) << whole.stage->listing();

    // The first rows show alike, in a column of the same height; the rows far below were never
    // typeset with culling on.
    EXPECT_EQ(shown(*culled.stage), shown(*whole.stage));
    EXPECT_TRUE(culled.typeset->has(row_text(0)));
    for (int i : {150, 250, 300, ROWS - 1}) {
        EXPECT_FALSE(culled.typeset->has(row_text(i))) << i;
        EXPECT_TRUE(whole.typeset->has(row_text(i))) << i;
    }

    // The same pixels: the column is as high as every row typeset.
    const auto a = culled.stage->screenshot();
    const auto b = whole.stage->screenshot();
    ASSERT_EQ(a->width(), b->width());
    ASSERT_EQ(a->height(), b->height());
    int differing = 0;
    for (int y = 0; y < int(a->height()); ++y)
        for (int x = 0; x < int(a->width()); ++x)
            if (a->pixel(x, y) != b->pixel(x, y)) ++differing;
    EXPECT_EQ(differing, 0);
}

// Rows held back far below come into view when the view is scrolled to them, whichever way it is
// scrolled: the window shows what the same list shows with every row made at once, and the rows
// now on screen were typeset.
TEST(HeldBackTextStage, RowsHeldBackFarBelowShowWhenScrolledToAsWithoutCulling) {
    namespace cmd = kiv_core::ops::command;
    struct Way {
        const char* name;
        std::function<bool(RowsRun&)> scroll;
    };
    const Way ways[] = {
        {"the wheel",
         [](RowsRun& run) {
             for (int step = 0; step < 20; ++step)
                 if (!run.stage->wheel(200, 150, 0, -350)) return false;
             return true;
         }},
        {"a scroll command", [](RowsRun& run) { return run.command(&TextRowsRefs::scroll, cmd::ScrollTo{0, 6900, false}); }},
        {"revealing a held-back row",
         [](RowsRun& run) {
             kiv_core::ops::RevealOptions options;
             options.animated = false;
             return run.command(&TextRowsRefs::row, cmd::Reveal{options});
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        RowsRun culled(true);
        ASSERT_TRUE(culled.stage->started()) << culled.stage->listing();
        RowsRun whole(false);
        ASSERT_TRUE(whole.stage->started()) << whole.stage->listing();
        ASSERT_FALSE(culled.typeset->has(row_text(REVEALED_ROW)));

        ASSERT_TRUE(way.scroll(culled));
        ASSERT_TRUE(way.scroll(whole));
        const std::string shown_whole = shown(*whole.stage);
        // The view went far down, past the rows held back at the start.
        ASSERT_NE(shown_whole.find(row_text(REVEALED_ROW)), std::string::npos) << shown_whole;
        EXPECT_EQ(shown(*culled.stage), shown_whole);
        EXPECT_TRUE(culled.typeset->has(row_text(REVEALED_ROW)));
        EXPECT_TRUE(kiv_host::testing::compare_images(*culled.stage->screenshot(), *whole.stage->screenshot(),
                                                      "held_back_text", {.channel = 0}));
    }
}

}  // namespace
}  // namespace kiv_platform_macos::testing
