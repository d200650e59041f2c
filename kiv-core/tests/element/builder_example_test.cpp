// One component written the way its authors write one: lengths as plain numbers, a conditional
// with bare closures, and a keyed list whose item and key types come from the signal it follows.

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/flow/rows.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/style/refinement.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kiv_core::element::builder {
namespace {

using geometry::Points;
using reactive::ReadSignal;
using reactive::Signal;

struct Entry {
    uint32_t id = 0;
    std::string title;
    bool operator==(const Entry&) const = default;
};

// The example: a list of feed entries under a line that says whether a refresh is running.
struct Inbox {
    Signal<std::vector<Entry>> entries;
    Signal<bool> refreshing;

    ElNode view() const {
        return View()
            .flex_col()
            .gap(4)
            .px(8)
            .w(320)
            .child(flow::when(refreshing, [] { return Text("Refreshing"); }).otherwise([] {
                return Text("Up to date");
            }))
            .child(flow::each(
                entries, [](const Entry& e) { return e.id; },
                [](ReadSignal<Entry> e, ReadSignal<size_t>) { return Text(e.get_untracked().title); }));
    }
};

class Example : public ::testing::Test {
protected:
    reactive::Runtime rt;
    reactive::Entered entered{rt.enter()};
    std::vector<std::vector<std::string>> shown;

    // Binds a region child under a new root; every list it hands over is recorded as its texts.
    reactive::Owner bind(const ElNode& element) {
        auto region = std::get<kind::Region>(element.kind).region;
        auto sink = std::make_shared<const std::function<void(std::vector<flow::RegionElement>)>>(
            [this](std::vector<flow::RegionElement> list) {
                std::vector<std::string> texts;
                for (const flow::RegionElement& e : list) {
                    if (e.owner.kind == flow::RegionOwner::Kind::Keep)
                        texts.push_back("kept");
                    else
                        texts.push_back(e.element.text ? e.element.text->str() : "?");
                }
                shown.push_back(std::move(texts));
            });
        return reactive::create_root([&] { region->bind(sink); });
    }
};

std::vector<std::pair<::kiv_core::style::StyleKey, ::kiv_core::style::PropertyValue>> values_of(const ElNode& n) {
    std::vector<std::pair<::kiv_core::style::StyleKey, ::kiv_core::style::PropertyValue>> out;
    style::StyleRefinement resolved = n.style.resolved();
    for (const auto& entry : resolved.entries.items()) {
        const auto& value = std::get<style::decl::Value>(entry.second);
        out.emplace_back(value.key, value.value);
    }
    return out;
}

TEST_F(Example, PlainNumbersArePointsLikeTheSpelledOutForm) {
    Inbox inbox{reactive::signal(std::vector<Entry>{}), reactive::signal(false)};
    ElNode written = inbox.view();
    ElNode spelled = View().flex_col().gap(Points(4)).px(Points(8)).w(geometry::Length(Points(320)));
    EXPECT_EQ(values_of(written), values_of(spelled));
    EXPECT_EQ(values_of(written).size(), 4u);
}

TEST_F(Example, TheConditionalFollowsItsSignalWithBareClosures) {
    Inbox inbox{reactive::signal(std::vector<Entry>{}), reactive::signal(true)};
    ElNode view = inbox.view();
    ASSERT_EQ(view.children.size(), 2u);
    auto root = bind(view.children[0]);
    inbox.refreshing.set(false);
    EXPECT_EQ(shown, (std::vector<std::vector<std::string>>{{"Refreshing"}, {"Up to date"}}));
    root.dispose();
}

TEST_F(Example, TheListDeducesItsItemAndKeyFromTheSignal) {
    Inbox inbox{reactive::signal(std::vector<Entry>{{1, "First"}, {2, "Second"}}), reactive::signal(false)};
    ElNode view = inbox.view();
    auto root = bind(view.children[1]);
    inbox.entries.set({{3, "New"}, {1, "First"}, {2, "Second"}});
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], (std::vector<std::string>{"First", "Second"}));
    EXPECT_EQ(shown[1], (std::vector<std::string>{"New", "kept", "kept"}));  // rows follow their keys
    root.dispose();
}

}  // namespace
}  // namespace kiv_core::element::builder
