#pragma once
// Holders that keep a mount item's large or rare payloads out of line. A batch is a vector of
// items as wide as the widest of them, and a first commit queues hundreds of thousands of creates,
// inserts and frames: one image or command inline would make every one of them pay for it.
//
// `Box<T>` always holds a value; `OptionalBox<T>` reads and writes like `std::optional<T>` and
// allocates only while a value is set. Both copy their value when copied, and move by handing
// over the pointer (a moved-from box may only be assigned or destroyed). The engine's nodes and the
// platform's views keep their rare records in `OptionalBox` too.

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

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

}  // namespace kiv_core::mount
