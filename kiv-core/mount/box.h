#pragma once
// Holders that keep a mount item's large or rare payloads out of line. A batch is a vector of
// items as wide as the widest of them, and a first commit queues hundreds of thousands of creates,
// inserts and frames: one image or command inline would make every one of them pay for it.
//
// `RareVector<T>` is a vector that is one pointer while empty, for lists most records leave empty
// (a text's links and inline views, a style's group names): the elements and their counts live in
// one allocation made by the first insertion.
//
// `Box<T>` always holds a value; `OptionalBox<T>` reads and writes like `std::optional<T>` and
// allocates only while a value is set. Both copy their value when copied, and move by handing
// over the pointer (a moved-from box may only be assigned or destroyed). The engine's nodes and the
// platform's views keep their rare records in `OptionalBox` too.

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace kiv_core::mount {

template <typename T>
class Box {
public:
    Box() : m_value(std::make_unique<T>()) {}
    // Made from anything the value can be made from, so that an item reads `Command{Focus{}, id}`.
    template <typename U = T>
        requires(!std::is_same_v<std::remove_cvref_t<U>, Box> && std::is_constructible_v<T, U &&>)
    Box(U&& value) : m_value(std::make_unique<T>(std::forward<U>(value))) {}
    Box(const Box& o) : m_value(o.m_value ? std::make_unique<T>(*o.m_value) : nullptr) {}
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& o) {
        if (this != &o) m_value = o.m_value ? std::make_unique<T>(*o.m_value) : nullptr;
        return *this;
    }
    Box& operator=(Box&&) noexcept = default;

    T& operator*() { return *m_value; }
    const T& operator*() const { return *m_value; }
    T* operator->() { return m_value.get(); }
    const T* operator->() const { return m_value.get(); }

private:
    std::unique_ptr<T> m_value;
};

template <typename T>
class OptionalBox {
public:
    OptionalBox() = default;
    OptionalBox(std::nullopt_t) {}
    OptionalBox(const T& value) : m_value(std::make_unique<T>(value)) {}
    OptionalBox(T&& value) : m_value(std::make_unique<T>(std::move(value))) {}
    OptionalBox(const std::optional<T>& value) {
        if (value) m_value = std::make_unique<T>(*value);
    }
    OptionalBox(std::optional<T>&& value) {
        if (value) m_value = std::make_unique<T>(std::move(*value));
    }
    OptionalBox(const OptionalBox& o) : m_value(o.m_value ? std::make_unique<T>(*o.m_value) : nullptr) {}
    OptionalBox(OptionalBox&&) noexcept = default;
    // Assigning a value keeps the allocation already held.
    OptionalBox& operator=(const OptionalBox& o) {
        if (this != &o) assign(o.m_value.get());
        return *this;
    }
    OptionalBox& operator=(OptionalBox&&) noexcept = default;
    OptionalBox& operator=(std::nullopt_t) {
        m_value.reset();
        return *this;
    }
    OptionalBox& operator=(const T& value) {
        assign(&value);
        return *this;
    }
    OptionalBox& operator=(T&& value) {
        if (m_value)
            *m_value = std::move(value);
        else
            m_value = std::make_unique<T>(std::move(value));
        return *this;
    }
    OptionalBox& operator=(const std::optional<T>& value) {
        assign(value ? &*value : nullptr);
        return *this;
    }
    OptionalBox& operator=(std::optional<T>&& value) {
        if (value) return *this = std::move(*value);
        m_value.reset();
        return *this;
    }

    bool has_value() const { return m_value != nullptr; }
    explicit operator bool() const { return has_value(); }
    T& operator*() { return *m_value; }
    const T& operator*() const { return *m_value; }
    T* operator->() { return m_value.get(); }
    const T* operator->() const { return m_value.get(); }
    const T& value() const {
        if (!m_value) throw std::bad_optional_access();
        return *m_value;
    }
    template <typename U>
    T value_or(U&& fallback) const {
        return m_value ? *m_value : static_cast<T>(std::forward<U>(fallback));
    }
    void reset() { m_value.reset(); }
    template <typename... Args>
    T& emplace(Args&&... args) {
        m_value = std::make_unique<T>(std::forward<Args>(args)...);
        return *m_value;
    }
    std::optional<T> as_optional() const { return m_value ? std::optional<T>(*m_value) : std::nullopt; }
    operator std::optional<T>() const { return as_optional(); }

    friend bool operator==(const OptionalBox& a, const OptionalBox& b) {
        if (!a.m_value || !b.m_value) return !a.m_value && !b.m_value;
        return *a.m_value == *b.m_value;
    }
    friend bool operator==(const OptionalBox& a, const std::optional<T>& b) {
        if (!a.m_value || !b) return !a.m_value && !b;
        return *a.m_value == *b;
    }
    friend bool operator==(const OptionalBox& a, std::nullopt_t) { return !a.m_value; }

private:
    void assign(const T* value) {
        if (!value)
            m_value.reset();
        else if (m_value)
            *m_value = *value;
        else
            m_value = std::make_unique<T>(*value);
    }

    std::unique_ptr<T> m_value;
};

template <typename T>
class RareVector {
public:
    using value_type = T;
    using size_type = size_t;
    using reference = T&;
    using const_reference = const T&;
    using iterator = T*;
    using const_iterator = const T*;

    RareVector() = default;
    RareVector(std::initializer_list<T> values) { assign(values.begin(), values.end()); }
    RareVector(const std::vector<T>& values) { assign(values.begin(), values.end()); }
    RareVector(std::vector<T>&& values) {
        if (!values.empty()) m_values = std::make_unique<std::vector<T>>(std::move(values));
    }
    RareVector(const RareVector& o) { assign(o.begin(), o.end()); }
    RareVector(RareVector&&) noexcept = default;
    RareVector& operator=(const RareVector& o) {
        if (this != &o) assign(o.begin(), o.end());
        return *this;
    }
    RareVector& operator=(RareVector&&) noexcept = default;
    RareVector& operator=(const std::vector<T>& values) {
        assign(values.begin(), values.end());
        return *this;
    }

    bool empty() const { return !m_values || m_values->empty(); }
    size_t size() const { return m_values ? m_values->size() : 0; }
    T* data() { return m_values ? m_values->data() : nullptr; }
    const T* data() const { return m_values ? m_values->data() : nullptr; }
    iterator begin() { return data(); }
    iterator end() { return data() + size(); }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + size(); }
    T& operator[](size_t i) { return (*m_values)[i]; }
    const T& operator[](size_t i) const { return (*m_values)[i]; }
    T& front() { return m_values->front(); }
    const T& front() const { return m_values->front(); }
    T& back() { return m_values->back(); }
    const T& back() const { return m_values->back(); }

    // The elements as a vector (an empty one while none is held).
    const std::vector<T>& vector() const { return m_values ? *m_values : none(); }
    operator const std::vector<T>&() const { return vector(); }

    void push_back(const T& value) { made().push_back(value); }
    void push_back(T&& value) { made().push_back(std::move(value)); }
    template <typename... Args>
    T& emplace_back(Args&&... args) {
        return made().emplace_back(std::forward<Args>(args)...);
    }
    void pop_back() { m_values->pop_back(); }
    iterator insert(const_iterator at, T value) {
        const size_t i = static_cast<size_t>(at - begin());
        std::vector<T>& values = made();
        values.insert(values.begin() + static_cast<std::ptrdiff_t>(i), std::move(value));
        return data() + i;
    }
    iterator erase(const_iterator at) {
        const size_t i = static_cast<size_t>(at - begin());
        m_values->erase(m_values->begin() + static_cast<std::ptrdiff_t>(i));
        return data() + i;
    }
    void reserve(size_t n) {
        if (n > 0) made().reserve(n);
    }
    // Lets the allocation go.
    void clear() { m_values.reset(); }
    template <typename It>
    void assign(It first, It last) {
        if (first == last)
            m_values.reset();
        else
            made().assign(first, last);
    }

    friend bool operator==(const RareVector& a, const RareVector& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const RareVector& a, const std::vector<T>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    std::vector<T>& made() {
        if (!m_values) m_values = std::make_unique<std::vector<T>>();
        return *m_values;
    }
    static const std::vector<T>& none() {
        static const std::vector<T> empty;
        return empty;
    }

    std::unique_ptr<std::vector<T>> m_values;
};

}  // namespace kiv_core::mount
