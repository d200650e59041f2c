#pragma once
// Values on their way into scripts: `AnyValue`, a shared type-erased value (component props set by
// name arrive in this form); `ToJs`, a native value that converts itself into a script value (native
// functions return their results boxed this way); and `Posts`, the engine-thread queue of calls into
// scripts that the script host drains during the next engine turn.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "kiv-core/element/value.h"

namespace kiv_core::element::callback {
class JsCall;
}

namespace kiv_core::element::call {

using js::JsHost;
using js::JsOwned;
using js::Result;

// A shared, type-erased value with its type's identity. Single-threaded.
class AnyValue {
public:
    template <class T>
    static AnyValue of(T value) {
        AnyValue v;
        v.m_value = std::make_shared<T>(std::move(value));
        v.m_type = &typeid(T);
        return v;
    }

    bool holds(const std::type_info& type) const { return m_type && *m_type == type; }
    template <class T>
    bool holds() const {
        return holds(typeid(T));
    }
    std::type_index type() const { return m_type ? std::type_index(*m_type) : std::type_index(typeid(void)); }

    // Takes the value out as a T: empty when it is of another type. The sole holder moves the value
    // out; otherwise it is copied and this reference released.
    template <class T>
    std::optional<T> take() && {
        auto value = std::move(m_value);
        const std::type_info* type = m_type;
        m_type = nullptr;
        if (!value || !type || *type != typeid(T)) return std::nullopt;
        T* ptr = static_cast<T*>(value.get());
        if (value.use_count() == 1) return std::optional<T>(std::move(*ptr));
        return std::optional<T>(*ptr);
    }

    // A read of the value in place, when it is a T.
    template <class T>
    const T* peek() const {
        return holds<T>() ? static_cast<const T*>(m_value.get()) : nullptr;
    }

    long use_count() const { return m_value.use_count(); }
    // Whether two handles share the same stored object (not merely equal values).
    bool same_object(const AnyValue& other) const { return m_value == other.m_value; }

private:
    std::shared_ptr<void> m_value;
    const std::type_info* m_type = nullptr;
};

// A native value that converts itself into a script value; the conversion consumes it.
class ToJs {
public:
    virtual ~ToJs() = default;
    virtual Result<JsOwned> to_js_value(const JsHost& host) && = 0;
};
using BoxedToJs = std::unique_ptr<ToJs>;

namespace detail {
template <class T>
class ToJsOf final : public ToJs {
public:
    explicit ToJsOf(T value) : m_value(std::move(value)) {}
    Result<JsOwned> to_js_value(const JsHost& host) && override {
        return value::JsValue<T>::to_js(m_value, host);
    }

private:
    T m_value;
};
class ToJsNothing final : public ToJs {
public:
    Result<JsOwned> to_js_value(const JsHost& host) && override { return host.own(host.undefined()); }
};
}  // namespace detail

// Boxes a value whose `JsValue` encodes it.
template <class T>
BoxedToJs to_js_box(T value) {
    return std::make_unique<detail::ToJsOf<T>>(std::move(value));
}
// Boxes "nothing": converts to undefined.
inline BoxedToJs to_js_nothing() { return std::make_unique<detail::ToJsNothing>(); }

class ParkedPost;

// The queue of calls into scripts. A parked call and everything behind it wait until its
// `ParkedPost` is dropped, so a call made during a synchronous script call runs only after the
// operations the script sent before it.
class Posts {
public:
    using Notify = std::shared_ptr<const std::function<void()>>;

    Posts();
    // Replaces the hook that wakes the engine thread when a call is posted (callable from any thread).
    void set_notify(Notify notify) const;
    void post(callback::JsCall call) const;
    ParkedPost park(callback::JsCall call) const;
    void wake() const;
    // Takes the deliverable calls from the front, in queue order, up to the first waiting parked call.
    std::vector<callback::JsCall> take_calls() const;
    bool has_calls() const;
    // Drops every queued call (each receiver learns that the script stopped) and every later one.
    void close() const;
    bool is_closed() const;

private:
    friend class ParkedPost;
    struct Inner;
    std::shared_ptr<Inner> m_inner;
};

class ParkedPost {
public:
    ParkedPost(ParkedPost&& other) noexcept : m_posts(std::move(other.m_posts)), m_number(other.m_number) {}
    ParkedPost(const ParkedPost&) = delete;
    ParkedPost& operator=(const ParkedPost&) = delete;
    ParkedPost& operator=(ParkedPost&&) = delete;
    ~ParkedPost();
    uint64_t number() const { return m_number; }

private:
    friend class Posts;
    ParkedPost(std::shared_ptr<Posts::Inner> posts, uint64_t number) : m_posts(std::move(posts)), m_number(number) {}
    std::shared_ptr<Posts::Inner> m_posts;
    uint64_t m_number;
};

}  // namespace kiv_core::element::call
