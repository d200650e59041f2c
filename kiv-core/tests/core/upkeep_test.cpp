#include "kiv-core/core/core.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <map>

namespace kiv_core {
namespace kt = kiv_core::testing;
using ops::EventKind;
using ops::Tag;

namespace {

// Compiles by a table of answers and counts what it was asked.
class TableCompiler : public core::ShaderCompiler {
public:
    std::map<std::string, std::string> errors;
    std::vector<std::string> asked;

    core::ShaderResult compile(std::string_view source) override {
        asked.emplace_back(source);
        if (auto e = errors.find(std::string(source)); e != errors.end())
            return tl::unexpected(core::ShaderError{e->second});
        return std::make_shared<const core::CompiledShader>();
    }
};

TEST(ShaderCache, ASourceCompilesOnceAndTheCacheEmptiesAtItsLimit) {
    TableCompiler compiler;
    core::ShaderCache cache;
    auto first = cache.compile(compiler, "a");
    auto again = cache.compile(compiler, "a");
    ASSERT_TRUE(first && again);
    EXPECT_EQ(*first, *again);
    EXPECT_EQ(compiler.asked.size(), 1u);
    for (int i = 1; i < 64; ++i) cache.compile(compiler, "s" + std::to_string(i));
    EXPECT_EQ(cache.size(), 64u);
    cache.compile(compiler, "one more");
    EXPECT_EQ(cache.size(), 1u);
    cache.compile(compiler, "a");
    EXPECT_EQ(compiler.asked.back(), "a") << "the cleared cache compiles again";
}

TEST(ShaderCache, AFailedSourceFailsAgainWithoutCompiling) {
    TableCompiler compiler;
    compiler.errors["bad"] = "line 1: unexpected token";
    core::ShaderCache cache;
    EXPECT_EQ(cache.compile(compiler, "bad").error().message, "line 1: unexpected token");
    EXPECT_EQ(cache.compile(compiler, "bad").error().message, "line 1: unexpected token");
    EXPECT_EQ(compiler.asked.size(), 1u);
}

TEST(ShaderCache, SourcesWithTheSameHashNeverShareAResult) {
    TableCompiler compiler;
    compiler.errors["broken"] = "cannot compile";
    core::ShaderCache cache([](std::string_view) -> uint64_t { return 42; });
    EXPECT_FALSE(cache.compile(compiler, "broken"));
    // A cached error of another source must not answer for this one.
    EXPECT_TRUE(cache.compile(compiler, "fine"));
    EXPECT_FALSE(cache.compile(compiler, "broken"));
    EXPECT_EQ(compiler.asked, (std::vector<std::string>{"broken", "fine", "broken"}));
}

TEST(ShaderCache, TheCoreWithoutACompilerRefusesShaders) {
    kt::CoreHarness h;
    EXPECT_FALSE(h.core.compile("x"));
    auto compiler = std::make_shared<TableCompiler>();
    h.core.shader_compiler = compiler;
    EXPECT_TRUE(h.core.compile("x"));
}

struct Upkeep : ::testing::Test {
    kt::CoreHarness h;

    // A list node with `count` rows whose cells are the given ids, in row order from `first_row`.
    void list(uint32_t id, uint32_t parent, uint32_t count, std::vector<uint32_t> cells,
              uint32_t first_row = 0) {
        h.create(id, Tag::List);
        h.insert(parent, id);
        h.node(id).list()->count = count;
        for (uint32_t cell : cells) {
            h.create(cell, Tag::Cell);
            h.insert(id, cell);
            h.node(id).list()->cells.emplace_back(h.key(cell), first_row++);
        }
    }
};

TEST_F(Upkeep, TheFocusedRowKeepsItsNeighbours) {
    list(2, 1, 10, {10, 11, 12}, 4);
    h.create(20);
    h.insert(11, 20);
    h.core.focused = std::pair(h.key(20), 20u);
    h.core.sync_kept();
    EXPECT_EQ(h.node(2).list()->kept, (std::vector<uint32_t>{4, 5, 6}));
}

TEST_F(Upkeep, AKeptNodeInANestedListKeepsARowInEachList) {
    list(2, 1, 10, {10, 11});
    list(3, 11, 5, {30, 31}, 2);
    h.core.kept_ids = {31};
    h.core.sync_kept();
    EXPECT_EQ(h.node(3).list()->kept, std::vector<uint32_t>{3});
    EXPECT_EQ(h.node(2).list()->kept, std::vector<uint32_t>{1});
    EXPECT_EQ(h.core.kept_lists.size(), 2u);
}

TEST_F(Upkeep, AListThatLosesItsKeptRowsHearsSoOnce) {
    list(2, 1, 10, {10, 11});
    h.core.kept_ids = {10};
    h.core.sync_kept();
    EXPECT_EQ(h.node(2).list()->kept, std::vector<uint32_t>{0});
    h.core.kept_ids = {};
    h.core.sync_kept();
    EXPECT_TRUE(h.node(2).list()->kept.empty());
    EXPECT_TRUE(h.core.kept_lists.empty());
}

TEST_F(Upkeep, SpareCellsHideWithoutLeavingTheTree) {
    h.view(2, 1, 10, 10);
    h.commit();
    h.core.set_spare(h.key(2), false);
    EXPECT_EQ(h.commit(), "");
    h.core.set_spare(h.key(2), true);
    EXPECT_EQ(h.commit(), "ViewStyle #2\nViewProps #2 hidden\n");
    h.core.set_spare(h.key(2), false);
    EXPECT_EQ(h.commit(), "ViewStyle #2\nViewProps #2\n");
}

TEST_F(Upkeep, RemountingSendsEveryCreatedViewsStateAgain) {
    h.view(2, 1, 10, 10);
    h.must(ops::op::Listen{2, EventKind::Press, true});
    h.create(3);  // not created: nothing to resend
    h.commit();
    h.core.remount();
    EXPECT_EQ(h.commit(), "Listeners #2 Press\nFrame #1 0,0 400x300\nFrame #2 0,0 10x10\n");
}

}  // namespace

}  // namespace kiv_core
