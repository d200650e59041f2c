#include "kiv-core/runtime/websocket/websocket.h"

#include <fmt/format.h>

#include <cmath>

#include "kiv-core/runtime/websocket/native/native.h"

namespace kiv_core::runtime::websocket {

using element::JsHost;
using element::JsRaw;
using element::Thrown;
using element::js::JsIn;
using element::js::JsKind;
namespace class_ = element::class_;
namespace module = element::module;

namespace {

bool token_char(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(char(c)) != std::string_view::npos;
}

template <class T>
Later<T> rejected(JsError error) {
    return Later<T>(element::task::poll_fn<Outcome<T>>(
        [error = std::move(error)](element::task::Context&) mutable -> std::optional<Outcome<T>> {
            return Outcome<T>(tl::unexpected(std::move(error)));
        }));
}

// The number as a script prints it.
std::string script_number(double n) {
    if (std::isnan(n)) return "NaN";
    if (std::isinf(n)) return n > 0 ? "Infinity" : "-Infinity";
    if (n == 0) return "0";
    return fmt::format("{}", n);
}

}  // namespace

tl::expected<ConnectOptions, std::string> connect_options(JsIn value) {
    auto json = value.host.to_json(value.raw);
    if (!json) return tl::unexpected(std::move(json.error()));
    if (!json->is_object())
        return tl::unexpected(fmt::format("expected an object with headers, got {}", value.host.describe(value.raw)));
    for (auto it = json->begin(); it != json->end(); ++it)
        if (it.key() != "headers")
            return tl::unexpected(fmt::format("unknown option `{}` for connect(url, options); expected headers", it.key()));
    ConnectOptions options;
    auto headers = json->find("headers");
    if (headers == json->end() || headers->is_null()) return options;
    if (!headers->is_object()) return tl::unexpected(std::string("headers: expected a plain object of string values"));
    for (auto it = headers->begin(); it != headers->end(); ++it) {
        const std::string& name = it.key();
        std::string lower = name;
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (lower == "host" || lower == "upgrade" || lower == "connection" || lower == "proxy-authorization" ||
            lower.starts_with("sec-websocket-"))
            return tl::unexpected(
                fmt::format("headers may not set handshake-control or proxy authorization header `{}`", name));
        if (lower.empty() ||
            !std::all_of(lower.begin(), lower.end(), [](char c) { return token_char(static_cast<unsigned char>(c)); }))
            return tl::unexpected(fmt::format("invalid header name `{}`", name));
        if (!it->is_string()) return tl::unexpected(std::string("headers: expected string header values"));
        const std::string& text = it->get_ref<const std::string&>();
        for (unsigned char c : text)
            if (!(c == 0x09 || (c >= 0x20 && c != 0x7F)))
                return tl::unexpected(fmt::format("invalid value of header `{}`", name));
        options.headers.emplace_back(std::move(lower), text);
    }
    return options;
}

tl::expected<Later<WebSocketConnection>, JsError> connect(std::string_view url, std::optional<ConnectOptions> options,
                                                          const System& system) {
    const Headers headers = options ? std::move(options->headers) : Headers{};
    using Connected = Outcome<WebSocketConnection>;
    if (system.websocket) {
        auto opening = host::connect(url, headers, system);
        if (!opening) return tl::unexpected(std::move(opening.error()));
        auto inner = std::move(*opening);
        return Later<WebSocketConnection>(element::task::poll_fn<Connected>(
            [inner = std::move(inner)](element::task::Context& cx) mutable -> std::optional<Connected> {
                auto done = inner->poll(cx);
                if (!done) return std::nullopt;
                if (!*done) return Connected(tl::unexpected(std::move(done->error())));
                return Connected(WebSocketConnection{
                    std::make_shared<std::variant<WebSocketConnection::Native, WebSocketConnection::Host>>(
                        std::in_place_index<1>, std::move(**done))});
            }));
    }
    auto opening = native::connect(url, headers, system);
    if (!opening) return tl::unexpected(std::move(opening.error()));
    auto inner = std::move(*opening);
    return Later<WebSocketConnection>(element::task::poll_fn<Connected>(
        [inner = std::move(inner)](element::task::Context& cx) mutable -> std::optional<Connected> {
            auto done = inner->poll(cx);
            if (!done) return std::nullopt;
            if (!*done) return Connected(tl::unexpected(std::move(done->error())));
            return Connected(WebSocketConnection{
                std::make_shared<std::variant<WebSocketConnection::Native, WebSocketConnection::Host>>(
                    std::in_place_index<0>, std::move(**done))});
        }));
}

tl::expected<Later<std::optional<Data>>, JsError> read(const WebSocketConnection& connection) {
    const JsError twice = JsError::type_error("WebSocketConnection.read() already has an outstanding read");
    if (auto* native_handle = std::get_if<0>(connection.inner.get())) {
        if (*(*native_handle)->reading) return tl::unexpected(twice);
        auto answer = native::read(**native_handle);
        if (!answer) return tl::unexpected(std::move(answer.error()));
        return Later<std::optional<Data>>(std::move(*answer));
    }
    const HostConnection& host_connection = *std::get<1>(*connection.inner);
    if (host_connection.state()->reading) return tl::unexpected(twice);
    return Later<std::optional<Data>>(host::read(host_connection));
}

tl::expected<Later<Unit>, JsError> write(const WebSocketConnection& connection, Data data) {
    const uint64_t n = data.payload.size();
    if (n > WRITE_LIMIT)
        return tl::unexpected(
            JsError::range_error(fmt::format("WebSocket write of {} bytes exceeded the {} byte limit", n, WRITE_LIMIT))
                .with_code("ERR_OUT_OF_RANGE"));
    const JsError waiting =
        JsError::error(fmt::format("WebSocket writes waiting to be sent exceeded the {} byte limit", WRITE_LIMIT))
            .with_code("ERR_KIV_QUOTA_EXCEEDED");
    if (auto* native_handle = std::get_if<0>(connection.inner.get())) {
        if (*(*native_handle)->writing + n > WRITE_LIMIT) return tl::unexpected(waiting);
        auto answer = native::write(**native_handle, std::move(data));
        if (!answer) return tl::unexpected(std::move(answer.error()));
        return Later<Unit>(std::move(*answer));
    }
    return Later<Unit>(host::write(*std::get<1>(*connection.inner), std::move(data)));
}

tl::expected<Later<Unit>, JsError> close(const WebSocketConnection& connection, std::optional<double> code,
                                         std::optional<std::string> reason) {
    const std::string text = reason.value_or(std::string());
    if (text.size() > REASON_LIMIT)
        return tl::unexpected(JsError::range_error(fmt::format("WebSocket close reason of {} bytes exceeded the {} byte limit",
                                                               text.size(), REASON_LIMIT))
                                  .with_code("ERR_OUT_OF_RANGE"));
    const double wanted = code.value_or(1000);
    const bool allowed = wanted == 1000 || (wanted >= 3000 && wanted <= 4999 && std::floor(wanted) == wanted);
    if (!allowed)
        return tl::unexpected(JsError::range_error(fmt::format(
                                                       "WebSocket close code {} is neither 1000 nor an integer from 3000 to 4999",
                                                       script_number(wanted)))
                                  .with_code("ERR_OUT_OF_RANGE"));
    const auto accepted = static_cast<uint16_t>(wanted);
    if (auto* native_handle = std::get_if<0>(connection.inner.get())) {
        auto answer = native::close(**native_handle, accepted, text);
        if (!answer) return tl::unexpected(std::move(answer.error()));
        return Later<Unit>(std::move(*answer));
    }
    const HostConnection& host_connection = *std::get<1>(*connection.inner);
    if (host_connection.state()->status) return Later<Unit>(element::task::poll_fn<Outcome<Unit>>([](element::task::Context&) {
        return std::optional<Outcome<Unit>>(Unit{});
    }));
    return Later<Unit>(host::close(host_connection, accepted, text));
}

std::optional<CloseStatus> status(const WebSocketConnection& connection) {
    if (auto* native_handle = std::get_if<0>(connection.inner.get())) return *(*native_handle)->status;
    return std::get<1>(*connection.inner)->state()->status;
}

namespace {

template <class T>
tl::expected<module::Starter, Thrown> answer(tl::expected<Later<T>, JsError> result) {
    if (!result) return element::system::start(rejected<T>(std::move(result.error())));
    return element::system::start(std::move(*result));
}

tl::expected<module::Starter, Thrown> connect_call(const JsHost& host) {
    auto url = class_::arg<std::string>(host, 0, "connect", "url");
    if (!url) return answer<WebSocketConnection>(tl::unexpected(url.error().error()));
    std::optional<ConnectOptions> options;
    element::js::JsOwned given = host.own(host.arg(1));
    if (!given.in().is_nullish()) {
        auto decoded = connect_options(given.in());
        if (!decoded)
            return answer<WebSocketConnection>(
                tl::unexpected(JsError::type_error(fmt::format("connect: `options`: {}", decoded.error()))));
        options = std::move(*decoded);
    }
    return answer(connect(*url, std::move(options), host.system()));
}

tl::expected<WebSocketConnection, Thrown> connection_of(const JsHost& host, std::string_view label) {
    auto cell = class_::this_of<WebSocketConnection>(host, label);
    if (!cell) return tl::unexpected(std::move(cell.error()));
    return (*cell)->read([](WebSocketConnection& c) { return c; });
}

tl::expected<Data, JsError> data_of(JsIn value) {
    const JsKind kind = value.kind();
    if (kind == JsKind::String)
        if (auto text = value.as_string()) return Data::text(std::move(*text));
    if (kind != JsKind::Undefined && kind != JsKind::Null && kind != JsKind::Bool && kind != JsKind::Number &&
        kind != JsKind::Function)
        if (auto bytes = value.host.bytes(value.raw)) return Data::bytes(std::string(bytes->begin(), bytes->end()));
    return tl::unexpected(JsError::type_error(fmt::format("WebSocketConnection.write: `data`: expected a string or "
                                                          "Uint8Array, got {}",
                                                          value.host.describe(value.raw))));
}

tl::expected<module::Starter, Thrown> write_member(const JsHost& host) {
    element::js::JsOwned given = host.own(host.arg(0));
    auto data = data_of(given.in());
    if (!data) return answer<Unit>(tl::unexpected(std::move(data.error())));
    auto connection = connection_of(host, "WebSocketConnection.write");
    if (!connection) return answer<Unit>(tl::unexpected(connection.error().error()));
    return answer(write(*connection, std::move(*data)));
}

tl::expected<module::Starter, Thrown> read_member(const JsHost& host) {
    auto connection = connection_of(host, "WebSocketConnection.read");
    if (!connection) return answer<std::optional<Data>>(tl::unexpected(connection.error().error()));
    return answer(read(*connection));
}

tl::expected<module::Starter, Thrown> close_member(const JsHost& host) {
    constexpr std::string_view label = "WebSocketConnection.close";
    auto code = class_::arg<std::optional<double>>(host, 0, label, "code");
    if (!code) return answer<Unit>(tl::unexpected(code.error().error()));
    auto reason = class_::arg<std::optional<std::string>>(host, 1, label, "reason");
    if (!reason) return answer<Unit>(tl::unexpected(reason.error().error()));
    auto connection = connection_of(host, label);
    if (!connection) return answer<Unit>(tl::unexpected(connection.error().error()));
    return answer(close(*connection, *code, std::move(*reason)));
}

tl::expected<JsRaw, Thrown> close_code_member(const JsHost& host) {
    auto connection = connection_of(host, "WebSocketConnection.closeCode");
    if (!connection) return tl::unexpected(std::move(connection.error()));
    auto ended = status(*connection);
    if (!ended) return host.null();
    return host.new_number(ended->code);
}

tl::expected<JsRaw, Thrown> close_reason_member(const JsHost& host) {
    auto connection = connection_of(host, "WebSocketConnection.closeReason");
    if (!connection) return tl::unexpected(std::move(connection.error()));
    auto ended = status(*connection);
    if (!ended) return host.null();
    auto text = host.new_string(ended->reason);
    if (!text) return tl::unexpected(Thrown(std::string_view(text.error())));
    return *text;
}

void connection_class(std::vector<const class_::ClassDef*>& classes) { classes.push_back(&WebSocketConnection::DEF); }

constexpr module::ArgDecl CONNECT_ARGS[] = {{"url"}, {"options", module::no_type, true}};
constexpr module::ArgDecl WRITE_ARGS[] = {{"data"}};
constexpr module::ArgDecl CLOSE_ARGS[] = {{"code", module::no_type, true}, {"reason", module::no_type, true}};

const class_::Member CONNECTION_MEMBERS[] = {
    {module::Start{write_member}, "write", "Sends a text or binary message.", WRITE_ARGS, nullptr, {}, nullptr,
     class_::MemberKind::Method},
    {module::Start{read_member}, "read", "The next message, or null once the connection has ended.", {}, nullptr, {},
     nullptr, class_::MemberKind::Method},
    {module::Start{close_member}, "close", "Closes with a code and a reason.", CLOSE_ARGS, nullptr, {}, nullptr,
     class_::MemberKind::Method},
    {module::Sync{close_code_member}, "closeCode", "How the connection ended: its close code, or null.", {}, nullptr,
     {}, nullptr, class_::MemberKind::Getter},
    {module::Sync{close_reason_member}, "closeReason", "How the connection ended: its close reason, or null.", {},
     nullptr, {}, nullptr, class_::MemberKind::Getter},
};

}  // namespace

const class_::ClassDef WebSocketConnection::DEF{
    "WebSocketConnection", "A WebSocket connection opened by connect.",
    [] { return std::type_index(typeid(WebSocketConnection)); },
    [] { return std::string_view("kiv_core::runtime::websocket::WebSocketConnection"); }, CONNECTION_MEMBERS};

const module::Function WebSocket::FUNCTIONS[1] = {
    {module::Start{connect_call}, "connect", "Opens a WebSocket connection to a granted URL.", CONNECT_ARGS,
     connection_class, {}, module::no_type, false},
};

}  // namespace kiv_core::runtime::websocket

namespace kiv_core::element::value {

Result<JsOwned> JsValue<runtime::websocket::WebSocketConnection>::to_js(
    const runtime::websocket::WebSocketConnection& connection, const JsHost& host) {
    return class_::class_into_js(runtime::websocket::WebSocketConnection{connection.inner}, host);
}

}  // namespace kiv_core::element::value
