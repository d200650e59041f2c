// The blocked list grown one item at a time at its end, as a highlighting pass grows its line
// tables: interleaved with splices and with shifts of the items after a point, it holds what a plain
// vector edited the same way holds, and its blocks stay whole (reads find every item).

#include "kiv-base/editor/text/chunked.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace kiv_base::editor::chunked {
namespace {

struct GrowthAdd {
    int64_t d = 0;
    int64_t apply(int64_t x) const { return x + d; }
    void add(const GrowthAdd& o) { d += o.d; }
    bool none() const { return d == 0; }
};

TEST(EditorChunkedGrowth, ItemsAddedAtTheEndOneByOneEqualAPlainVector) {
    std::mt19937 rng(11);
    Chunked<int64_t, GrowthAdd> shifted;
    Chunked<int64_t> plain;
    std::vector<int64_t> model;
    for (int step = 0; step < 12000; ++step) {
        if (step % 997 == 500) {
            // Now and then a splice inside, shifting what follows (the last block then carries a
            // shift, and the next item added at the end must not take it).
            const uint64_t pos = rng() % (model.size() + 1);
            const uint64_t remove = std::min<uint64_t>(rng() % 50, model.size() - pos);
            const int64_t d = int64_t(rng() % 5) + 1;
            model.erase(model.begin() + std::ptrdiff_t(pos), model.begin() + std::ptrdiff_t(pos + remove));
            for (size_t i = pos; i < model.size(); ++i) model[i] += d;
            shifted.splice(pos, remove, {}, GrowthAdd{d});
            plain.splice(pos, remove, {});
            for (size_t i = pos; i < model.size(); ++i) plain.at(i) = model[i];
        }
        const int64_t value = int64_t(rng() % 100000);
        model.push_back(value);
        shifted.resize(shifted.size() + 1);
        shifted.splice(shifted.size() - 1, 1, {value});
        plain.resize(plain.size() + 1);
        plain.at(plain.size() - 1) = value;
        ASSERT_EQ(shifted.size(), model.size());
        ASSERT_EQ(shifted.back(), value) << step;
    }
    EXPECT_EQ(shifted.to_vector(), model);
    EXPECT_EQ(plain.to_vector(), model);
    for (uint64_t i = 0; i < model.size(); i += 37) {
        ASSERT_EQ(shifted[i], model[i]) << i;
        ASSERT_EQ(plain.at(i), model[i]) << i;
    }
    // A scan from any item stops at the first item that fails, across blocks, or at the end.
    for (uint64_t from : {uint64_t(0), uint64_t(2047), uint64_t(2048), uint64_t(5000), uint64_t(model.size())}) {
        const int64_t limit = 99990;
        uint64_t expected = from;
        while (expected < model.size() && model[expected] < limit) ++expected;
        EXPECT_EQ(plain.scan_from(from, [&](int64_t v) { return v < limit; }), expected) << from;
    }
}

}  // namespace
}  // namespace kiv_base::editor::chunked
