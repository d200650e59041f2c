// Long runs of removes under one parent are applied at once; every op stream must come out as it
// does op by op: the same refusals at the same ops, the same children, the same layout and the
// same mount batch.

#include "kiv-core/core/core.h"
#include "kiv-core/core/store/apply_error.h"
#include "kiv-core/core/store/insert_runs.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv_core {
namespace kt = kiv_core::testing;
using core::ApplyError;
using ops::Tag;
namespace op = ops::op;

namespace {

constexpr uint32_t LIST = 2;
constexpr uint32_t OTHER = 3;
// Row `i` is node ROW + 2 * i, its label the node after it.
constexpr uint32_t ROW = 100;
constexpr uint32_t ROWS = 40;

uint32_t row(uint32_t i) { return ROW + 2 * i; }

// A list of labelled rows of fixed height beside another, empty view, all mounted.
void build(kt::CoreHarness& h) {
    h.view(LIST, 1, 200, 4000);
    h.view(OTHER, 1, 200, 10);
    for (uint32_t i = 0; i < ROWS; ++i) {
        h.view(row(i), LIST, 200, 10);
        h.create(row(i) + 1, Tag::Text);
        h.insert(row(i), row(i) + 1);
    }
    h.commit();
}

std::string children_of(kt::CoreHarness& h, uint32_t id) {
    std::string out;
    const core::Node& n = h.node(id);
    for (core::Key k : n.children) out += std::to_string(h.core.node(k).id) + " ";
    out += "| laid out:";
    if (n.layout_node)
        for (uint32_t ln : h.core.layout.children(*n.layout_node)) {
            const auto owner = h.core.layout.get(ln).node;
            out += " " + (owner ? std::to_string(h.core.node(*owner).id) : std::string("?"));
        }
    return out;
}

// What a stream did: each refusal with its op's place, the children of the two views, the batch.
struct Outcome {
    std::vector<std::string> refusals;
    std::string list, other, batch;
};

Outcome outcome(kt::CoreHarness& h, std::vector<std::string> refusals) {
    Outcome o{std::move(refusals), children_of(h, LIST), children_of(h, OTHER), h.commit()};
    return o;
}

std::string refusal(size_t at, const ApplyError& error) { return std::to_string(at) + ": " + error.debug(); }

Outcome in_runs(std::vector<ops::Op> ops) {
    kt::CoreHarness h;
    build(h);
    std::vector<std::string> refusals;
    core::apply_runs(h.core, ops, [&](size_t at, const ApplyError& error) {
        refusals.push_back(refusal(at, error));
        return true;
    });
    return outcome(h, std::move(refusals));
}

Outcome one_by_one(std::vector<ops::Op> ops) {
    kt::CoreHarness h;
    build(h);
    std::vector<std::string> refusals;
    for (size_t i = 0; i < ops.size(); ++i)
        if (auto done = h.core.apply(std::move(ops[i])); !done) refusals.push_back(refusal(i, done.error()));
    return outcome(h, std::move(refusals));
}

void remove_rows(std::vector<ops::Op>& ops, const std::vector<uint32_t>& rows) {
    for (uint32_t i : rows) ops.push_back(op::Remove{LIST, row(i)});
}

std::vector<uint32_t> rows_from(uint32_t first, uint32_t last, uint32_t step = 1) {
    std::vector<uint32_t> out;
    for (uint32_t i = first; i < last; i += step) out.push_back(i);
    return out;
}

struct RemoveRunCase {
    const char* name;
    std::function<std::vector<ops::Op>()> ops;
    // How many refusals the stream meets, op by op.
    size_t refused;
};

const RemoveRunCase REMOVE_RUN_CASES[] = {
    {"every row from the front, then released parent first",
     [] {
         std::vector<ops::Op> ops;
         remove_rows(ops, rows_from(0, ROWS));
         for (uint32_t i = 0; i < ROWS; ++i) {
             ops.push_back(op::Release{row(i)});
             ops.push_back(op::Release{row(i) + 1});
         }
         return ops;
     },
     0},
    {"every row from the back",
     [] {
         std::vector<ops::Op> ops;
         for (uint32_t i = ROWS; i-- > 0;) ops.push_back(op::Remove{LIST, row(i)});
         return ops;
     },
     0},
    {"a stretch in the middle",
     [] {
         std::vector<ops::Op> ops;
         remove_rows(ops, rows_from(10, 30));
         return ops;
     },
     0},
    {"every other row",
     [] {
         std::vector<ops::Op> ops;
         remove_rows(ops, rows_from(1, ROWS, 2));
         return ops;
     },
     0},
    {"a few of many, here and there",
     [] {
         std::vector<ops::Op> ops;
         remove_rows(ops, {3, 17, 5, 33, 8, 21, 12, 39, 0, 26, 14, 30, 2, 36, 9, 24});
         return ops;
     },
     0},
    {"runs between other ops, one row moved back in the same batch",
     [] {
         std::vector<ops::Op> ops;
         remove_rows(ops, rows_from(0, 20));
         ops.push_back(op::Insert{LIST, row(5), std::nullopt});
         ops.push_back(op::Insert{OTHER, row(7), std::nullopt});
         remove_rows(ops, rows_from(20, 38));
         ops.push_back(op::Remove{LIST, row(5)});
         ops.push_back(op::Create{500, Tag::View});
         ops.push_back(op::Insert{LIST, 500, row(38)});
         remove_rows(ops, {38, 39});
         ops.push_back(op::Remove{OTHER, row(7)});
         return ops;
     },
     0},
    {"a row that is not under that parent, mid-run",
     [] {
         std::vector<ops::Op> ops;
         remove_rows(ops, rows_from(0, 10));
         ops.push_back(op::Remove{LIST, OTHER});
         remove_rows(ops, rows_from(10, 30));
         return ops;
     },
     1},
    {"a row named twice",
     [] {
         std::vector<ops::Op> ops;
         remove_rows(ops, rows_from(0, 20));
         remove_rows(ops, {4});
         remove_rows(ops, rows_from(20, 30));
         return ops;
     },
     1},
    {"an unknown node and an unknown parent",
     [] {
         std::vector<ops::Op> ops;
         remove_rows(ops, rows_from(0, 18));
         ops.push_back(op::Remove{LIST, 9999});
         remove_rows(ops, rows_from(18, 36));
         for (uint32_t i = 0; i < 20; ++i) ops.push_back(op::Remove{9998, row(i)});
         return ops;
     },
     21},
    {"rows released and then removed again",
     [] {
         std::vector<ops::Op> ops;
         remove_rows(ops, rows_from(0, 20));
         for (uint32_t i = 0; i < 20; ++i) ops.push_back(op::Release{row(i)});
         remove_rows(ops, rows_from(0, 40));
         return ops;
     },
     20},
    {"labels taken out of their rows, a run under each of many parents",
     [] {
         std::vector<ops::Op> ops;
         for (uint32_t i = 0; i < ROWS; ++i) ops.push_back(op::Remove{row(i), row(i) + 1});
         return ops;
     },
     0},
};

TEST(RemoveRuns, AStreamAppliedInRunsComesOutAsItDoesOpByOp) {
    for (const RemoveRunCase& c : REMOVE_RUN_CASES) {
        SCOPED_TRACE(c.name);
        const Outcome runs = in_runs(c.ops());
        const Outcome single = one_by_one(c.ops());
        EXPECT_EQ(runs.refusals, single.refusals);
        EXPECT_EQ(single.refusals.size(), c.refused);
        EXPECT_EQ(runs.list, single.list);
        EXPECT_EQ(runs.other, single.other);
        EXPECT_EQ(runs.batch, single.batch);
        EXPECT_NE(single.batch, "") << "the stream changed something";
    }
}

TEST(RemoveRuns, ALongRunLeavesInOneStepWithEachRowsViewRemoved) {
    kt::CoreHarness h;
    build(h);
    std::vector<ops::Op> ops;
    remove_rows(ops, rows_from(0, ROWS));
    const auto run = core::place_remove_run(h.core, ops, 0);
    EXPECT_TRUE(run.placed);
    EXPECT_EQ(run.length, size_t(ROWS));
    EXPECT_EQ(children_of(h, LIST), "| laid out:");
    for (uint32_t i = 0; i < ROWS; ++i) EXPECT_EQ(h.node(row(i)).parent, core::NO_KEY);
    std::string removed;
    for (uint32_t i = 0; i < ROWS; ++i) removed += "Remove #" + std::to_string(row(i)) + "\n";
    EXPECT_EQ(h.commit({"Insert", "Remove", "Delete"}), removed);
}

}  // namespace
}  // namespace kiv_core
