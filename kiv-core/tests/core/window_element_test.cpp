// Desktop window elements in a component tree: their options open the window of their node when it
// is made, and later changes of their reactive attributes reach the platform as one attribute change
// per commit holding only what differs.

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/desktop/window.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/platform/environment.h"
#include "kiv-core/testing/core_harness.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

namespace kiv_core::core::components {
namespace {

namespace dc = desktop::command;
using desktop::window::WindowAttributes;
using element::builder::Position;

class WindowElementStage : public ::testing::Test {
protected:
    testing::CoreHarness h;
    std::optional<element::reactive::Signal<WindowAttributes>> attributes;
    std::optional<element::reactive::Signal<bool>> open;

    void SetUp() override {
        h.create(2);
        h.insert(1, 2);
        h.commit();
        auto entered = h.core.comps().runtime.enter();
        platform::Environment environment;
        environment.os = platform::OsKind::Linux;
        h.core.comps().runtime.set_environment(environment);
        attributes = element::reactive::signal(WindowAttributes{.title = std::string("Inbox")});
        open = element::reactive::signal(true);
        auto wrapper = std::make_shared<const std::function<ElNode(const Child&, const Position&)>>(
            [this](const Child&, const Position&) {
                element::desktop::Window window;
                window.options.id = "reader";
                window.options.kind = desktop::window::WindowKind::Panel;
                window.options.parent = "main";
                auto a = *attributes;
                auto o = *open;
                window.attributes.push_back(element::reactive::Reactive<WindowAttributes>(
                    std::make_shared<std::function<WindowAttributes()>>([a] { return a.get(); })));
                window.open = element::reactive::Reactive<bool>(std::make_shared<std::function<bool()>>([o] { return o.get(); }));
                ElNode root;
                root.children.push_back(window.into_element());
                return root;
            });
        add_instance(h.core, 2, nullptr, inner::Row{wrapper});
        h.core.render_components();
    }
    template <typename T>
    void set(element::reactive::Signal<T>& s, T value) {
        {
            auto entered = h.core.comps().runtime.enter();
            s.set(std::move(value));
        }
        h.core.render_components();
    }
    // The structural items and the desktop commands of the next commit.
    std::string commit() {
        const size_t before = h.sink.batches().size();
        std::string out = h.commit({"Create", "Delete"});
        if (h.sink.batches().size() == before) return out;
        for (const auto& item : h.sink.last().items)
            if (auto* c = std::get_if<mount::item::Command>(&item))
                if (auto* d = std::get_if<ops::command::Desktop>(&*c->command)) {
                    if (auto* o = std::get_if<dc::OpenWindow>(&d->command->value))
                        out += fmt::format("#{} OpenWindow {} title={} parent #{}\n", c->id, o->window.options.id,
                                           o->window.options.attributes.title.value_or("?"), o->window.parent.value_or(0));
                    else if (auto* s = std::get_if<dc::SetAttributes>(&d->command->value))
                        out += fmt::format("#{} SetAttributes title={} resizable={}\n", c->id, s->attributes.title.value_or("-"),
                                           s->attributes.resizable ? (*s->attributes.resizable ? "yes" : "no") : "-");
                }
        return out;
    }
};

TEST_F(WindowElementStage, AWindowElementOpensItsWindowAndSendsOnlyWhatItsAttributesChange) {
    EXPECT_EQ(commit(),
              "Create #3 Modal (class 7)\n"
              "#3 OpenWindow reader title=Inbox parent #1\n");
    EXPECT_EQ(h.core.windows.records.at(3).applied.level, desktop::WindowLevel::Floating) << "a panel's default";

    set(*attributes, WindowAttributes{.title = std::string("Inbox (3)")});
    EXPECT_EQ(commit(), "#3 SetAttributes title=Inbox (3) resizable=-\n");

    // What the panel has already is no change.
    set(*attributes, WindowAttributes{.title = std::string("Inbox (3)"), .resizable = true});
    EXPECT_EQ(commit(), "");
    set(*attributes, WindowAttributes{.title = std::string("Inbox (3)"), .resizable = false});
    EXPECT_EQ(commit(), "#3 SetAttributes title=- resizable=no\n");
}

TEST_F(WindowElementStage, AClosedWindowElementTakesItsRecordAlong) {
    commit();
    ASSERT_EQ(h.core.windows.registry.count("reader"), 1u);
    set(*open, false);
    EXPECT_EQ(commit(), "Delete #3\n");
    EXPECT_TRUE(h.core.windows.records.empty());
    EXPECT_TRUE(h.core.windows.registry.empty());

    set(*open, true);
    const std::string reopened = commit();
    EXPECT_NE(reopened.find("OpenWindow reader title=Inbox parent #1"), std::string::npos) << reopened;
}

}  // namespace
}  // namespace kiv_core::core::components
