#pragma once
// A value used on one thread whose borrows are checked as they are taken: any number of readers at
// once, or one writer alone. A borrow that breaks this is a fault of the code taking it and stops the
// program, naming the value. Borrows are scoped objects (`Read`, `Write`) or closures (`read`,
// `write`); neither is ever held across code that could borrow the same value again.
//
// `Borrows` is the same rule without a value, for a region of state guarded as one (several fields
// of a view, a context and what it frees): its scoped borrows carry the message they stop with.

#include "kiv-core/fatal.h"

#include <string>
#include <utility>

namespace kiv_core::cell {

class Borrows {
public:
    Borrows() = default;
    Borrows(const Borrows&) = delete;
    Borrows& operator=(const Borrows&) = delete;

    bool try_read() {
        if (m_writing) return false;
        ++m_readers;
        return true;
    }
    void end_read() { --m_readers; }
    bool try_write() {
        if (m_writing || m_readers > 0) return false;
        m_writing = true;
        return true;
    }
    void end_write() { m_writing = false; }
    bool borrowed() const { return m_writing || m_readers > 0; }

    // A shared borrow for a scope; `conflict` is the constant message a change in progress stops with.
    class Read {
    public:
        Read(Borrows& borrows, const char* conflict) : m_borrows(borrows) {
            if (!borrows.try_read()) fatal(conflict);
        }
        ~Read() { m_borrows.end_read(); }
        Read(const Read&) = delete;
        Read& operator=(const Read&) = delete;

    private:
        Borrows& m_borrows;
    };

    // The one borrow for a scope; `conflict` is the constant message any other borrow stops it with.
    class Write {
    public:
        Write(Borrows& borrows, const char* conflict) : m_borrows(borrows) {
            if (!borrows.try_write()) fatal(conflict);
        }
        ~Write() { m_borrows.end_write(); }
        Write(const Write&) = delete;
        Write& operator=(const Write&) = delete;

    private:
        Borrows& m_borrows;
    };

private:
    int m_readers = 0;
    bool m_writing = false;
};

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
            if (!m_cell.m_borrows.try_read()) broken(m_cell.m_what, " was read while it was being changed");
        }
        ~Read() { m_cell.m_borrows.end_read(); }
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
            if (!cell.m_borrows.try_write()) broken(cell.m_what, " was changed while it was borrowed");
        }
        ~Write() { m_cell.m_borrows.end_write(); }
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

    bool borrowed() const { return m_borrows.borrowed(); }

private:
    [[noreturn]] static void broken(const char* what, const char* how) { fatal(std::string(what) + how); }

    T m_value;
    const char* m_what;
    Borrows m_borrows;
};

}  // namespace kiv_core::cell
