#pragma once
// What the "websocket" module and both of its transports share: a message's payload, how a
// connection ended, the runtime's connection units, the refusal, closed and time-out errors, and a
// wait under a deadline.

#include <tl/expected.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/system.h"
#include "kiv-core/element/task/future.h"
#include "kiv-core/element/value.h"

namespace kiv_core::runtime::websocket {

using element::system::Held;
using element::system::JsError;
using element::system::System;
using element::task::BoxFuture;
using element::task::Unit;

template <class T>
using Outcome = tl::expected<T, JsError>;

inline constexpr std::string_view CONNECTIONS = "websocket.connections";
inline constexpr uint64_t CONNECTION_LIMIT = 32;
// The largest message a script may write, and the most bytes waiting to be sent with it.
inline constexpr uint64_t WRITE_LIMIT = 8'388'608;
inline constexpr size_t REASON_LIMIT = 123;

// A message: text, or bytes.
struct Data {
    bool binary = false;
    std::string payload;

    static Data text(std::string t) { return Data{false, std::move(t)}; }
    static Data bytes(std::string b) { return Data{true, std::move(b)}; }
    bool operator==(const Data&) const = default;
};

// How a connection ended.
struct CloseStatus {
    uint16_t code = 0;
    std::string reason;
    bool operator==(const CloseStatus&) const = default;
};

// One unit of the runtime's connections, or the refusal of the 33rd.
tl::expected<Held, JsError> slot(const System& system);
// The refusal of a URL the rules do not grant, naming the URL as the script wrote it.
JsError denied(std::string_view url);
// An error of a connection that is closed.
JsError closed(std::string message);
// The error of a wait past its deadline.
JsError timed_out(std::string_view label);

// `wait` under a deadline taken at its first poll: the wait is asked first on every poll, so one
// that finishes as the deadline passes answers its own result.
template <class T>
BoxFuture<Outcome<T>> timeout(std::string label, time::Duration duration, BoxFuture<Outcome<T>> wait) {
    struct Bounded final : element::task::Future<Outcome<T>> {
        std::string label;
        time::Duration duration;
        BoxFuture<Outcome<T>> wait;
        std::optional<element::ambient::Delay> deadline;
        std::optional<Outcome<T>> poll(element::task::Context& cx) override {
            if (!deadline) deadline.emplace(element::ambient::timer(duration));
            if (auto ready = wait->poll(cx)) return ready;
            if (deadline->poll(cx)) {
                wait.reset();
                return Outcome<T>(tl::unexpected(timed_out(label)));
            }
            return std::nullopt;
        }
    };
    auto bounded = std::make_unique<Bounded>();
    bounded->label = std::move(label);
    bounded->duration = duration;
    bounded->wait = std::move(wait);
    return bounded;
}

}  // namespace kiv_core::runtime::websocket

namespace kiv_core::element::value {
template <>
struct JsValue<runtime::websocket::Data> {
    static Result<JsOwned> to_js(const runtime::websocket::Data& data, const JsHost& host);
};
}  // namespace kiv_core::element::value
