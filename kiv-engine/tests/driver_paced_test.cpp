// Content the commit paces over several commits, and content held back in a scroll view that
// zooms, on the driver: the engine asks for frames while paced work is left and for none once it is
// done, and a zoom the platform reports brings in what now lies within the creation band.

#include "kiv-engine/testing/driver_fixture.h"

#include "kiv-core/core/core.h"
#include "kiv-core/ops/prop.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv_engine::testing {
namespace {

namespace message = driver::message;
namespace ops = kiv_core::ops;

constexpr uint32_t PACED_SCROLL = 2;
constexpr uint32_t PACED_FIRST_ROW = 100;

// A native application whose root shows a scroll view of 400 x 300 that zooms between 0.1 and 3,
// over `rows` rows of 400 x `row_height` (ids 100 up), with lazy rows on: the first commit makes
// the first views at once and holds back the rest.
struct PacedRows {
    DriverFixture f;
    uint32_t rows;
    explicit PacedRows(uint32_t count, float row_height) : rows(count) {
        auto config = f.native_config();
        config.lazy_rows = true;
        auto install = config.install;
        config.install = [this, install, row_height](kiv_core::core::Core& core, driver::CoreSide& side) {
            install(core, side);
            side.mount_root = [this, &core, row_height](const kiv_core::element::component::Root&) {
                scroll(core);
                for (uint32_t i = 0; i < rows; ++i) add_row(core, PACED_FIRST_ROW + i, row_height);
            };
        };
        started = f.start(std::move(config));
    }
    bool started = false;

    static void scroll(kiv_core::core::Core& core) {
        auto style = std::make_shared<kiv_core::style::Style>();
        style->layout.size = {kiv_layout::Length::points(400), kiv_layout::Length::points(300)};
        const uint32_t id = PACED_SCROLL;
        (void)core.apply(ops::op::Create{id, ops::Tag::Scroll});
        (void)core.apply(ops::op::SetStyle{id, nullptr, style});
        for (auto p : {ops::ScrollProp(ops::scroll_prop::MaximumZoomScale{3}),
                       ops::ScrollProp(ops::scroll_prop::MinimumZoomScale{0.1})})
            (void)core.apply(ops::op::SetProp{id, std::make_shared<const ops::Prop>(ops::prop::Scroll{p})});
        (void)core.apply(ops::op::Insert{1, id, std::nullopt});
    }
    static void add_row(kiv_core::core::Core& core, uint32_t id, float height) {
        auto style = std::make_shared<kiv_core::style::Style>();
        style->layout.size = {kiv_layout::Length::points(400), kiv_layout::Length::points(height)};
        style->layout.flex_shrink = 0;
        (void)core.apply(ops::op::Create{id, ops::Tag::View});
        (void)core.apply(ops::op::SetStyle{id, nullptr, style});
        (void)core.apply(ops::op::Insert{PACED_SCROLL, id, std::nullopt});
    }
    kiv_core::core::Core& core() { return f.driver->core(); }
    bool made(uint32_t row) {
        auto key = core().ids.get(PACED_FIRST_ROW + row);
        return key && core().node(*key).created;
    }
    // The rows with views, as "first..last" when they are one run from the first row, else "gaps".
    std::string made_rows() {
        uint32_t end = 0;
        while (end < rows && made(end)) ++end;
        for (uint32_t i = end; i < rows; ++i)
            if (made(i)) return "gaps";
        return end == 0 ? "none" : "0.." + std::to_string(end - 1);
    }
    // Delivers the frames the engine asks for, each followed by a turn, up to `limit`; answers how
    // many it delivered.
    int frames(int limit) {
        int delivered = 0;
        while (f.driver->frame_requested() && delivered < limit) {
            if (!f.driver->handle(message::Frame{}, f.inbox.receiver)) break;
            f.driver->turn();
            ++delivered;
        }
        return delivered;
    }
};

TEST(DriverPacedTest, PacedCreationLeftForLaterCommitsGoesOnWithTheFramesTheEngineAsksFor) {
    struct Case {
        const char* name;
        uint32_t rows;
        float row_height;
        // What the first turn makes, and what the frames it asks for bring in.
        const char* first;
        const char* settled;
        int frames;
    };
    // A view 300 high: the creation band reaches 600 points below the top. A turn's commits make
    // what shows and 32 more each (a turn commits again for the events the first commit raised).
    const Case cases[] = {
        {"a short list is made at once and asks for nothing", 40, 5, "0..39", "0..39", 0},
        {"a band the turn's commits fill asks for nothing", 400, 5, "0..119", "0..119", 0},
        {"rows of 2: the rest of the band comes in over the next frames", 800, 2, "0..213", "0..299", 3},
        {"rows of 1: more frames", 2000, 1, "0..363", "0..599", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PacedRows r(c.rows, c.row_height);
        ASSERT_TRUE(r.started);
        ASSERT_TRUE(r.f.pass());
        EXPECT_EQ(r.made_rows(), c.first);
        EXPECT_EQ(r.frames(20), c.frames);
        EXPECT_EQ(r.made_rows(), c.settled);
        // Nothing is left: no further frame is asked for.
        EXPECT_FALSE(r.f.driver->frame_requested());
    }
}

TEST(DriverPacedTest, AZoomOutTheHostReportsBringsInTheHeldBackRowsNowWithinTheBand) {
    struct Case {
        float zoom;
        // The rows made after the zoom: rows of 30 at that zoom, within the band that reaches 600
        // points below the top, and those made before.
        const char* made;
    };
    for (const Case& c : {Case{0.25f, "0..79"}, Case{0.1f, "0..199"}}) {
        SCOPED_TRACE(c.zoom);
        PacedRows r(400, 30);
        ASSERT_TRUE(r.started);
        ASSERT_TRUE(r.f.pass());
        const std::string before = r.made_rows();
        ASSERT_NE(before, c.made);
        ASSERT_FALSE(r.made(79));
        r.f.control.post(message::ZoomScale{PACED_SCROLL, c.zoom});
        ASSERT_TRUE(r.f.pass());
        r.frames(20);
        EXPECT_EQ(r.made_rows(), c.made) << "made before the zoom: " << before;
    }
}

}  // namespace
}  // namespace kiv_engine::testing
