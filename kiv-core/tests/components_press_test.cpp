// A press on a node a component's view made runs the listener the view set on it: the view's
// instance is out of its table while it renders, and its listeners must still land on it.

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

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

}  // namespace
}  // namespace kiv_core::core::components
