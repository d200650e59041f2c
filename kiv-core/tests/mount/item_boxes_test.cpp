// Mount items keep their large payloads in boxes: a copied item owns its own payload, an empty
// optional box reads as none, and a batch that grows or is handed on moves its items (the boxed
// payloads stay where they are) rather than copying them.

#include "kiv-core/mount/box.h"
#include "kiv-core/mount/item.h"
#include "kiv-core/ops/command.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kiv_core::mount {
namespace {

namespace command = ops::command;

TEST(MountItemBoxes, ACopiedItemOwnsItsPayloadAndAChangeToOneLeavesTheOther) {
    item::Image image;
    image.source = ops::ImageSource::of("asset:/a.png");
    image.object_position->x_from_end = true;
    item::Image copy = image;
    copy.source->uri = "asset:/b.png";
    copy.placeholder = ops::ImageSource::of("asset:/p.png");
    copy.object_position->x_from_end = false;
    EXPECT_EQ(image.source->uri.view(), "asset:/a.png");
    EXPECT_FALSE(image.placeholder.has_value());
    EXPECT_TRUE(image.object_position->x_from_end);

    item::Command scroll{command::ScrollTo{0, 40, true}, 3};
    item::Command other = scroll;
    std::get<command::ScrollTo>(*other.command).y = 80;
    EXPECT_EQ(std::get<command::ScrollTo>(*scroll.command).y, 40.0f);
    EXPECT_EQ(std::get<command::ScrollTo>(*other.command).y, 80.0f);
}

TEST(MountItemBoxes, AnOptionalBoxReadsLikeTheOptionalItWasMadeFrom) {
    ops::LayoutAnimation fade;
    fade.update = ops::LayoutTransition{};
    fade.update->duration_ms = 120.0f;
    struct Row {
        std::string name;
        std::optional<ops::LayoutAnimation> given;
    };
    const std::vector<Row> rows = {{"none", std::nullopt}, {"an animation", fade}};
    for (const Row& row : rows) {
        const item::LayoutAnimation made{row.given};
        EXPECT_EQ(made.animation.has_value(), row.given.has_value()) << row.name;
        EXPECT_EQ(made.animation.as_optional(), row.given) << row.name;
        item::LayoutAnimation assigned{fade};
        assigned.animation = row.given;
        EXPECT_EQ(assigned.animation.as_optional(), row.given) << row.name;
    }
    item::LayoutAnimation cleared{fade};
    cleared.animation = std::nullopt;
    EXPECT_TRUE(cleared.animation == std::nullopt);
    EXPECT_FALSE(item::Text{}.loader.has_value());
}

// A rare vector follows a plain vector through every change, and a copy taken on the way keeps what
// it was given whatever the original does next.
TEST(MountItemBoxes, ARareVectorChangesLikeAVectorAndItsCopiesStayApart) {
    struct Step {
        const char* what;
        std::function<void(RareVector<int>&)> rare;
        std::function<void(std::vector<int>&)> plain;
    };
    const std::vector<Step> steps = {
        {"push", [](auto& v) { v.push_back(3); }, [](auto& v) { v.push_back(3); }},
        {"emplace", [](auto& v) { v.emplace_back(5); }, [](auto& v) { v.emplace_back(5); }},
        {"insert in front", [](auto& v) { v.insert(v.begin(), 1); }, [](auto& v) { v.insert(v.begin(), 1); }},
        {"insert in the middle", [](auto& v) { v.insert(v.begin() + 2, 4); },
         [](auto& v) { v.insert(v.begin() + 2, 4); }},
        {"insert at the end", [](auto& v) { v.insert(v.end(), 9); }, [](auto& v) { v.insert(v.end(), 9); }},
        {"erase the first", [](auto& v) { v.erase(v.begin()); }, [](auto& v) { v.erase(v.begin()); }},
        {"write through an index", [](auto& v) { v[1] = 7; }, [](auto& v) { v[1] = 7; }},
        {"pop", [](auto& v) { v.pop_back(); }, [](auto& v) { v.pop_back(); }},
        {"assign a vector", [](auto& v) { v = std::vector<int>{8, 6}; }, [](auto& v) { v = {8, 6}; }},
        {"clear", [](auto& v) { v.clear(); }, [](auto& v) { v.clear(); }},
        {"push after clearing", [](auto& v) { v.push_back(2); }, [](auto& v) { v.push_back(2); }},
    };
    RareVector<int> rare;
    std::vector<int> plain;
    EXPECT_TRUE(rare.empty());
    EXPECT_EQ(rare.begin(), rare.end());
    std::vector<std::pair<RareVector<int>, std::vector<int>>> copies;
    for (const Step& step : steps) {
        step.rare(rare);
        step.plain(plain);
        EXPECT_EQ(rare, plain) << step.what;
        EXPECT_EQ(rare.size(), plain.size()) << step.what;
        EXPECT_EQ(rare.empty(), plain.empty()) << step.what;
        EXPECT_EQ(std::vector<int>(rare.begin(), rare.end()), plain) << step.what;
        EXPECT_EQ(rare.vector(), plain) << step.what;
        copies.emplace_back(rare, plain);
    }
    for (size_t i = 0; i < copies.size(); ++i) EXPECT_EQ(copies[i].first, copies[i].second) << steps[i].what;
    RareVector<int> assigned{1, 2};
    assigned = copies[3].first;
    EXPECT_EQ(assigned, copies[3].second);
    RareVector<int> moved = std::move(assigned);
    EXPECT_EQ(moved, copies[3].second);
    EXPECT_NE(moved, rare);
}

TEST(MountItemBoxes, AGrowingOrHandedOnBatchMovesItsItemsWithoutCopyingThePayloads) {
    MountBatch batch;
    batch.items.push_back(item::Command{command::OpenUrl{7, "https://example.org"}, 1});
    const ops::Command* payload = &*std::get<item::Command>(batch.items.front()).command;
    // Growing well past the first storage moves the item each time.
    for (uint32_t id = 0; id < 1000; ++id) batch.items.push_back(item::Remove{id});
    EXPECT_EQ(&*std::get<item::Command>(batch.items.front()).command, payload);
    MountBatch handed = std::move(batch);
    EXPECT_EQ(&*std::get<item::Command>(handed.items.front()).command, payload);
    // Room made in one step keeps the payloads too, and a batch with room is left as it is.
    reserve_more(handed.items, 5000);
    const size_t capacity = handed.items.capacity();
    EXPECT_GE(capacity, handed.items.size() + 5000);
    EXPECT_EQ(&*std::get<item::Command>(handed.items.front()).command, payload);
    reserve_more(handed.items, 10);
    EXPECT_EQ(handed.items.capacity(), capacity);
}

}  // namespace
}  // namespace kiv_core::mount
