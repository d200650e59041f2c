#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/flow/rows.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_core::element::flow {
namespace {

ElNode labelled(std::string text) {
    ElNode n;
    n.text = SharedString(text);
    return n;
}

std::vector<std::string> texts(const std::vector<RegionElement>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) {
        if (e.owner.kind == RegionOwner::Kind::Keep)
            out.push_back("keep " + e.element.key->str().substr(1));
        else
            out.push_back(e.element.text ? e.element.text->str() : "?");
    }
    return out;
}

class Regions : public ::testing::Test {
protected:
    reactive::Runtime rt;
    reactive::Entered entered{rt.enter()};
    std::vector<std::vector<RegionElement>> received;
    Sink sink = std::make_shared<const std::function<void(std::vector<RegionElement>)>>(
        [this](std::vector<RegionElement> list) { received.push_back(std::move(list)); });

    // Binds the region of `element` under a new root; gives the root.
    reactive::Owner bind(const ElNode& element) {
        auto region = std::get<builder::kind::Region>(element.kind).region;
        return reactive::create_root([&] { region->bind(sink); });
    }
};

TEST_F(Regions, FalseConditionWithoutOtherwiseRendersAnEmptyList) {
    auto root = bind(when(reactive::Reactive<bool>(false), render_fn([] { return Elements{labelled("x")}; }))
                         .into_element());
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(received[0].empty());
    root.dispose();
}

TEST_F(Regions, IntoElementsIsOneRegionElement) {
    auto list = when(reactive::Reactive<bool>(false), render_fn([] { return Elements{}; })).into_elements();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<builder::kind::Region>(list[0].kind));
}

TEST_F(Regions, FlippingTheConditionDisposesThePreviousBranchAndRendersUnderANewOwner) {
    auto flag = reactive::signal(true);
    std::vector<reactive::Owner> owners;
    int disposed = 0;
    auto root = bind(when(reactive::into_reactive(flag), render_fn([&] {
                              owners.push_back(reactive::Owner::current());
                              reactive::cleanup_boxed([&] { ++disposed; });
                              return Elements{labelled("then")};
                          }))
                         .otherwise(render_fn([] { return Elements{labelled("else")}; }))
                         .into_element());
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(texts(received[0]), std::vector<std::string>{"then"});
    EXPECT_TRUE(received[0][0].applies());
    flag.set(false);
    EXPECT_EQ(disposed, 1);
    EXPECT_FALSE(received[0][0].applies());
    EXPECT_EQ(texts(received.back()), std::vector<std::string>{"else"});
    flag.set(true);
    ASSERT_EQ(owners.size(), 2u);
    EXPECT_NE(owners[0], owners[1]);
    root.dispose();
    EXPECT_EQ(disposed, 2);
}

TEST_F(Regions, ConditionRecomputingTheSameTruthRendersOnce) {
    auto n = reactive::signal(1);
    int renders = 0;
    auto root = bind(when(reactive::into_reactive<bool>([n] { return n.get() > 0; }), render_fn([&] {
                              ++renders;
                              return Elements{};
                          }))
                         .into_element());
    n.set(2);
    n.set(3);
    EXPECT_EQ(renders, 1);
    root.dispose();
}

TEST_F(Regions, BranchReadsDoNotSubscribeTheConditionalButDynamicReadsDo) {
    auto inner = reactive::signal(0);
    int branch = 0, dyn = 0;
    auto r1 = bind(when(reactive::Reactive<bool>(true), render_fn([&] {
                            ++branch;
                            inner.get();
                            return Elements{};
                        }))
                       .into_element());
    auto r2 = bind(dynamic(render_fn([&] {
        ++dyn;
        inner.get();
        return Elements{};
    })));
    inner.set(1);
    EXPECT_EQ(branch, 1);
    EXPECT_EQ(dyn, 2);
    r1.dispose();
    r2.dispose();
}

TEST_F(Regions, BoundaryShowsTheFallbackAndTheFallbackCanReset) {
    std::optional<BoundarySignal> seen;
    auto root = bind(boundary(render_fn([] { return Elements{labelled("child")}; }),
                              std::make_shared<const std::function<Elements(const component::ComponentError&,
                                                                            BoundarySignal)>>(
                                  [&](const component::ComponentError& e, BoundarySignal s) {
                                      seen = s;
                                      return Elements{labelled("failed: " + e.message)};
                                  })));
    EXPECT_EQ(texts(received.back()), std::vector<std::string>{"child"});
    auto sig = reactive::boundary_of(received.back()[0].owner.owner);
    ASSERT_TRUE(sig);
    sig->set(component::ComponentError{"boom", "X"});
    EXPECT_EQ(texts(received.back()), std::vector<std::string>{"failed: boom"});
    seen->set(std::nullopt);
    EXPECT_EQ(texts(received.back()), std::vector<std::string>{"child"});
    root.dispose();
}

TEST(RegionEntries, OwnerlessEntriesNeverApplyAndPlaceholdersAlways) {
    EXPECT_FALSE((RegionElement{ElNode{}, RegionOwner::none()}).applies());
    EXPECT_TRUE((RegionElement{ElNode{}, RegionOwner::keep()}).applies());
}

TEST(RowKeys, ControlCharacterRowAndPosition) {
    EXPECT_EQ(row_key(12, 0).view(), std::string_view("\x01" "12.0"));
    std::vector<RegionElement> out;
    ElNode keyed;
    keyed.key = SharedString("mine");
    show_row(out, 7, std::nullopt, Elements{keyed});
    EXPECT_EQ(out[0].element.key->view(), std::string_view("\x01" "7.0"));
    keep_row(out, 3, 2);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<builder::kind::Keep>(out[2].element.kind));
    EXPECT_EQ(out[2].element.key->view(), std::string_view("\x01" "3.1"));
}

class KeyedRows : public Regions {
protected:
    reactive::Signal<std::vector<std::string>> items = reactive::signal(std::vector<std::string>{});
    int renders = 0;
    std::shared_ptr<Rows<std::string, std::string>> rows;
    std::vector<reactive::ReadSignal<size_t>> indexes;

    reactive::Owner start(std::vector<std::string> first) {
        items.set(std::move(first));
        auto [el, r] = each_rows<std::string, std::string>(
            reactive::into_reactive(items), [](const std::string& s) { return s; },
            [this](reactive::ReadSignal<std::string> item, reactive::ReadSignal<size_t> index) {
                ++renders;
                indexes.push_back(index);
                return Elements{labelled(item.get_untracked())};
            });
        rows = r;
        return bind(el);
    }
};

TEST_F(KeyedRows, FirstRunCreatesRowsInOrderAndTheSameItemsGiveOnlyPlaceholders) {
    auto root = start({"a", "b", "c"});
    EXPECT_EQ(texts(received.back()), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(received.back()[1].element.key->view(), std::string_view("\x01" "1.0"));
    auto again = reactive::untracked([&] { return rows->update({"a", "b", "c"}); });
    EXPECT_EQ(texts(again), (std::vector<std::string>{"keep 0.0", "keep 1.0", "keep 2.0"}));
    EXPECT_EQ(renders, 3);
    root.dispose();
}

TEST_F(KeyedRows, ReversedListKeepsRowsAndWritesIndexes) {
    auto root = start({"a", "b", "c"});
    items.set({"c", "b", "a"});
    EXPECT_EQ(texts(received.back()), (std::vector<std::string>{"keep 2.0", "keep 1.0", "keep 0.0"}));
    EXPECT_EQ(indexes[0].get_untracked(), 2u);
    EXPECT_EQ(indexes[2].get_untracked(), 0u);
    root.dispose();
}

TEST_F(KeyedRows, RemovedAndReAddedItemGetsANewRowAndGoneRowsAreDisposed) {
    auto root = start({"a", "b"});
    auto b_owner = received.back()[1].owner.owner;
    items.set({"a"});
    EXPECT_FALSE(b_owner.is_live());
    items.set({"a", "b"});
    EXPECT_EQ(texts(received.back()), (std::vector<std::string>{"keep 0.0", "b"}));
    EXPECT_EQ(received.back()[1].element.key->view(), std::string_view("\x01" "2.0"));
    items.set({});
    EXPECT_TRUE(received.back().empty());
    EXPECT_EQ(rows->live_rows(), 0u);
    root.dispose();
}

TEST_F(KeyedRows, DuplicateKeysGetNewRowsForTheLaterItems) {
    auto root = start({"a", "a"});
    EXPECT_EQ(rows->next_id(), 2u);
    auto first = received.back()[0].owner.owner;
    auto second = received.back()[1].owner.owner;
    items.set({"a"});
    // The later old row with the key is the one reused; the earlier is disposed.
    EXPECT_EQ(texts(received.back()), (std::vector<std::string>{"keep 1.0"}));
    EXPECT_FALSE(first.is_live());
    EXPECT_TRUE(second.is_live());
    root.dispose();
}

TEST_F(KeyedRows, DisposingTheBindingOwnerDisposesEveryRow) {
    auto root = start({"a", "b"});
    auto a = received.back()[0].owner.owner;
    auto b = received.back()[1].owner.owner;
    root.dispose();
    EXPECT_FALSE(a.is_live());
    EXPECT_FALSE(b.is_live());
}

TEST_F(KeyedRows, FixedListRendersOnce) {
    auto [el, r] = each_rows<int, int>(
        reactive::Reactive<std::vector<int>>(std::vector<int>{1, 2}), [](const int& i) { return i; },
        [this](reactive::ReadSignal<int>, reactive::ReadSignal<size_t>) {
            ++renders;
            return Elements{};
        });
    auto root = bind(el);
    EXPECT_EQ(renders, 2);
    EXPECT_EQ(received.size(), 1u);
    root.dispose();
}

}  // namespace
}  // namespace kiv_core::element::flow
