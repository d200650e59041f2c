// The layer tree at depths a user's view tree can reach: a chain a hundred thousand layers deep is
// built top down and bottom up in time linear in its depth, refuses to be closed into a loop at
// any depth, and ends without one nested call per level.

#include "kiv-host/layer/layer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kiv_host::layer {
namespace {

constexpr int DEEP = 100'000;

// The chain from the top layer down, by following each layer's only sublayer.
std::vector<Layer*> chain_of(Layer& top) {
    std::vector<Layer*> out{&top};
    while (!out.back()->sublayers().empty()) out.push_back(out.back()->sublayers()[0].get());
    return out;
}

TEST(LayerTree, AChainAHundredThousandDeepIsBuiltTopDownAndBottomUpAndEnds) {
    struct Case {
        const char* name;
        bool top_down;
    };
    for (const Case c : {Case{"top down", true}, Case{"bottom up", false}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::shared_ptr<Layer>> made;
        for (int i = 0; i < DEEP; ++i) made.push_back(Layer::create());
        std::weak_ptr<Layer> deepest = made.back();
        if (c.top_down) {
            for (int i = 1; i < DEEP; ++i) made[size_t(i - 1)]->add_sublayer(made[size_t(i)]);
        } else {
            for (int i = DEEP - 1; i > 0; --i) made[size_t(i - 1)]->add_sublayer(made[size_t(i)]);
        }
        auto top = made.front();
        const auto chain = chain_of(*top);
        ASSERT_EQ(chain.size(), size_t(DEEP));
        for (size_t i = 1; i < chain.size(); ++i) ASSERT_EQ(chain[i]->superlayer(), chain[i - 1]);

        // The top cannot go under the deepest layer, nor a middle one under a layer below it.
        made.back()->add_sublayer(top);
        EXPECT_EQ(top->superlayer(), nullptr);
        EXPECT_TRUE(made.back()->sublayers().empty());
        made[DEEP / 2]->insert_sublayer(made[DEEP / 4], 0);
        EXPECT_EQ(made[DEEP / 4]->superlayer(), made[DEEP / 4 - 1].get());
        EXPECT_EQ(chain_of(*top).size(), size_t(DEEP));

        // Ended from the top: every layer goes, the deepest included.
        made.clear();
        top.reset();
        EXPECT_TRUE(deepest.expired());
    }
}

TEST(LayerTree, ALayerHeldElsewhereOutlivesTheTreeAndKeepsItsOwnSublayers) {
    auto top = Layer::create();
    auto middle = Layer::create();
    auto below = Layer::create();
    top->add_sublayer(middle);
    middle->add_sublayer(below);
    std::weak_ptr<Layer> gone_top = top;
    top.reset();
    EXPECT_TRUE(gone_top.expired());
    // `middle` is still held: it is a top of its own now, with its sublayer.
    EXPECT_EQ(middle->superlayer(), nullptr);
    ASSERT_EQ(middle->sublayers().size(), 1u);
    EXPECT_EQ(middle->sublayers()[0], below);
    EXPECT_EQ(below->superlayer(), middle.get());
}

TEST(LayerTree, MovesThatWouldCloseALoopAreRefusedAndOthersKeepTheirOrder) {
    auto a = Layer::create();
    auto b = Layer::create();
    auto c = Layer::create();
    auto d = Layer::create();
    a->add_sublayer(b);
    b->add_sublayer(c);
    a->add_sublayer(d);
    // Under its own descendant: refused, nothing changes.
    c->add_sublayer(a);
    EXPECT_EQ(a->superlayer(), nullptr);
    b->add_sublayer(a);
    EXPECT_EQ(a->superlayer(), nullptr);
    EXPECT_EQ(b->sublayers().size(), 1u);
    // Among its siblings: moves.
    a->insert_sublayer(d, 0);
    ASSERT_EQ(a->sublayers().size(), 2u);
    EXPECT_EQ(a->sublayers()[0], d);
    EXPECT_EQ(a->sublayers()[1], b);
    // A subtree moved across: allowed, and its sublayer goes with it.
    d->add_sublayer(b);
    EXPECT_EQ(b->superlayer(), d.get());
    EXPECT_EQ(c->superlayer(), b.get());
    EXPECT_EQ(a->sublayers().size(), 1u);
}

}  // namespace
}  // namespace kiv_host::layer
