#include "kiv-core/element/js.h"

#include <fmt/core.h>

#include <cmath>

#include "kiv-core/element/system.h"
#include "kiv-core/image/data.h"

namespace kiv_core::element::js {

// ---- JsIn / JsOwned ---------------------------------------------------------------------------

JsKind JsIn::kind() const { return host.kind(raw); }
bool JsIn::is_nullish() const {
    auto k = kind();
    return k == JsKind::Undefined || k == JsKind::Null;
}
std::optional<bool> JsIn::as_bool() const { return host.bool_(raw); }
std::optional<double> JsIn::as_number() const { return host.number(raw); }
std::optional<std::string> JsIn::as_string() const { return host.string(raw); }
Result<std::optional<size_t>> JsIn::array_len() const { return host.len(raw); }
Result<JsOwned> JsIn::field(std::string_view name) const {
    return host.field(raw, name).map([this](JsRaw r) { return JsOwned(host, r); });
}
Result<JsOwned> JsIn::index(size_t position) const {
    return host.index(raw, position).map([this](JsRaw r) { return JsOwned(host, r); });
}
Result<std::vector<std::string>> JsIn::keys() const { return host.keys(raw); }
Result<std::optional<std::vector<JsPrimitive>>> JsIn::primitives() const { return host.primitives(raw); }
Result<std::vector<std::pair<std::string, JsPrimitive>>> JsIn::primitive_entries() const {
    return host.primitive_entries(raw);
}
Result<Json> JsIn::to_json() const { return host.to_json(raw); }
value::PropError JsIn::expected(std::string_view what) const {
    return value::PropError::expected_text(what, host.describe(raw));
}

JsOwned& JsOwned::operator=(JsOwned&& other) noexcept {
    if (this != &other) {
        if (m_owned) m_host->free(m_raw);
        m_host = other.m_host;
        m_raw = other.m_raw;
        m_owned = other.m_owned;
        other.m_owned = false;
    }
    return *this;
}

JsOwned::~JsOwned() {
    if (m_owned) m_host->free(m_raw);
}

// ---- generic functions ------------------------------------------------------------------------

JsPrimitive primitive_of(const JsHost& host, JsRaw value) {
    switch (host.kind(value)) {
    case JsKind::Bool:
        if (auto b = host.bool_(value)) return JsPrimitive::of_bool(*b);
        break;
    case JsKind::Number:
        if (auto n = host.number(value)) return JsPrimitive::of_number(*n);
        break;
    case JsKind::String:
        if (auto s = host.string(value)) return JsPrimitive::of_string(std::move(*s));
        break;
    case JsKind::Object:
        if (auto d = host.date(value)) return JsPrimitive::of_date(*d);
        break;
    default: break;
    }
    return JsPrimitive::empty();
}

bool same_primitive(const JsHost& host, JsRaw a, JsRaw b) {
    JsKind ka = host.kind(a);
    JsKind kb = host.kind(b);
    switch (ka) {
    case JsKind::Undefined:
    case JsKind::Null: return kb == ka;
    case JsKind::Bool: {
        if (kb != JsKind::Bool) return false;
        return host.bool_(a) == host.bool_(b);
    }
    case JsKind::Number: {
        if (kb != JsKind::Number) return false;
        auto x = host.number(a);
        auto y = host.number(b);
        if (!x || !y) return false;
        if (std::isnan(*x)) return std::isnan(*y);
        return *x == *y && std::signbit(*x) == std::signbit(*y);
    }
    case JsKind::String: {
        if (kb != JsKind::String) return false;
        auto x = host.string(a);
        auto y = host.string(b);
        return x && y && *x == *y;
    }
    default: return false;
    }
}

// ---- interface defaults -----------------------------------------------------------------------

Result<std::optional<std::vector<JsPrimitive>>> JsHost::primitives(JsRaw value) const {
    auto count = len(value);
    if (!count) return tl::make_unexpected(std::move(count.error()));
    if (!*count) return std::optional<std::vector<JsPrimitive>>();
    std::vector<JsPrimitive> out;
    out.reserve(std::min<size_t>(**count, 1024));
    for (size_t i = 0; i < **count; ++i) {
        auto item = index(value, i);
        if (!item) return tl::make_unexpected(std::move(item.error()));
        JsOwned owned(*this, *item);
        out.push_back(primitive_of(*this, *item));
    }
    return std::optional<std::vector<JsPrimitive>>(std::move(out));
}

Result<std::vector<std::pair<std::string, JsPrimitive>>> JsHost::primitive_entries(JsRaw value) const {
    auto names = keys(value);
    if (!names) return tl::make_unexpected(std::move(names.error()));
    std::vector<std::pair<std::string, JsPrimitive>> out;
    out.reserve(names->size());
    for (auto& name : *names) {
        auto item = field(value, name);
        if (!item) return tl::make_unexpected(std::move(item.error()));
        JsOwned owned(*this, *item);
        JsPrimitive p = primitive_of(*this, *item);
        out.emplace_back(std::move(name), std::move(p));
    }
    return out;
}

std::optional<JsClass> JsHost::class_(JsRaw value) const {
    switch (kind(value)) {
    case JsKind::Array: return JsClass{JsClassKind::Array, {}};
    case JsKind::Function: return JsClass{JsClassKind::Function, {}};
    case JsKind::Object:
        if (date(value)) return JsClass{JsClassKind::Date, {}};
        return JsClass{JsClassKind::Object, {}};
    default: return std::nullopt;
    }
}

bool JsHost::same_value(JsRaw a, JsRaw b) const { return same_primitive(*this, a, b); }

std::optional<std::vector<uint8_t>> JsHost::buffer(JsRaw value) const { return bytes(value); }

Result<std::optional<std::vector<JsRaw>>> JsHost::iterate(JsRaw value) const {
    auto count = len(value);
    if (!count) return tl::make_unexpected(std::move(count.error()));
    if (!*count) return std::optional<std::vector<JsRaw>>();
    std::vector<JsRaw> out;
    out.reserve(std::min<size_t>(**count, 1024));
    for (size_t i = 0; i < **count; ++i) {
        auto item = index(value, i);
        if (!item) {
            for (JsRaw r : out) free(r);
            return tl::make_unexpected(std::move(item.error()));
        }
        out.push_back(*item);
    }
    return std::optional<std::vector<JsRaw>>(std::move(out));
}

Result<JsRaw> JsHost::invoke(JsRaw, std::string_view method, std::span<const JsRaw>) const {
    return tl::make_unexpected(fmt::format("`{}` cannot be called here", method));
}

std::optional<uint32_t> JsHost::node(JsRaw) const { return std::nullopt; }
std::shared_ptr<class_::ClassInstance> JsHost::instance(JsRaw) const { return nullptr; }
std::shared_ptr<callback::CallbackHandle> JsHost::callback(JsRaw) const { return nullptr; }
std::shared_ptr<callback::CallbackHandle> JsHost::retain(JsRaw) const { return nullptr; }
void JsHost::free(JsRaw) const {}

Result<JsRaw> JsHost::new_file(const image::ImageData&, std::string_view, std::string_view,
                               std::optional<double>) const {
    return tl::make_unexpected(std::string("a `File` cannot be made here"));
}

system::System JsHost::system() const {
    return system::System(access::Access::all(), std::nullopt, {}, system::Quotas());
}

void JsHost::start_task(NativeTask) const {}

std::optional<image::ImageData> JsHost::image_blob(std::string_view) const { return std::nullopt; }

void JsHost::widen_read_budget(uint64_t) const {}

OnceClosure JsHost::on_cleanup(OnceClosure) const {
    return [] {};
}

}  // namespace kiv_core::element::js
