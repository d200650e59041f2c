#pragma once
// A value used on one thread whose borrows are checked as they are taken: any number of readers at
// once, or one writer alone. A borrow that breaks this is a fault of the code taking it and stops the
// program, naming the value. Borrows are scoped objects (`Read`, `Write`) or closures (`read`,
// `write`); neither is ever held across code that could borrow the same value again.

#include "kiv-core/fatal.h"

#include <string>
#include <utility>

namespace kiv_core::cell {

template <typename T>
class BorrowCell {
public:
    // `what` names the value in the message of a broken borrow ("the data table's state"); it is a
    // constant text that outlives the cell.
    explicit BorrowCell(const char* what, T value = T{}) : m_value(std::move(value)), m_what(what) {}
    BorrowCell(const BorrowCell&) = delete;
    BorrowCell& operator=(const BorrowCell&) = delete;

    class Read {
    public:
        explicit Read(const BorrowCell& cell) : m_cell(const_cast<BorrowCell&>(cell)) {
            if (m_cell.m_writing) broken(m_cell.m_what, " was read while it was being changed");
            ++m_cell.m_readers;
        }
        ~Read() { --m_cell.m_readers; }
        Read(const Read&) = delete;
        Read& operator=(const Read&) = delete;
        const T* operator->() const { return &m_cell.m_value; }
        const T& operator*() const { return m_cell.m_value; }

    private:
        BorrowCell& m_cell;
    };

    class Write {
    public:
        explicit Write(BorrowCell& cell) : m_cell(cell) {
            if (cell.m_writing || cell.m_readers > 0) broken(cell.m_what, " was changed while it was borrowed");
            cell.m_writing = true;
        }
        ~Write() { m_cell.m_writing = false; }
        Write(const Write&) = delete;
        Write& operator=(const Write&) = delete;
        T* operator->() const { return &m_cell.m_value; }
        T& operator*() const { return m_cell.m_value; }

    private:
        BorrowCell& m_cell;
    };

    // The one borrow of a value only ever changed, never read beside a change.
    Write borrow() { return Write(*this); }

    template <typename F>
    decltype(auto) read(F&& f) const {
        Read borrow(*this);
        return std::forward<F>(f)(*borrow);
    }
    template <typename F>
    decltype(auto) write(F&& f) {
        Write borrow(*this);
        return std::forward<F>(f)(*borrow);
    }

    bool borrowed() const { return m_writing || m_readers > 0; }

private:
    [[noreturn]] static void broken(const char* what, const char* how) { fatal(std::string(what) + how); }

    T m_value;
    const char* m_what;
    int m_readers = 0;
    bool m_writing = false;
};

}  // namespace kiv_core::cell
