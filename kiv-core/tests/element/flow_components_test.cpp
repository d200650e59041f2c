// Small component trees over the reactive runtime: conditionals, keyed lists and failure
// boundaries whose entries are components, mounted by a stand-in for the engine's region handling
// (queue each list the region hands over; at commit keep placeholders' instances, make, place,
// feed and view new component entries, clean up what no list names any more).

#include "kiv-core/element/component/component.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/flow/rows.h"
#include "kiv-core/element/once/instance.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/fatal.h"
#include "kiv-core/log/log.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kiv_core::element::flow {
namespace {

using component::AnyInstance;
using component::ComponentError;
using component::PropSpec;
using component::TsTypes;
using element::PropError;

std::vector<std::string> g_log;
std::string g_fail;

struct Theme {
    std::string name;
};

// A label shows a fixed name, or follows an item signal when it has one.
struct LabelProps {
    std::string name;
    std::optional<reactive::ReadSignal<std::string>> item;
    static std::vector<PropSpec> spec(TsTypes&) { return {}; }
    static LabelProps initial() { return {}; }
    tl::expected<bool, PropError> set(std::string_view name, std::optional<call::AnyValue>) {
        return tl::make_unexpected(component::unknown_prop(name));
    }
    bool set_slot(std::string_view, std::optional<builder::Slot>) { return false; }
    void set_children(bool) {}
    LabelProps held() const { return *this; }
    void update_from(const LabelProps& o) { *this = o; }
};

struct Label {
    using Props = LabelProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_test::Label";
    static ElNode view(Props& props, uint32_t) {
        if (props.name == g_fail) throw Fatal(props.name + " cannot be shown");
        std::string name = props.name;
        if (auto theme = reactive::use_context<Theme>()) name += "/" + theme->name;
        g_log.push_back("view " + name);
        reactive::cleanup_boxed([name] { g_log.push_back("drop " + name); });
        if (props.item) {
            auto item = *props.item;
            reactive::render_effect([item, name] { g_log.push_back("show " + name + "=" + item.get()); });
        }
        return ElNode{};
    }
};

ElNode label(std::string name, std::optional<reactive::ReadSignal<std::string>> item = std::nullopt) {
    return component::component_element<Label>(LabelProps{std::move(name), item});
}

// The stand-in for the engine: one region's nodes, by key, in the order of the last list.
class Mount {
public:
    struct Node {
        std::string key;
        uint32_t id = 0;
        std::unique_ptr<AnyInstance> instance;
        std::unique_ptr<Mount> region;  // the nodes of a nested region
    };

    Sink sink() {
        return std::make_shared<const std::function<void(std::vector<RegionElement>)>>(
            [this](std::vector<RegionElement> list) { m_pending.push_back(std::move(list)); });
    }

    // Applies every queued list in the order received, then those of nested regions.
    void commit() {
        auto pending = std::move(m_pending);
        m_pending.clear();
        for (auto& list : pending) apply(std::move(list));
        for (Node& n : m_nodes)
            if (n.region) n.region->commit();
    }

    std::vector<std::string> keys() const {
        std::vector<std::string> out;
        for (const Node& n : m_nodes) out.push_back(n.key);
        return out;
    }
    int made() const { return m_made; }
    std::vector<Node>& nodes() { return m_nodes; }

    ~Mount() {
        for (Node& n : m_nodes) release(n);
    }

private:
    void apply(std::vector<RegionElement> list) {
        std::vector<Node> next;
        for (size_t i = 0; i < list.size(); ++i) {
            RegionElement& entry = list[i];
            if (!entry.applies()) continue;
            const std::string key = entry.element.key ? entry.element.key->str() : "#" + std::to_string(i);
            if (entry.owner.kind == RegionOwner::Kind::Keep) {
                for (Node& old : m_nodes) {
                    if ((old.instance || old.region) && old.key == key) next.push_back(std::move(old));
                }
                continue;
            }
            next.push_back(mount(key, entry));
        }
        for (Node& old : m_nodes) release(old);
        m_nodes = std::move(next);
    }

    Node mount(const std::string& key, RegionElement& entry) {
        Node node{key, m_next_id += 2, nullptr, nullptr};
        if (auto* r = std::get_if<builder::kind::Region>(&entry.element.kind)) {
            // What the binding creates belongs to the owner the entry was rendered under.
            node.region = std::make_unique<Mount>();
            entry.owner.owner.scope([&] { r->region->bind(node.region->sink()); });
            return node;
        }
        auto* c = std::get_if<builder::kind::Component>(&entry.element.kind);
        if (!c) return node;
        ++m_made;
        node.instance = c->el.make();
        node.instance->place(node.id, entry.owner.owner);
        node.instance->set_props(*c->el.props);
        try {
            node.instance->view();
        } catch (...) {
            // A failure goes to the nearest boundary at or above the instance, else to the log.
            ComponentError error{component::panic_message(std::current_exception()),
                                 std::string(node.instance->name())};
            if (auto boundary = reactive::boundary_of(node.instance->failure_owner()))
                boundary->set(error);
            else
                log::error("js", "{}", error);
        }
        return node;
    }

    void release(Node& node) {
        node.region.reset();
        if (!node.instance) return;
        node.instance->cleanup();
        node.instance.reset();
    }

    std::vector<std::vector<RegionElement>> m_pending;
    std::vector<Node> m_nodes;
    uint32_t m_next_id = 1;
    int m_made = 0;
};

class ComponentTrees : public ::testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        g_fail.clear();
    }
    reactive::Runtime rt;
    reactive::Entered entered{rt.enter()};
    Mount mount;

    reactive::Owner bind(const ElNode& element, std::optional<Theme> theme = std::nullopt) {
        auto region = std::get<builder::kind::Region>(element.kind).region;
        return reactive::create_root([&] {
            if (theme) reactive::provide_context(*theme);
            region->bind(mount.sink());
        });
    }
};

TEST_F(ComponentTrees, AConditionalCleansUpTheOldBranchsComponentBeforeTheNewOneIsMade) {
    auto open = reactive::signal(true);
    auto root = bind(when(reactive::into_reactive(open), render_fn([] { return Elements{label("menu")}; }))
                         .otherwise(render_fn([] { return Elements{label("button")}; }))
                         .into_element());
    mount.commit();
    EXPECT_EQ(g_log, std::vector<std::string>{"view menu"});
    open.set(false);
    mount.commit();
    open.set(true);
    mount.commit();
    EXPECT_EQ(g_log, (std::vector<std::string>{"view menu", "drop menu", "view button", "drop button",
                                               "view menu"}));
    root.dispose();
    EXPECT_EQ(g_log.back(), "drop menu");
}

TEST_F(ComponentTrees, AListUpdatedTwiceBeforeACommitAppliesItsListsInOrder) {
    auto items = reactive::signal(std::vector<std::string>{"a"});
    auto root = bind(each<std::string, std::string>(
        reactive::into_reactive(items), [](const std::string& s) { return s; },
        [](reactive::ReadSignal<std::string> item, reactive::ReadSignal<size_t>) {
            return Elements{label(item.get_untracked())};
        }));
    items.set({"a", "b"});
    items.set({"b", "a"});
    mount.commit();
    // The second list keeps "b", which only the first list made.
    EXPECT_EQ(mount.keys(), (std::vector<std::string>{"\x01"
                                                      "1.0",
                                                      "\x01"
                                                      "0.0"}));
    EXPECT_EQ(mount.made(), 2);
    root.dispose();
}

TEST_F(ComponentTrees, KeyedRowsOfComponentsKeepTheirInstancesAndFollowTheirItems) {
    struct Entry {
        int id;
        std::string text;
        bool operator==(const Entry&) const = default;
    };
    auto items = reactive::signal(std::vector<Entry>{{1, "one"}, {2, "two"}, {3, "three"}});
    auto root = bind(each<Entry, int>(
        reactive::into_reactive(items), [](const Entry& e) { return e.id; },
        [](reactive::ReadSignal<Entry> entry, reactive::ReadSignal<size_t>) {
            auto text = reactive::computed([entry] { return entry.get().text; });
            auto signal = reactive::signal(text.get_untracked());
            reactive::render_effect([text, signal] { signal.set(text.get()); });
            return Elements{label("row" + std::to_string(entry.get_untracked().id), signal.read_only())};
        }));
    mount.commit();
    EXPECT_EQ(mount.made(), 3);
    g_log.clear();

    items.set({{3, "THREE"}, {1, "one"}, {2, "two"}});
    mount.commit();
    EXPECT_EQ(mount.made(), 3);
    EXPECT_EQ(g_log, std::vector<std::string>{"show row3=THREE"});
    EXPECT_EQ(mount.keys(), (std::vector<std::string>{"\x01"
                                                      "2.0",
                                                      "\x01"
                                                      "0.0",
                                                      "\x01"
                                                      "1.0"}));

    g_log.clear();
    items.set({{3, "THREE"}, {2, "two"}});
    EXPECT_EQ(g_log, std::vector<std::string>{"drop row1"});  // with the row, before any commit
    mount.commit();
    EXPECT_EQ(mount.nodes().size(), 2u);
    root.dispose();
    EXPECT_EQ(g_log, (std::vector<std::string>{"drop row1", "drop row3", "drop row2"}));
}

TEST_F(ComponentTrees, ComponentsInRowsSeeContextProvidedAboveTheList) {
    auto root =
        bind(each<int, int>(
                 reactive::Reactive<std::vector<int>>(std::vector<int>{1}), [](const int& i) { return i; },
                 [](reactive::ReadSignal<int> i, reactive::ReadSignal<size_t>) {
                     return Elements{label("row" + std::to_string(i.get_untracked()))};
                 }),
             Theme{"dark"});
    mount.commit();
    EXPECT_EQ(g_log, std::vector<std::string>{"view row1/dark"});
    root.dispose();
}

TEST_F(ComponentTrees, AFailingComponentSwitchesItsBoundaryToTheFallbackAndBack) {
    log::Capture capture;
    g_fail = "chart";
    std::optional<BoundarySignal> reset;
    auto root =
        bind(boundary(render_fn([] { return Elements{label("chart")}; }),
                      std::make_shared<const std::function<Elements(const ComponentError&, BoundarySignal)>>(
                          [&](const ComponentError& error, BoundarySignal signal) {
                              reset = signal;
                              return Elements{label(fmt::format("{}", error))};
                          })));
    mount.commit();  // the chart fails; its boundary takes the failure
    mount.commit();  // the fallback replaces it
    EXPECT_EQ(g_log, std::vector<std::string>{"view kiv_test::Label failed: chart cannot be shown"});
    EXPECT_TRUE(capture.messages("js").empty());

    g_fail.clear();
    reset->set(std::nullopt);
    mount.commit();
    EXPECT_EQ(g_log.back(), "view chart");
    EXPECT_EQ(g_log[g_log.size() - 2], "drop kiv_test::Label failed: chart cannot be shown");
    root.dispose();
}

TEST_F(ComponentTrees, AFailureWithoutABoundaryIsLogged) {
    log::Capture capture;
    g_fail = "chart";
    auto root = bind(dynamic(render_fn([] { return Elements{label("chart")}; })));
    mount.commit();
    EXPECT_EQ(capture.messages("js"),
              std::vector<std::string>{"kiv_test::Label failed: chart cannot be shown"});
    root.dispose();
}

TEST_F(ComponentTrees, EntriesOfARunThatEndedBeforeTheCommitAreNeverMounted) {
    auto n = reactive::signal(1);
    auto root = bind(dynamic(render_fn([n] { return Elements{label("v" + std::to_string(n.get()))}; })));
    n.set(2);
    n.set(3);
    mount.commit();
    EXPECT_EQ(mount.made(), 1);
    EXPECT_EQ(g_log, std::vector<std::string>{"view v3"});
    root.dispose();
}

TEST_F(ComponentTrees, AConditionalInsideAKeyedRowFollowsTheRowAndEndsWithIt) {
    struct Task {
        int id;
        bool done;
        bool operator==(const Task&) const = default;
    };
    auto tasks = reactive::signal(std::vector<Task>{{1, false}, {2, true}});
    int branch_renders = 0;
    auto root = bind(each<Task, int>(
        reactive::into_reactive(tasks), [](const Task& t) { return t.id; },
        [&](reactive::ReadSignal<Task> task, reactive::ReadSignal<size_t>) {
            const std::string id = std::to_string(task.get_untracked().id);
            auto done = reactive::into_reactive<bool>([task] { return task.get().done; });
            return when(done, render_fn([&branch_renders, id] {
                            ++branch_renders;
                            return Elements{label("tick" + id)};
                        }))
                .otherwise(render_fn([&branch_renders, id] {
                    ++branch_renders;
                    return Elements{label("box" + id)};
                }))
                .into_elements();
        }));
    mount.commit();
    EXPECT_EQ(g_log, (std::vector<std::string>{"view box1", "view tick2"}));
    g_log.clear();

    // A change that keeps the truth value renders nothing; a flip swaps the component.
    tasks.set({{1, false}, {2, true}, {3, false}});
    mount.commit();
    EXPECT_EQ(g_log, std::vector<std::string>{"view box3"});
    EXPECT_EQ(branch_renders, 3);
    g_log.clear();
    tasks.set({{1, true}, {2, true}, {3, false}});
    mount.commit();
    EXPECT_EQ(g_log, (std::vector<std::string>{"drop box1", "view tick1"}));
    g_log.clear();

    // Removing a row ends its conditional, and with it the component the branch showed.
    tasks.set({{1, true}, {3, false}});
    EXPECT_EQ(g_log, std::vector<std::string>{"drop tick2"});
    mount.commit();
    root.dispose();
    EXPECT_EQ(g_log, (std::vector<std::string>{"drop tick2", "drop tick1", "drop box3"}));
}

}  // namespace
}  // namespace kiv_core::element::flow
