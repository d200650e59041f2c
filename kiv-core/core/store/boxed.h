#pragma once
// Two holders that keep a node's rarely set or widely repeated records out of the node itself, so
// that a node without them costs a pointer instead of the whole record.
//
// `Boxed<T>` reads and writes like `std::optional<T>` but allocates its value only while one is set.
// `SharedRecord<T>` holds an immutable record behind a shared pointer: nodes with equal records
// share one (see `RecentShare`), and an unset holder reads as the record's default.

#include "kiv-core/mount/box.h"

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

namespace kiv_core::core {

template <typename T>
using Boxed = mount::OptionalBox<T>;

template <typename T>
class SharedRecord {
public:
    SharedRecord() = default;
    explicit SharedRecord(std::shared_ptr<const T> record) : m_record(std::move(record)) {}

    const T& get() const { return m_record ? *m_record : default_record(); }
    const T& operator*() const { return get(); }
    const T* operator->() const { return &get(); }
    operator const T&() const { return get(); }
    const std::shared_ptr<const T>& shared() const { return m_record; }
    // Holds the default record again.
    void reset() { m_record.reset(); }

    friend bool operator==(const SharedRecord& a, const SharedRecord& b) {
        return a.m_record == b.m_record || a.get() == b.get();
    }
    friend bool operator==(const SharedRecord& a, const T& b) { return a.get() == b; }

    static const T& default_record() {
        static const T record{};
        return record;
    }

private:
    std::shared_ptr<const T> m_record;
};

// Hands out shared copies of records, reusing one of the last few made when an equal one is asked
// for: the nodes of a long list built by one function mostly carry a handful of distinct records,
// made one after the other.
template <typename T, size_t N = 16>
class RecentShare {
public:
    std::shared_ptr<const T> share(const T& record) {
        for (const std::shared_ptr<const T>& kept : m_recent)
            if (kept && *kept == record) return kept;
        auto made = std::make_shared<const T>(record);
        m_recent[m_next] = made;
        m_next = (m_next + 1) % N;
        return made;
    }
    std::shared_ptr<const T> share(T&& record) {
        for (const std::shared_ptr<const T>& kept : m_recent)
            if (kept && *kept == record) return kept;
        auto made = std::make_shared<const T>(std::move(record));
        m_recent[m_next] = made;
        m_next = (m_next + 1) % N;
        return made;
    }
    // Lets go of the records kept for reuse.
    void clear() {
        m_recent = {};
        m_next = 0;
    }

private:
    std::array<std::shared_ptr<const T>, N> m_recent{};
    size_t m_next = 0;
};

}  // namespace kiv_core::core
