// Borrow records: readers share, a writer is alone, and a broken borrow stops with its message.
#include "kiv-core/cell/borrow_cell.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv_core::cell {
namespace {

template <typename F>
std::string broken_by(F f) {
    try {
        f();
    } catch (const Fatal& e) {
        return e.message();
    }
    return "";
}

TEST(CellBorrows, ReadersShareAWriterIsAloneAndEachConflictStopsWithItsMessage) {
    Borrows b;
    {
        Borrows::Read first(b, "read during a write");
        Borrows::Read second(b, "read during a write");
        EXPECT_TRUE(b.borrowed());
        EXPECT_EQ(broken_by([&] { Borrows::Write w(b, "write during a borrow"); }), "write during a borrow");
    }
    EXPECT_FALSE(b.borrowed());
    {
        Borrows::Write w(b, "write during a borrow");
        EXPECT_EQ(broken_by([&] { Borrows::Read r(b, "read during a write"); }), "read during a write");
        EXPECT_EQ(broken_by([&] { Borrows::Write again(b, "second write"); }), "second write");
    }
    // Refused borrows took nothing: the record is free again.
    EXPECT_FALSE(b.borrowed());
    EXPECT_EQ(broken_by([&] { Borrows::Write w(b, "unexpected"); }), "");
}

TEST(CellBorrows, ACellNamesItsValueInTheMessageOfABrokenBorrow) {
    BorrowCell<int> cell("the counter", 1);
    EXPECT_EQ(broken_by([&] { cell.read([&](const int&) { cell.write([](int& v) { ++v; }); }); }),
              "the counter was changed while it was borrowed");
    EXPECT_EQ(broken_by([&] { cell.write([&](int&) { cell.read([](const int&) {}); }); }),
              "the counter was read while it was being changed");
    EXPECT_FALSE(cell.borrowed());
    EXPECT_EQ(cell.read([](const int& v) { return v; }), 1);
}

}  // namespace
}  // namespace kiv_core::cell
