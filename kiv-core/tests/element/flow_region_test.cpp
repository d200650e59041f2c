#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/flow/rows.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/fatal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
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
    auto root = bind(boundary(
        render_fn([] { return Elements{labelled("child")}; }),
        std::make_shared<const std::function<Elements(const component::ComponentError&, BoundarySignal)>>(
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
    EXPECT_EQ(row_key(12, 0).view(), std::string_view("\x01"
                                                      "12.0"));
    // The widest key: both numbers at twenty digits.
    EXPECT_EQ(row_key(UINT64_MAX, SIZE_MAX).view(),
              std::string_view("\x01"
                               "18446744073709551615.18446744073709551615"));
    std::vector<RegionElement> out;
    ElNode keyed;
    keyed.key = SharedString("mine");
    show_row(out, 7, std::nullopt, Elements{keyed});
    EXPECT_EQ(out[0].element.key->view(), std::string_view("\x01"
                                                           "7.0"));
    keep_row(out, 3, 2);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<builder::kind::Keep>(out[2].element.kind));
    EXPECT_EQ(out[2].element.key->view(), std::string_view("\x01"
                                                           "3.1"));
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

TEST_F(KeyedRows, FirstRunCreatesRowsInOrderAndTheSameItemsGiveNothingToSend) {
    auto root = start({"a", "b", "c"});
    EXPECT_EQ(texts(received.back()), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(received.back()[1].element.key->view(), std::string_view("\x01"
                                                                       "1.0"));
    // The region already holds these rows where they stand.
    auto again = reactive::untracked([&] { return rows->update({"a", "b", "c"}); });
    EXPECT_EQ(texts(again), (std::vector<std::string>{}));
    // A row out of place after a run of kept ones: the run is written out before it.
    auto changed = reactive::untracked([&] { return rows->update({"a", "b", "d"}); });
    EXPECT_EQ(texts(changed), (std::vector<std::string>{"keep 0.0", "keep 1.0", "d"}));
    EXPECT_EQ(renders, 4);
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
    EXPECT_EQ(received.back()[1].element.key->view(), std::string_view("\x01"
                                                                       "2.0"));
    items.set({});
    EXPECT_TRUE(received.back().empty());
    EXPECT_EQ(rows->live_rows(), 0u);
    root.dispose();
}

// A kept row's placeholders carry the very keys its elements were first sent with, not copies
// made anew: the region finds each record by a key it already holds, whatever the row's
// elements or moves.
TEST_F(Regions, KeptRowsShareTheKeysTheyWereShownWith) {
    auto list = reactive::signal(std::vector<std::string>{"a", "b", "c"});
    auto [el, rows] = each_rows<std::string, std::string>(
        reactive::into_reactive(list), [](const std::string& s) { return s; },
        [](reactive::ReadSignal<std::string> item, reactive::ReadSignal<size_t>) {
            // "b" shows two elements, the others one.
            Elements out{labelled(item.get_untracked())};
            if (item.get_untracked() == "b") out.push_back(labelled("b2"));
            return out;
        });
    auto root = bind(el);
    ASSERT_EQ(received.size(), 1u);
    std::map<std::string, const char*> shown;
    for (const RegionElement& e : received.back()) shown[e.element.text->str()] = e.element.key->data();
    ASSERT_EQ(shown.size(), 4u);
    list.set({"c", "n", "b", "a"});
    ASSERT_EQ(texts(received.back()), (std::vector<std::string>{"keep 2.0", "n", "keep 1.0", "keep 1.1", "keep 0.0"}));
    const std::vector<RegionElement>& sent = received.back();
    EXPECT_EQ(sent[0].element.key->data(), shown["c"]);
    EXPECT_EQ(sent[2].element.key->data(), shown["b"]);
    EXPECT_EQ(sent[3].element.key->data(), shown["b2"]);
    EXPECT_EQ(sent[4].element.key->data(), shown["a"]);
    (void)rows;
    root.dispose();
}

// Rows that all stay where they stood send the region nothing (it holds them already), while
// their items still reach them; a move, a new row or a gone one sends the list again.
TEST_F(Regions, RowsKeptInPlaceSendNothingYetTheirItemsArrive) {
    using Item = std::pair<std::string, int>;
    auto list = reactive::signal(std::vector<Item>{{"a", 1}, {"b", 2}});
    std::vector<reactive::ReadSignal<Item>> seen;
    auto [el, rows] = each_rows<Item, std::string>(
        reactive::into_reactive(list), [](const Item& i) { return i.first; },
        [&](reactive::ReadSignal<Item> item, reactive::ReadSignal<size_t>) {
            seen.push_back(item);
            return Elements{labelled(item.get_untracked().first)};
        });
    auto root = bind(el);
    ASSERT_EQ(received.size(), 1u);
    list.set({{"a", 5}, {"b", 6}});
    EXPECT_EQ(received.size(), 1u);
    EXPECT_EQ(seen[0].get_untracked().second, 5);
    EXPECT_EQ(seen[1].get_untracked().second, 6);
    struct Step {
        std::vector<Item> items;
        std::vector<std::string> sent;
        int b = 0;  // the item row "b" holds after the step (0: gone)
    };
    const Step steps[] = {
        {{{"b", 6}, {"a", 5}}, {"keep 1.0", "keep 0.0"}, 6},
        {{{"b", 7}, {"a", 5}, {"c", 1}}, {"keep 1.0", "keep 0.0", "c"}, 7},
        {{{"b", 7}, {"c", 1}}, {"keep 1.0", "keep 2.0"}, 7},
        {{}, {}},
    };
    for (const Step& step : steps) {
        const size_t before = received.size();
        list.set(step.items);
        ASSERT_EQ(received.size(), before + 1);
        EXPECT_EQ(texts(received.back()), step.sent);
        if (step.b) {
            EXPECT_EQ(seen[1].get_untracked().second, step.b);
        }
    }
    // An empty list again repeats the empty one sent.
    list.set({});
    EXPECT_EQ(received.size(), 1u + std::size(steps));
    (void)rows;
    root.dispose();
}

// Items that count how often they are copied.
struct CountedItem {
    std::string key;
    int value = 0;
    std::shared_ptr<int> copies = std::make_shared<int>(0);
    CountedItem(std::string k, int v, std::shared_ptr<int> c) : key(std::move(k)), value(v), copies(std::move(c)) {}
    CountedItem(const CountedItem& o) : key(o.key), value(o.value), copies(o.copies) { ++*copies; }
    CountedItem(CountedItem&&) noexcept = default;
    CountedItem& operator=(CountedItem&&) noexcept = default;
    CountedItem& operator=(const CountedItem& o) {
        key = o.key;
        value = o.value;
        copies = o.copies;
        ++*copies;
        return *this;
    }
    bool operator==(const CountedItem& o) const { return key == o.key && value == o.value; }
};

// A list its owner keeps is read where it stands at every change it tells of: the rows are matched
// as for a list of their own, and only the items a row takes anew (a new row's, or a kept row's that
// differs) are copied, never the list.
TEST_F(Regions, RowsOfAListHeldElsewhereCopyOnlyTheItemsTheyTakeAnew) {
    const auto copies = std::make_shared<int>(0);
    std::vector<CountedItem> held;
    held.reserve(64);
    for (int k = 0; k < 40; ++k) held.emplace_back("k" + std::to_string(k), 1, copies);
    auto version = reactive::signal(0);
    std::vector<reactive::ReadSignal<CountedItem>> seen;
    ElNode el = each_held<CountedItem, std::string>(
        [&]() -> const std::vector<CountedItem>& {
            (void)version.get();
            return held;
        },
        [](const CountedItem& i) { return i.key; },
        [&](reactive::ReadSignal<CountedItem> item, reactive::ReadSignal<size_t>) {
            seen.push_back(item);
            return Elements{labelled(item.get_untracked().key)};
        });
    const int made = *copies;
    auto root = bind(el);
    ASSERT_EQ(received.size(), 1u);
    ASSERT_EQ(received.back().size(), 40u);
    // What a new row's item costs, whatever its signal does with it.
    const int per_row = (*copies - made) / 40;
    ASSERT_GE(per_row, 1);
    const struct {
        const char* name;
        std::function<void()> edit;
        int assigned, new_rows;
        std::vector<std::string> sent_front;  // the first entries sent; none: nothing sent
    } steps[] = {
        {"one item's value", [&] { held[2].value = 5; }, 1, 0, {}},
        {"an item inserted at the front", [&] { held.insert(held.begin(), CountedItem("x", 1, copies)); }, 0, 1,
         {"x", "keep 0.0", "keep 1.0"}},
        {"an item gone and the last one's value",
         [&] {
             held.erase(held.begin() + 2);
             held.back().value = 7;
         },
         1, 0, {"keep 40.0", "keep 0.0", "keep 2.0"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.edit();
        const int before = *copies;
        const size_t sent_before = received.size();
        version.set(version.get_untracked() + 1);
        EXPECT_EQ(*copies - before, step.assigned + step.new_rows * per_row);
        if (step.sent_front.empty()) {
            EXPECT_EQ(received.size(), sent_before);
            continue;
        }
        ASSERT_EQ(received.size(), sent_before + 1);
        ASSERT_EQ(received.back().size(), held.size());
        std::vector<std::string> front = texts(received.back());
        front.resize(step.sent_front.size());
        EXPECT_EQ(front, step.sent_front);
    }
    EXPECT_EQ(seen[2].get_untracked().value, 5);
    EXPECT_EQ(seen[39].get_untracked().value, 7);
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

// Edits at the start, in the middle and at the end of a long-standing list: every item whose key
// a row had keeps that row (its index written), new keys get new rows, and where an edit repeats
// the key of another row the later item gets a new row as anywhere. A second edit back to the
// first list then finds the rows by the keys the first edit left.
TEST_F(Regions, KeyedRowsFollowEditsAtEitherEndAndBetween) {
    const std::vector<std::string> start{"a", "b", "c", "d", "e"};
    const struct {
        const char* name;
        std::vector<std::string> items;
        std::vector<std::string> sent;
        std::vector<std::string> back;  // sent when the list goes back to `start`
    } edits[] = {
        {"inserted at the start", {"x", "a", "b", "c", "d", "e"},
         {"x", "keep 0.0", "keep 1.0", "keep 2.0", "keep 3.0", "keep 4.0"},
         {"keep 0.0", "keep 1.0", "keep 2.0", "keep 3.0", "keep 4.0"}},
        {"inserted in the middle", {"a", "b", "x", "c", "d", "e"},
         {"keep 0.0", "keep 1.0", "x", "keep 2.0", "keep 3.0", "keep 4.0"},
         {"keep 0.0", "keep 1.0", "keep 2.0", "keep 3.0", "keep 4.0"}},
        {"inserted at the end", {"a", "b", "c", "d", "e", "x"},
         {"keep 0.0", "keep 1.0", "keep 2.0", "keep 3.0", "keep 4.0", "x"},
         {"keep 0.0", "keep 1.0", "keep 2.0", "keep 3.0", "keep 4.0"}},
        {"the first removed", {"b", "c", "d", "e"},
         {"keep 1.0", "keep 2.0", "keep 3.0", "keep 4.0"},
         {"a", "keep 1.0", "keep 2.0", "keep 3.0", "keep 4.0"}},
        {"a middle one removed", {"a", "b", "d", "e"},
         {"keep 0.0", "keep 1.0", "keep 3.0", "keep 4.0"},
         {"keep 0.0", "keep 1.0", "c", "keep 3.0", "keep 4.0"}},
        {"the last removed", {"a", "b", "c", "d"},
         {"keep 0.0", "keep 1.0", "keep 2.0", "keep 3.0"},
         {"keep 0.0", "keep 1.0", "keep 2.0", "keep 3.0", "e"}},
        {"the first replaced", {"x", "b", "c", "d", "e"},
         {"x", "keep 1.0", "keep 2.0", "keep 3.0", "keep 4.0"},
         {"a", "keep 1.0", "keep 2.0", "keep 3.0", "keep 4.0"}},
        {"a middle one replaced", {"a", "b", "x", "d", "e"},
         {"keep 0.0", "keep 1.0", "x", "keep 3.0", "keep 4.0"},
         {"keep 0.0", "keep 1.0", "c", "keep 3.0", "keep 4.0"}},
        {"the last replaced", {"a", "b", "c", "d", "x"},
         {"keep 0.0", "keep 1.0", "keep 2.0", "keep 3.0", "x"},
         {"keep 0.0", "keep 1.0", "keep 2.0", "keep 3.0", "e"}},
        {"one moved", {"a", "d", "b", "c", "e"},
         {"keep 0.0", "keep 3.0", "keep 1.0", "keep 2.0", "keep 4.0"},
         {"keep 0.0", "keep 1.0", "keep 2.0", "keep 3.0", "keep 4.0"}},
        {"the ends swapped", {"e", "b", "c", "d", "a"},
         {"keep 4.0", "keep 1.0", "keep 2.0", "keep 3.0", "keep 0.0"},
         {"keep 0.0", "keep 1.0", "keep 2.0", "keep 3.0", "keep 4.0"}},
        // The middle item takes the last row; the last item, finding its key taken, a new row.
        // Two rows then share a key: going back, the later of them is the one kept.
        {"the last key again in the middle", {"a", "e", "c", "d", "e"},
         {"keep 0.0", "keep 4.0", "keep 2.0", "keep 3.0", "e"},
         {"keep 0.0", "b", "keep 2.0", "keep 3.0", "keep 5.0"}},
        {"the first key again in the middle", {"a", "b", "a", "d", "e"},
         {"keep 0.0", "keep 1.0", "a", "keep 3.0", "keep 4.0"},
         {"keep 5.0", "keep 1.0", "c", "keep 3.0", "keep 4.0"}},
    };
    // Keyed by a function of the item, or (no key function) each item its own key.
    for (const bool by_items : {false, true})
        for (const auto& e : edits) {
            const std::string name = std::string(e.name) + (by_items ? " (keyed by the items)" : "");
            auto list = reactive::signal(start);
            std::vector<reactive::ReadSignal<size_t>> indexes;
            std::vector<reactive::ReadSignal<std::string>> shown;
            std::function<std::string(const std::string&)> key;
            if (!by_items) key = [](const std::string& s) { return s; };
            auto [el, rows] = each_rows<std::string, std::string>(
                reactive::into_reactive(list), key,
                [&](reactive::ReadSignal<std::string> item, reactive::ReadSignal<size_t> index) {
                    indexes.push_back(index);
                    shown.push_back(item);
                    return Elements{labelled(item.get_untracked())};
                });
            received.clear();
            auto root = bind(el);
            for (const auto& [items, sent] : {std::pair{e.items, e.sent}, std::pair{start, e.back}}) {
                list.set(items);
                ASSERT_FALSE(received.empty()) << name;
                EXPECT_EQ(texts(received.back()), sent) << name;
                EXPECT_EQ(rows->live_rows(), items.size()) << name;
                for (size_t i = 0; i < sent.size(); ++i)
                    if (sent[i].starts_with("keep ")) {
                        const size_t id = std::stoul(sent[i].substr(5));
                        EXPECT_EQ(indexes[id].get_untracked(), i) << name << ": " << sent[i];
                        EXPECT_EQ(shown[id].get_untracked(), items[i]) << name << ": " << sent[i];
                    }
            }
            root.dispose();
        }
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

TEST_F(KeyedRows, TheSameItemsAgainMarkNoItemOrIndexSignal) {
    int item_runs = 0;
    auto [el, r] = each_rows<std::string, std::string>(
        reactive::into_reactive(items), [](const std::string& s) { return s; },
        [&](reactive::ReadSignal<std::string> item, reactive::ReadSignal<size_t> index) {
            reactive::render_effect([&item_runs, item, index] {
                item.get();
                index.get();
                ++item_runs;
            });
            return Elements{labelled(item.get_untracked())};
        });
    items.set({"a", "b"});
    auto root = bind(el);
    EXPECT_EQ(item_runs, 2);
    auto again = reactive::untracked([&] { return r->update({"a", "b"}); });
    EXPECT_EQ(texts(again), (std::vector<std::string>{}));
    EXPECT_EQ(item_runs, 2);
    // A move writes the index of both rows, and only that.
    reactive::untracked([&] { return r->update({"b", "a"}); });
    EXPECT_EQ(item_runs, 4);
    root.dispose();
}

// The rows of a list held elsewhere, some of which follow their index (an effect, a memo and an
// effect behind it, a read while rendering) and some of which never read it, through edits that
// move every row: each reader sees every new place once and only a new place, an untracked read
// gives the place at any time, and a reader that starts late on a row that never read its index
// sees its place then and every move after. The places are those a fresh list of the same items
// gives its rows.
TEST_F(Regions, RowIndexesReadEarlyLateOrNeverFollowEveryMove) {
    std::vector<std::string> held;
    for (int k = 0; k < 12; ++k) held.push_back((k % 2 ? "q" : "r") + std::to_string(k));
    auto version = reactive::signal(0);
    // Per key: the row's index, what its effects saw, in order, and its place when it rendered.
    std::map<std::string, reactive::ReadSignal<size_t>> index_of;
    std::map<std::string, std::vector<size_t>> effect_saw, memo_saw;
    std::map<std::string, size_t> rendered_at;
    ElNode el = each_held<std::string, std::string>(
        [&]() -> const std::vector<std::string>& {
            (void)version.get();
            return held;
        },
        [](const std::string& s) { return s; },
        [&](reactive::ReadSignal<std::string> item, reactive::ReadSignal<size_t> index) {
            const std::string key = item.get_untracked();
            index_of[key] = index;
            effect_saw.erase(key);
            memo_saw.erase(key);
            if (key.starts_with("r")) {
                rendered_at[key] = index.get();
                reactive::render_effect([&, key, index] { effect_saw[key].push_back(index.get()); });
                auto doubled = reactive::computed([index] { return index.get() * 2; });
                reactive::create_effect([&, key, doubled] { memo_saw[key].push_back(doubled.get() / 2); });
            }
            return Elements{labelled(key)};
        });
    auto root = bind(el);

    // The places a fresh list of the same items gives its rows.
    const auto fresh_places = [&] {
        std::map<std::string, size_t> places;
        auto fresh_held = held;
        ElNode fresh = each_held<std::string, std::string>(
            [&]() -> const std::vector<std::string>& { return fresh_held; },
            [](const std::string& s) { return s; },
            [&](reactive::ReadSignal<std::string> item, reactive::ReadSignal<size_t> index) {
                places[item.get_untracked()] = index.get_untracked();
                return Elements{labelled(item.get_untracked())};
            });
        auto region = std::get<builder::kind::Region>(fresh.kind).region;
        auto owner = reactive::create_root([&] { region->bind(sink); });
        owner.dispose();
        return places;
    };
    std::optional<reactive::Owner> late_root;
    std::vector<size_t> late_saw;
    const std::string late_key = "q3";
    const auto check = [&](const std::string& step) {
        SCOPED_TRACE(step);
        const std::map<std::string, size_t> places = fresh_places();
        ASSERT_EQ(places.size(), held.size());
        for (const auto& [key, place] : places) {
            SCOPED_TRACE(key);
            ASSERT_TRUE(index_of.count(key));
            EXPECT_EQ(index_of[key].get_untracked(), place);
            if (!key.starts_with("r")) continue;
            for (auto* saw : {&effect_saw[key], &memo_saw[key]}) {
                ASSERT_FALSE(saw->empty());
                EXPECT_EQ(saw->back(), place);
                // A reader runs again only for a new place.
                EXPECT_EQ(std::adjacent_find(saw->begin(), saw->end()), saw->end());
            }
            EXPECT_EQ(effect_saw[key].front(), rendered_at[key]);
        }
        if (late_root) {
            ASSERT_FALSE(late_saw.empty());
            EXPECT_EQ(late_saw.back(), places.at(late_key));
            EXPECT_EQ(std::adjacent_find(late_saw.begin(), late_saw.end()), late_saw.end());
        }
    };
    const auto edit = [&](const std::string& step, const std::function<void()>& change) {
        change();
        version.set(version.get_untracked() + 1);
        check(step);
    };
    check("first list");
    edit("the first row removed", [&] { held.erase(held.begin()); });
    edit("the first row removed again", [&] { held.erase(held.begin()); });
    edit("two rows swapped", [&] { std::swap(held[1], held[6]); });
    edit("the last row moved to the front", [&] { std::rotate(held.begin(), held.end() - 1, held.end()); });
    // A row that never read its index starts being followed.
    late_root = reactive::create_root([&] {
        const reactive::ReadSignal<size_t> index = index_of.at(late_key);
        reactive::render_effect([&late_saw, index] { late_saw.push_back(index.get()); });
    });
    check("a late reader");
    edit("rows inserted at the front and between", [&] {
        held.insert(held.begin(), "r-front");
        held.insert(held.begin() + 4, "q-between");
    });
    edit("the first row removed after the late reader", [&] { held.erase(held.begin()); });
    edit("the list reversed", [&] { std::reverse(held.begin(), held.end()); });
    edit("rows removed from the middle", [&] { held.erase(held.begin() + 4, held.begin() + 7); });
    late_root->dispose();
    root.dispose();
}

TEST_F(KeyedRows, ARowWithoutElementsContributesNothingWhileItLives) {
    auto [el, r] = each_rows<std::string, std::string>(
        reactive::into_reactive(items), [](const std::string& s) { return s; },
        [](reactive::ReadSignal<std::string> item, reactive::ReadSignal<size_t>) {
            if (item.get_untracked() == "empty") return Elements{};
            return Elements{labelled(item.get_untracked()), labelled(item.get_untracked() + "'")};
        });
    items.set({"a", "empty", "b"});
    auto root = bind(el);
    EXPECT_EQ(texts(received.back()), (std::vector<std::string>{"a", "a'", "b", "b'"}));
    items.set({"b", "empty", "a"});
    EXPECT_EQ(texts(received.back()),
              (std::vector<std::string>{"keep 2.0", "keep 2.1", "keep 0.0", "keep 0.1"}));
    EXPECT_EQ(r->live_rows(), 3u);
    root.dispose();
}

TEST_F(KeyedRows, DisposingTheBindingOwnerEndsEveryRowOnceInDisplayOrder) {
    std::vector<std::string> ended;
    auto [el, r] = each_rows<std::string, std::string>(
        reactive::into_reactive(items), [](const std::string& s) { return s; },
        [&](reactive::ReadSignal<std::string> item, reactive::ReadSignal<size_t>) {
            reactive::cleanup_boxed([&ended, name = item.get_untracked()] { ended.push_back(name); });
            return Elements{labelled(item.get_untracked())};
        });
    items.set({"c", "a", "b"});
    auto root = bind(el);
    items.set({"b", "c", "a"});
    root.dispose();
    EXPECT_EQ(ended, (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_EQ(r->live_rows(), 0u);
    EXPECT_EQ(r->next_id(), 3u);
}

TEST_F(KeyedRows, AKeptRowWhoseOwnerWasDisposedElsewhereIsAFatalError) {
    auto root = start({"a"});
    received.back()[0].owner.owner.dispose();
    try {
        reactive::untracked([&] { return rows->update({"a"}); });
        FAIL() << "no fatal error";
    } catch (const Fatal& e) {
        EXPECT_EQ(e.message(), "a signal read or written after its owner was disposed");
    }
    root.dispose();
}

// Row renders and keys that fail: the failure leaves the update, the list is left without rows,
// and no row owner stays alive with nobody to dispose it.
class FailingRows : public Regions {
protected:
    std::string fail_render, fail_key;
    std::vector<std::string> ended;
    std::shared_ptr<Rows<std::string, std::string>> rows = std::make_shared<Rows<std::string, std::string>>(
        reactive::Reactive<std::vector<std::string>>(std::vector<std::string>{}),
        [this](const std::string& s) {
            if (s == fail_key) throw Fatal("no key for " + s);
            return s;
        },
        [this](reactive::ReadSignal<std::string> item, reactive::ReadSignal<size_t>) {
            const std::string name = item.get_untracked();
            reactive::cleanup_boxed([this, name] { ended.push_back(name); });
            if (name == fail_render) throw Fatal("cannot render " + name);
            return Elements{labelled(name)};
        });
    std::vector<RegionElement> update(std::vector<std::string> list) {
        return reactive::untracked([&] { return rows->update(std::move(list)); });
    }
};

TEST_F(FailingRows, AFailingRenderEndsItsOwnRowAndEveryRowTheUpdateHeld) {
    auto root = reactive::create_root([&] {
        update({"a", "b", "c"});
        fail_render = "x";
        EXPECT_THROW(update({"b", "x", "a"}), Fatal);
        // The failed row first, then the rows the update held: kept "b", then "a" and "c".
        ASSERT_EQ(ended.size(), 4u);
        EXPECT_EQ(ended[0], "x");
        EXPECT_EQ(ended[1], "b");
        EXPECT_EQ(std::vector<std::string>(ended.begin() + 2, ended.end()).size(), 2u);
        EXPECT_EQ(rows->live_rows(), 0u);
        fail_render.clear();
        auto out = update({"a", "b"});
        EXPECT_EQ(texts(out), (std::vector<std::string>{"a", "b"}));
        EXPECT_EQ(rows->next_id(), 6u);
    });
    root.dispose();
}

// A row failing between kept rows at both ends: the rows past it end too.
TEST_F(FailingRows, AFailingRenderBetweenKeptEndsEndsTheRowsPastIt) {
    auto root = reactive::create_root([&] {
        update({"a", "b", "c", "d"});
        fail_render = "x";
        EXPECT_THROW(update({"a", "x", "c", "d"}), Fatal);
        std::sort(ended.begin(), ended.end());
        EXPECT_EQ(ended, (std::vector<std::string>{"a", "b", "c", "d", "x"}));
        EXPECT_EQ(rows->live_rows(), 0u);
    });
    root.dispose();
}

TEST_F(FailingRows, AFailingKeyLeavesTheListEmptyToo) {
    auto root = reactive::create_root([&] {
        update({"a", "b"});
        fail_key = "b";
        EXPECT_THROW(update({"a", "b"}), Fatal);
        EXPECT_EQ(ended, (std::vector<std::string>{"a", "b"}));
        EXPECT_EQ(rows->live_rows(), 0u);
    });
    root.dispose();
}

TEST_F(Regions, AFailingRunKeepsThePreviousListAndTheOwnerAsItWas) {
    auto broken = reactive::signal(false);
    auto root = bind(dynamic(render_fn([broken] {
        if (broken.get()) throw Fatal("the region failed");
        return Elements{labelled("fine")};
    })));
    ASSERT_EQ(received.size(), 1u);
    const reactive::Owner before = reactive::Owner::current_or_detached();
    broken.set(true);
    EXPECT_EQ(received.size(), 1u);
    // The list still shown still applies: its run lives on.
    EXPECT_TRUE(received[0][0].applies());
    EXPECT_EQ(reactive::Owner::current_or_detached(), before);
    auto failures = rt.take_failures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].second, "the region failed");
    broken.set(false);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(texts(received.back()), std::vector<std::string>{"fine"});
    root.dispose();
}

// A retiring sink gets the replaced run's owner with the new list, still live, and disposes it
// itself; the latest run goes with the region.
TEST_F(Regions, ARetiringSinkTakesTheReplacedRunAlive) {
    auto tick = reactive::signal(0);
    std::vector<std::pair<RegionOwner, std::optional<reactive::Owner>>> reports;
    auto region = std::get<builder::kind::Region>(dynamic(render_fn([tick] {
                                                          return Elements{labelled(std::to_string(tick.get()))};
                                                      })).kind)
                      .region;
    auto root = reactive::create_root([&] {
        region->bind(
            std::make_shared<const std::function<void(std::vector<RegionElement>, std::optional<reactive::Owner>)>>(
                [&](std::vector<RegionElement> list, std::optional<reactive::Owner> retired) {
                    reports.emplace_back(list.at(0).owner, retired);
                }));
    });
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FALSE(reports[0].second);
    tick.set(1);
    ASSERT_EQ(reports.size(), 2u);
    ASSERT_TRUE(reports[1].second);
    EXPECT_EQ(*reports[1].second, reports[0].first.owner);
    EXPECT_TRUE(reports[1].second->is_live());
    reports[1].second->dispose();
    const reactive::Owner latest = reports[1].first.owner;
    EXPECT_TRUE(latest.is_live());
    root.dispose();
    EXPECT_FALSE(latest.is_live());
}

TEST_F(Regions, ARegionBoundUnderADisposedOwnerNeverRuns) {
    auto [dead, _] = reactive::create_root([] { return 0; });
    dead.dispose();
    auto region = std::get<builder::kind::Region>(dynamic(render_fn([] { return Elements{labelled("x")}; })).kind).region;
    dead.scope([&] { region->bind(sink); });
    EXPECT_TRUE(received.empty());
}

TEST_F(Regions, EntriesOfADisposedRunNeverApply) {
    reactive::Owner run = run_owner();
    run.dispose();
    auto entries = wrap(Elements{labelled("x"), labelled("y")}, run);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_FALSE(entries[0].applies());
    EXPECT_EQ(entries[1].owner, RegionOwner::owned(run));
}

TEST_F(Regions, ARunOwnerLooksUpContextThroughTheRegionButIsNotOwnedByIt) {
    struct Theme {
        int id;
    };
    reactive::Owner run;
    auto outer = reactive::create_root([&] {
        reactive::provide_context(Theme{7});
        run = run_owner();
        EXPECT_EQ(run.scope([] { return reactive::use_context<Theme>()->id; }), 7);
    });
    outer.dispose();
    // Only the region that made it ends it.
    EXPECT_TRUE(run.is_live());
    run.dispose();
}

TEST_F(Regions, TheBoundaryRegistrationLastsOnlyWhileTheChildrenShow) {
    std::optional<reactive::Owner> fallback_owner;
    auto root = bind(boundary(
        render_fn([] { return Elements{labelled("child")}; }),
        std::make_shared<const std::function<Elements(const component::ComponentError&, BoundarySignal)>>(
            [&](const component::ComponentError&, BoundarySignal) {
                fallback_owner = reactive::Owner::current();
                return Elements{labelled("fallback")};
            })));
    auto child_owner = received.back()[0].owner.owner;
    auto sig = reactive::boundary_of(child_owner);
    ASSERT_TRUE(sig);
    sig->set(component::ComponentError{"boom", "t::X"});
    ASSERT_TRUE(fallback_owner);
    EXPECT_FALSE(child_owner.is_live());
    // A failure inside the fallback goes past this boundary: it has none of its own now.
    EXPECT_FALSE(reactive::boundary_of(*fallback_owner).has_value());
    root.dispose();
    EXPECT_FALSE(reactive::boundary_of(child_owner).has_value());
}

TEST_F(Regions, RowsKeyedByPairsAndTuplesOfFields) {
    using Pair = std::pair<std::string, int>;
    using Triple = std::tuple<int, SharedString, bool>;
    auto pairs = reactive::signal(std::vector<Pair>{{"inbox", 1}, {"inbox", 2}, {"sent", 1}});
    auto triples =
        reactive::signal(std::vector<Triple>{{1, SharedString("a"), true}, {1, SharedString("a"), false}});
    auto by_pair = std::make_shared<Rows<Pair, Pair>>(
        reactive::into_reactive(pairs), [](const Pair& p) { return p; },
        [](reactive::ReadSignal<Pair> p, reactive::ReadSignal<size_t>) {
            return Elements{labelled(p.get_untracked().first + std::to_string(p.get_untracked().second))};
        });
    auto by_triple = std::make_shared<Rows<Triple, Triple>>(
        reactive::into_reactive(triples), [](const Triple& t) { return t; },
        [](reactive::ReadSignal<Triple>, reactive::ReadSignal<size_t>) { return Elements{labelled("t")}; });
    auto root = reactive::create_root([&] {
        EXPECT_EQ(texts(by_pair->update(pairs.get_untracked())),
                  (std::vector<std::string>{"inbox1", "inbox2", "sent1"}));
        EXPECT_EQ(texts(by_pair->update({{"sent", 1}, {"inbox", 2}})),
                  (std::vector<std::string>{"keep 2.0", "keep 1.0"}));
        by_triple->update(triples.get_untracked());
        EXPECT_EQ(texts(by_triple->update({{1, SharedString("a"), false}})),
                  std::vector<std::string>{"keep 1.0"});
    });
    root.dispose();
}

TEST(RegionElements, CarryOnlyTheRegion) {
    ElNode el = dynamic(render_fn([] { return Elements{}; }));
    EXPECT_TRUE(std::holds_alternative<builder::kind::Region>(el.kind));
    EXPECT_FALSE(el.key);
    EXPECT_FALSE(el.text);
    EXPECT_TRUE(el.attrs == builder::Attrs{});
    EXPECT_TRUE(el.children.empty());
    EXPECT_TRUE(el.binders.empty());
    EXPECT_TRUE(el.listeners.empty());
    EXPECT_EQ(el.tag, builder::Tag::View);
}

}  // namespace
}  // namespace kiv_core::element::flow
