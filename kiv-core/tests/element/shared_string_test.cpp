#include "kiv-core/element/shared_string.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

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

TEST(SharedString, PackedTextsCopyTheirBytesIntoSharedBlocksAndOutliveEachOther) {
    std::string source = "alpha beta gamma";
    const std::string long_text(3000, 'x');
    SharedString texts[] = {SharedString::from_static(std::string_view(source).substr(0, 5)), SharedString(),
                            SharedString::from_static(std::string_view(source).substr(6, 4)),
                            SharedString::from_static(long_text), SharedString("gamma")};
    SharedString* targets[] = {&texts[0], &texts[1], &texts[2], &texts[3], &texts[4]};
    SharedString::pack(targets, 5);
    source.assign(source.size(), '?');
    EXPECT_EQ(texts[0].view(), "alpha");
    EXPECT_TRUE(texts[1].empty());
    EXPECT_EQ(texts[2].view(), "beta");
    EXPECT_EQ(texts[3].view(), long_text);
    EXPECT_EQ(texts[4].view(), "gamma");
    for (const int i : {0, 2, 3, 4}) EXPECT_FALSE(texts[i].is_static()) << i;
    // The short texts side by side in one block; a long one stops the block and stands alone.
    EXPECT_EQ(texts[2].data(), texts[0].data() + 5);
    EXPECT_EQ(texts[0].use_count(), 2);
    EXPECT_EQ(texts[3].use_count(), 1);
    EXPECT_EQ(texts[4].use_count(), 1);
    texts[0] = SharedString();
    EXPECT_EQ(texts[2].view(), "beta");
    EXPECT_EQ(texts[2].use_count(), 1);

    // Many short texts fill blocks of a few KiB, not one block for them all.
    std::vector<SharedString> many(2000, SharedString::from_static("ten bytes!"));
    std::vector<SharedString*> all;
    for (SharedString& text : many) all.push_back(&text);
    SharedString::pack(all.data(), all.size());
    EXPECT_GT(many.front().use_count(), 1);
    EXPECT_LE(many.front().use_count() * 10, 4096);
    EXPECT_EQ(many.back().view(), "ten bytes!");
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
