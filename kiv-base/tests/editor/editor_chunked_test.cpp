// The blocked list behind the display map's row and line tables: random splices with shifts of the
// items after them, checked against a plain vector edited the same way.

#include "kiv-base/editor/text/chunked.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace kiv_base::editor::chunked {
namespace {

struct ChunkedAdd {
    int64_t d = 0;
    int64_t apply(int64_t x) const { return x + d; }
    void add(const ChunkedAdd& o) { d += o.d; }
    bool none() const { return d == 0; }
};

TEST(EditorChunked, SplicesWithShiftsEqualAPlainVector) {
    std::mt19937 rng(3);
    for (int round = 0; round < 20; ++round) {
        Chunked<int64_t, ChunkedAdd> list;
        std::vector<int64_t> model(rng() % 10000);
        for (size_t i = 0; i < model.size(); ++i) model[i] = int64_t(i);
        list.assign(model);
        for (int step = 0; step < 200; ++step) {
            const uint64_t pos = rng() % (model.size() + 1);
            const uint64_t remove = std::min<uint64_t>(rng() % 3000, model.size() - pos);
            std::vector<int64_t> insert(rng() % (step % 10 == 0 ? 6000 : 40));
            for (auto& x : insert) x = rng() % 1000;
            const int64_t d = int64_t(rng() % 7) - 3;
            model.erase(model.begin() + std::ptrdiff_t(pos), model.begin() + std::ptrdiff_t(pos + remove));
            model.insert(model.begin() + std::ptrdiff_t(pos), insert.begin(), insert.end());
            for (size_t i = pos + insert.size(); i < model.size(); ++i) model[i] += d;
            list.splice(pos, remove, insert, ChunkedAdd{d});
            ASSERT_EQ(list.size(), model.size());
            ASSERT_EQ(list.to_vector(), model) << round << " " << step;
            for (int k = 0; k < 20 && !model.empty(); ++k) {
                const size_t i = rng() % model.size();
                ASSERT_EQ(list[i], model[i]);
            }
        }
    }
}

TEST(EditorChunked, EmptiedAndRefilled) {
    Chunked<int> list;
    list.assign({1, 2, 3});
    list.splice(0, 3, {});
    EXPECT_TRUE(list.empty());
    list.splice(0, 0, {7});
    list.set(0, 8);
    EXPECT_EQ(list.to_vector(), (std::vector<int>{8}));
    list.splice(99, 5, {9});  // past the end: appended
    EXPECT_EQ(list.to_vector(), (std::vector<int>{8, 9}));
}

}  // namespace
}  // namespace kiv_base::editor::chunked
