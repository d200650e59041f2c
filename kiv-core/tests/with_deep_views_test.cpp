// A view nesting its elements ten thousand levels deep: built, reconciled, styled, laid out and
// emitted as one batch, rendered again and released, on an ordinary thread stack.

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/testing/row_stage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_core::core {
namespace {

using element::SharedString;
using element::builder::ElNode;
using element::builder::View;

constexpr int DEEP = 10000;

// `levels` views of 10 by 10 points each holding the next, around a box of `box` classes.
ElNode nested(int levels, const char* box) {
    ElNode inner = View().app_class(SharedString(box));
    for (int i = 0; i < levels; ++i) inner = View().app_class(SharedString("w-[10px] h-[10px]")).child(std::move(inner));
    return inner;
}

// The ids from the host (#2) down to the innermost node, one per level.
std::vector<uint32_t> chain(testing::RowStage& s) {
    std::vector<uint32_t> ids{2};
    for (;;) {
        std::vector<uint32_t> children = s.children(ids.back());
        if (children.empty()) return ids;
        EXPECT_EQ(children.size(), 1u);
        ids.push_back(children.front());
    }
}

size_t count_lines(const std::string& listing, std::string_view prefix) {
    size_t count = 0;
    for (size_t at = 0; at < listing.size();) {
        const size_t end = std::min(listing.find('\n', at), listing.size());
        if (std::string_view(listing).substr(at, end - at).starts_with(prefix)) ++count;
        at = end + 1;
    }
    return count;
}

TEST(DeepTree, TenThousandLevelsCommitLayOutAndRelease) {
    testing::RowStage s;
    s.view = [] { return nested(DEEP, "w-[10px] h-[10px]"); };
    s.h.core.comps().mark(2);
    s.h.core.render_components();
    const std::string batch = s.h.commit({"Create", "Frame"});
    // The host takes the outermost element; every other level and the box are made.
    EXPECT_EQ(count_lines(batch, "Create "), static_cast<size_t>(DEEP));

    const std::vector<uint32_t> ids = chain(s);
    ASSERT_EQ(ids.size(), static_cast<size_t>(DEEP + 1));
    const uint32_t box = ids.back();
    EXPECT_NE(batch.find("Frame #2 0,0 10x10\n"), std::string::npos);
    EXPECT_NE(batch.find("Frame #" + std::to_string(box) + " 0,0 10x10\n"), std::string::npos);

    // Rendered again with the innermost box wider: the kept chain reconciles in place and only the
    // box's frame changes.
    s.view = [] { return nested(DEEP, "w-[20px] h-[10px]"); };
    s.h.core.comps().mark(2);
    s.h.core.render_components();
    EXPECT_EQ(s.h.commit({"Create", "Release", "Frame"}), "Frame #" + std::to_string(box) + " 0,0 20x10\n");

    // An empty view releases the whole chain.
    s.view = [] { ElNode empty = View(); return empty; };
    s.h.core.comps().mark(2);
    s.h.core.render_components();
    EXPECT_EQ(count_lines(s.h.commit({"Delete"}), "Delete "), static_cast<size_t>(DEEP));
    EXPECT_TRUE(s.children(2).empty());
}

}  // namespace
}  // namespace kiv_core::core
