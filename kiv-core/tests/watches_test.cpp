// The watch passes of the commit: order watches over the tree order of elements, focus watches
// and scroll watches, each telling whether it called back.

#include "kiv-core/classes/state.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/round/round_phases.h"
#include "kiv-core/core/scroll/viewports.h"
#include "kiv-core/element/element_ref.h"
#include "kiv-core/element/listeners.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-core/log/log.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace kiv_core::core {
namespace {

using element::element_ref::ElementRef;
using element::element_ref::Target;

class WatchPasses : public ::testing::Test {
protected:
    testing::CoreHarness h;
    components::Components& c = h.core.comps();
    element::reactive::Entered entered{c.runtime.enter()};
    std::vector<element::reactive::Owner> owners;

    element::SharedRegistry<element::watch::Watches>& registry() {
        return c.executor->registry<element::Registries>()->watches;
    }
    ElementRef ref_to(std::optional<uint32_t> id) {
        auto [root, ref] = element::reactive::create_root([&] {
            Target target;
            target.executor = c.executor;
            return ElementRef(element::reactive::Kept<Target>::make(std::move(target)));
        });
        owners.push_back(root);
        if (id) ref.place(*id);
        return ref;
    }
    void SetUp() override {
        // 1 ─ 10 ─ 20, 22, 24
        //   └ 12
        h.view(10, 1, 100, 100);
        h.view(12, 1, 100, 100);
        for (uint32_t id : {20u, 22u, 24u}) h.view(id, 10, 10, 10);
        h.core.components.reordered.clear();
    }
};

TEST_F(WatchPasses, AnOrderWatchCallsBackWithThePermutationOnlyWhenTheOrderIsNotTheGivenOne) {
    struct Case {
        const char* name;
        std::vector<std::optional<uint32_t>> elements;
        std::optional<std::vector<size_t>> heard;
    };
    const std::vector<Case> cases = {
        {"in tree order", {20, 22, 24}, std::nullopt},
        {"reversed", {24, 22, 20}, std::vector<size_t>{2, 1, 0}},
        {"unattached after the attached, in their order", {std::nullopt, 22, 99, 20},
         std::vector<size_t>{3, 1, 0, 2}},
        {"across parents", {12, 20}, std::vector<size_t>{1, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<ElementRef> refs;
        for (auto id : k.elements) refs.push_back(ref_to(id));
        std::optional<std::vector<size_t>> heard;
        uint32_t watch = registry()->borrow()->add_order([refs] { return refs; },
                                                          [&](const std::vector<size_t>& order) { heard = order; }).first;
        EXPECT_EQ(round::order_pass(h.core), k.heard.has_value());
        EXPECT_EQ(heard, k.heard);
        // Not dirty any more: the next pass calls nothing.
        heard.reset();
        EXPECT_FALSE(round::order_pass(h.core));
        registry()->borrow()->remove_order(watch);
    }
}

TEST_F(WatchPasses, MovingANodeUnderTheWatchedAnchorRunsTheWatchAgain) {
    std::vector<ElementRef> refs{ref_to(20), ref_to(22)};
    int calls = 0;
    registry()->borrow()->add_order([refs] { return refs; }, [&](const std::vector<size_t>&) { ++calls; });
    EXPECT_FALSE(round::order_pass(h.core));
    auto anchor = *registry()->borrow()->orders[0].anchor;
    EXPECT_EQ(anchor, std::optional<uint32_t>(10));
    // A move elsewhere leaves the watch alone.
    h.insert(1, 12, 10);
    EXPECT_FALSE(round::order_pass(h.core));
    // 22 moves before 20: the watch runs and hears the new order.
    h.insert(10, 22, 20);
    EXPECT_TRUE(round::order_pass(h.core));
    EXPECT_EQ(calls, 1);
}

TEST_F(WatchPasses, AFailingOrderCallbackIsLoggedAndThePassGoesOn) {
    std::vector<ElementRef> refs{ref_to(22), ref_to(20)};
    registry()->borrow()->add_order([refs] { return refs; },
                                    [](const std::vector<size_t>&) { throw std::runtime_error("boom"); });
    log::Capture capture;
    EXPECT_TRUE(round::order_pass(h.core));
    EXPECT_EQ(capture.messages("js"), std::vector<std::string>{"an order watch failed: boom"});
}

TEST_F(WatchPasses, AFocusWatchRecordsItsFirstStateAndCallsBackOnChanges) {
    std::optional<uint32_t> target = 10;
    std::vector<bool> heard;
    registry()->borrow()->add_focus([&] { return target; }, [&](bool in) { heard.push_back(in); });
    // The first evaluation records only.
    EXPECT_FALSE(round::focus_pass(h.core));
    EXPECT_EQ(registry()->borrow()->focus[0].seen, element::watch::Seen::Outside);

    auto set_within = [&](uint32_t id, bool on) {
        auto& states = h.node(id).cls.states;
        states = on ? states | ::kiv_core::classes::state::FOCUS_WITHIN
                    : states & ~::kiv_core::classes::state::FOCUS_WITHIN;
        h.core.settling.focus.watched_change = true;
    };
    set_within(10, true);
    EXPECT_TRUE(round::focus_pass(h.core));
    EXPECT_EQ(heard, std::vector<bool>{true});
    // Without a focus change the watch is not looked at.
    EXPECT_FALSE(round::focus_pass(h.core));
    // The target goes away while focused: one call with false.
    target.reset();
    h.core.settling.focus.watched_change = true;
    EXPECT_TRUE(round::focus_pass(h.core));
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));
    h.core.settling.focus.watched_change = true;
    EXPECT_FALSE(round::focus_pass(h.core));
}

TEST_F(WatchPasses, AScrollWatchHearsEachChangeAndTheFullEventAfterItsNodeCameBack) {
    h.view(30, 1, 100, 50, ops::Tag::Scroll);
    h.commit();
    Node& scroll = h.node(30);
    scroll.scroll()->zoom_scale = 2.0f;
    scroll.scroll()->content_size = std::pair(100.0f, 400.0f);
    std::optional<uint32_t> target = 30;
    std::vector<element::scroll::ScrollEvent> heard;
    element::watch::Watch w;
    w.node = std::make_shared<std::function<std::optional<uint32_t>()>>([&] { return target; });
    w.callback = std::make_shared<std::function<void(const element::scroll::ScrollEvent&)>>(
        [&](const element::scroll::ScrollEvent& e) { heard.push_back(e); });
    w.id = 77;
    registry()->borrow()->watches.push_back(w);

    EXPECT_TRUE(round::scroll_pass(h.core));
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].zoom_scale, 2.0f);
    EXPECT_EQ(heard[0].content_size.height.value, 800.0f);
    EXPECT_EQ(heard[0].size.height.value, 50.0f);
    EXPECT_FALSE(round::scroll_pass(h.core));

    viewport::set_scroll_offset(h.core, 30, 1, 0, 25);
    EXPECT_TRUE(round::scroll_pass(h.core));
    EXPECT_EQ(heard.back().offset.y.value, 25.0f);

    // Gone: recorded silently; back: the whole event again.
    target.reset();
    EXPECT_FALSE(round::scroll_pass(h.core));
    target = 30;
    EXPECT_TRUE(round::scroll_pass(h.core));
    EXPECT_EQ(heard.size(), 3u);
}

}  // namespace
}  // namespace kiv_core::core
