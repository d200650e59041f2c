#pragma once
// Holders that keep a mount item's large or rare payloads out of line. A batch is a vector of
// items as wide as the widest of them, and a first commit queues hundreds of thousands of creates,
// inserts and frames: one image or command inline would make every one of them pay for it.
//
// `Box<T>` always holds a value; `OptionalBox<T>` reads and writes like `std::optional<T>` and
// allocates only while a value is set. Both copy their value when copied, and move by handing
// over the pointer (a moved-from box may only be assigned or destroyed).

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
    OptionalBox& operator=(const OptionalBox& o) {
        if (this != &o) m_value = o.m_value ? std::make_unique<T>(*o.m_value) : nullptr;
        return *this;
    }
    OptionalBox& operator=(OptionalBox&&) noexcept = default;
    OptionalBox& operator=(std::nullopt_t) {
        m_value.reset();
        return *this;
    }
    OptionalBox& operator=(const T& value) { return *this = OptionalBox(value); }
    OptionalBox& operator=(T&& value) { return *this = OptionalBox(std::move(value)); }
    OptionalBox& operator=(const std::optional<T>& value) { return *this = OptionalBox(value); }
    OptionalBox& operator=(std::optional<T>&& value) { return *this = OptionalBox(std::move(value)); }

    bool has_value() const { return m_value != nullptr; }
    explicit operator bool() const { return has_value(); }
    T& operator*() { return *m_value; }
    const T& operator*() const { return *m_value; }
    T* operator->() { return m_value.get(); }
    const T* operator->() const { return m_value.get(); }
    void reset() { m_value.reset(); }
    std::optional<T> as_optional() const { return m_value ? std::optional<T>(*m_value) : std::nullopt; }
    operator std::optional<T>() const { return as_optional(); }

    friend bool operator==(const OptionalBox& a, std::nullopt_t) { return !a.m_value; }

private:
    std::unique_ptr<T> m_value;
};

}  // namespace kiv_core::mount
