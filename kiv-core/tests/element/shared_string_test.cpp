#include "kiv-core/element/shared_string.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace kiv_core::element {
namespace {

TEST(SharedString, StaticAndSharedWithSameTextAreEqualAndHashAlike) {
    SharedString a = SharedString::from_static("hello");
    SharedString b(std::string("hello"));
    EXPECT_TRUE(a.is_static());
    EXPECT_FALSE(b.is_static());
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_EQ(a.hash(), value::text_hash("hello"));
    EXPECT_NE(a, SharedString("hellO"));
    EXPECT_NE(a, SharedString("hell"));
}

TEST(SharedString, CopiesShareOneBlockAndTheLastFreesIt) {
    SharedString a("shared text");
    EXPECT_EQ(a.use_count(), 1);
    {
        SharedString b = a;
        EXPECT_EQ(a.use_count(), 2);
        EXPECT_EQ(a.data(), b.data());
    }
    EXPECT_EQ(a.use_count(), 1);
    SharedString moved = std::move(a);
    EXPECT_EQ(moved.use_count(), 1);
    EXPECT_EQ(moved.view(), "shared text");
}

TEST(SharedString, ToArcOfStaticCopiesAndOfSharedShares) {
    SharedString s = SharedString::from_static("abc");
    SharedString arc = s.to_arc();
    EXPECT_FALSE(arc.is_static());
    EXPECT_EQ(arc, s);
    SharedString again = arc.to_arc();
    EXPECT_EQ(again.data(), arc.data());
    EXPECT_EQ(arc.use_count(), 2);
}

TEST(SharedString, WorksAsAHashedKey) {
    std::unordered_set<SharedString> set;
    set.insert(SharedString("a"));
    set.insert(SharedString::from_static("a"));
    EXPECT_EQ(set.size(), 1u);
    EXPECT_EQ(fmt::format("{}", SharedString("x y")), "x y");
}

}  // namespace
}  // namespace kiv_core::element
