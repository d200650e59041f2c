// A press on a node a component's view made runs the listener the view set on it: the view's
// instance is out of its table while it renders, and its listeners must still land on it.

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/flow/rows.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace kiv_core::core::components {
namespace {

using element::builder::Position;
using element::builder::View;

TEST(ComponentPress, APressOnANodeAViewMadeRunsTheViewsListenerAndOnlyForItsKind) {
    testing::CoreHarness h{400.0f, 300.0f};
    h.create(2);
    h.insert(1, 2);
    h.commit();
    int pressed = 0, host_pressed = 0;
    {
        auto entered = h.core.comps().runtime.enter();
        auto wrapper = std::make_shared<const std::function<ElNode(const Child&, const Position&)>>(
            [&](const Child&, const Position&) {
                return View()
                    .w(100)
                    .h(40)
                    .on_press([&] { ++host_pressed; })
                    .child(View().w(50).h(20).on_press([&] { ++pressed; }));
            });
        add_instance(h.core, 2, nullptr, inner::Row{wrapper});
        h.core.comps().mark(2);
    }
    h.core.render_components();
    EXPECT_EQ(h.commit({"Listeners"}), "Listeners #2 Press\nListeners #3 Press\n");

    EXPECT_TRUE(h.core.component_event(3, ops::EventKind::Press, {}));
    EXPECT_EQ(pressed, 1);
    EXPECT_TRUE(h.core.component_event(2, ops::EventKind::Press, {}));
    EXPECT_EQ(host_pressed, 1);
    EXPECT_FALSE(h.core.component_event(3, ops::EventKind::Blur, {}));

    // A second render keeps exactly one listener per node.
    {
        auto entered = h.core.comps().runtime.enter();
        h.core.comps().mark(2);
    }
    h.core.render_components();
    h.commit({});
    EXPECT_TRUE(h.core.component_event(3, ops::EventKind::Press, {}));
    EXPECT_EQ(pressed, 2);
}

// The nodes a commit lists listeners for, in order.
std::vector<uint32_t> press_listened_nodes(const std::string& listing) {
    std::vector<uint32_t> out;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        const size_t hash = line.find('#');
        if (line.rfind("Listeners", 0) == 0 && hash != std::string::npos) out.push_back(uint32_t(std::stoul(line.substr(hash + 1))));
    }
    return out;
}

// Rows of a keyed list each listen twice for presses. Rows that leave take their listeners with
// them; every row that stays, and every row added later, still hears exactly its own two, in the
// order they were set, whichever rows went before or after it (the view's listeners were looked up
// by node before the rows left).
TEST(ComponentPress, RowsThatStayHearTheirOwnPressesAfterOtherRowsLeave) {
    testing::CoreHarness h{400.0f, 300.0f};
    h.create(2);
    h.insert(1, 2);
    h.commit();
    std::vector<std::string> heard;
    std::optional<element::reactive::Signal<std::vector<int>>> items;
    {
        auto entered = h.core.comps().runtime.enter();
        auto [owner, made] = element::reactive::create_root(
            [] { return element::reactive::Signal<std::vector<int>>::new_({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}); });
        (void)owner;
        items = made;
        auto wrapper = std::make_shared<const std::function<ElNode(const Child&, const Position&)>>(
            [&](const Child&, const Position&) {
                return View().child(element::flow::each(
                    *items, [](const int& i) { return i; },
                    [&](element::reactive::ReadSignal<int> item, element::reactive::ReadSignal<size_t>) {
                        const int i = item.get_untracked();
                        return View()
                            .h(10)
                            .on_press([&, i] { heard.push_back(std::to_string(i) + "a"); })
                            .on_press([&, i] { heard.push_back(std::to_string(i) + "b"); });
                    }));
            });
        add_instance(h.core, 2, nullptr, inner::Row{wrapper});
        h.core.comps().mark(2);
    }
    h.core.render_components();
    const std::vector<uint32_t> rows = press_listened_nodes(h.commit({"Listeners"}));
    ASSERT_EQ(rows.size(), 10u);
    const auto press = [&](uint32_t node) {
        heard.clear();
        const bool handled = h.core.component_event(node, ops::EventKind::Press, {});
        std::string out = handled ? "" : "-";
        for (const std::string& w : heard) out += w;
        return out;
    };
    // Looked up once before any row leaves.
    EXPECT_EQ(press(rows[4]), "4a4b");

    struct Case {
        const char* name;
        std::vector<int> items;
    };
    const Case cases[] = {
        {"a few from the middle", {0, 1, 2, 6, 7, 8, 9}},
        {"the first and the last", {1, 2, 6, 7, 8}},
        {"all but one", {7}},
    };
    for (const Case& c : cases) {
        {
            auto entered = h.core.comps().runtime.enter();
            items->set(c.items);
        }
        h.core.render_components();
        h.commit({});
        for (int i = 0; i < 10; ++i) {
            const bool stays = std::find(c.items.begin(), c.items.end(), i) != c.items.end();
            const std::string own = std::to_string(i) + "a" + std::to_string(i) + "b";
            EXPECT_EQ(press(rows[size_t(i)]), stays ? own : "-") << c.name << ", row " << i;
        }
    }

    // Rows added after the others left hear their own presses too, and so does the one that stayed.
    {
        auto entered = h.core.comps().runtime.enter();
        items->set({7, 10, 11});
    }
    h.core.render_components();
    const std::vector<uint32_t> added = press_listened_nodes(h.commit({"Listeners"}));
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(press(added[0]), "10a10b");
    EXPECT_EQ(press(added[1]), "11a11b");
    EXPECT_EQ(press(rows[7]), "7a7b");
}

}  // namespace
}  // namespace kiv_core::core::components
