// A wheel during the animated scroll to a hunk, on the widget stage with host events and the stage's
// manual clock: the scroll stops where it shows and the wheel moves on from there, never by way of the
// hunk's offset, and the hunk on its way stays current only while the wheel leaves it within a screen.

#include "kiv-base/diff/controller.h"
#include "kiv-base/diff/diff_view.h"
#include "kiv-base/testing/diff_stage_support.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/json.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::diff::testing {
namespace {

using controller::Dv;
namespace reactive = kiv_core::element::reactive;

// Runs `run` with the page's controller on the engine thread without settling afterwards, so that a
// scroll it starts is still on its way when it returns.
bool dv_whl_on(WidgetStage& stage, const std::function<void(const Dv&)>& run) {
    bool called = false;
    const bool ran = stage.app().on_engine([&](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        for (const auto& [id, instance] : core.comps().instances) {
            if (!instance->spec || instance->spec->type_name != DiffView::TYPE_NAME) continue;
            called = reactive::call_api(id, [&](const reactive::Value& api) {
                if (!api || !api.holds<DiffViewApi>()) return false;
                run(*api.shared<DiffViewApi>().dv);
                return true;
            });
        }
    });
    return ran && called;
}

float dv_whl_scroll_y(WidgetStage& stage) {
    float out = -1;
    EXPECT_TRUE(dv_whl_on(stage, [&](const Dv& dv) { out = dv.scroll_y.get_untracked(); }));
    return out;
}

// The vertical offsets the "scroll" events reported, in order.
std::vector<float> dv_whl_reported(const WidgetStage& stage) {
    std::vector<float> out;
    for (const std::string& note : notes_of(stage, "scroll")) {
        const auto json = kiv_core::element::Json::parse(note.substr(note.find('{')));
        out.push_back(json["offset"]["y"].get<float>());
    }
    return out;
}

// Two hundred lines with lines 10, 60, 110 and 160 changed: the hunks' rows start at 80, 240, 400
// and 560 points of a content 660 points high, in a view 300 points high (scrolled at most to 360).
DvPage dv_whl_four_hunks() {
    DvPage page;
    std::string new_text;
    for (size_t i = 0; i < 200; ++i) new_text += fmt::format("line {}{}\n", i, i % 50 == 10 ? " changed" : "");
    page.old_text = SharedString(stage_lines(200));
    page.new_text = SharedString(new_text);
    page.height = 300;
    return page;
}

TEST(DiffViewWheel, AWheelDuringTheScrollToAHunkMovesOnFromWhereTheScrollShows) {
    struct Case {
        const char* name;
        float wheel;  // points towards the end of the content
        std::optional<uint32_t> hunk_after;
        uint32_t current_after;
    };
    const Case cases[] = {
        {"back a little: still within a screen of the hunk", -30, 3, 3},
        {"back further than a screen from the hunk", -120, std::nullopt, 0},
        {"on towards the hunk, stopping short of it", 40, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DvPage page = dv_whl_four_hunks();
        WidgetStage stage(page.build(), {.width = 512, .height = 332});
        ASSERT_TRUE(stage.started());
        const auto content = stage.view("diff-content-new");
        ASSERT_TRUE(content.has_value());
        auto& app = stage.app();
        stage.clear_notes();

        // The last hunk from the top, three frames of its way.
        ASSERT_TRUE(dv_whl_on(stage, [](const Dv& dv) { dv.go_to_hunk(3); }));
        ASSERT_TRUE(app.settle_between_frames());
        std::vector<float> shown;
        for (int i = 0; i < 3; ++i) {
            app.frames(1);
            ASSERT_TRUE(app.settle_between_frames());
            shown.push_back(dv_whl_scroll_y(stage));
        }
        // Mid-flight where every case means what it says: 120 back lands above the top and more
        // than a screen from the hunk only from here.
        const float mid = shown.back();
        ASSERT_GT(mid, 120.0f);
        ASSERT_LT(mid, 180.0f);
        EXPECT_EQ(dv_whl_reported(stage), shown);

        // The wheel, then time enough for the scroll to have arrived had it gone on.
        ASSERT_TRUE(app.wheel(float(content->frame.x + 40), 80, 0, -double(c.wheel)));
        ASSERT_TRUE(app.advance(kiv_core::time::Duration::from_millis(1000)));
        std::vector<float> want = shown;
        want.push_back(mid + c.wheel);
        EXPECT_EQ(dv_whl_reported(stage), want);
        EXPECT_EQ(dv_whl_scroll_y(stage), mid + c.wheel);
        ASSERT_TRUE(dv_whl_on(stage, [&](const Dv& dv) {
            const auto& current = *dv.current_hunk;
            EXPECT_EQ(current ? std::optional<uint32_t>(current->hunk) : std::nullopt, c.hunk_after);
            EXPECT_EQ(dv.current(), c.current_after);
        }));
    }
}

}  // namespace
}  // namespace kiv_base::diff::testing
