#pragma once
// The toast queue as scripts keep it: the class "ToastManager", one native queue of toasts whose
// keys are their ids and whose payloads are JSON values. It reads the engine's clock itself on every
// call that needs the time and hands back plain script objects (entries with "id", "value" and
// "status"; advances with "changed", "presented", "ending" and "removed").

#include "kiv-base/toast/manager.h"

#include "kiv-core/element/class.h"
#include "kiv-core/element/json.h"
#include "kiv-core/geometry/units.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kiv_base::toast::js {

using kiv_core::element::Json;

// A motion as a script writes it: every key optional, the durations in milliseconds.
struct ToastMotion {
    std::optional<double> duration;
    std::optional<double> exit_duration;
    std::optional<kiv_core::geometry::Points> collapsed_peek;
    std::optional<kiv_core::geometry::Points> expanded_gap;
    std::optional<double> collapsed_scale_step;
    std::optional<kiv_core::element::value::Usize> collapsed_visible;

    // An object (null and undefined are the caller's to handle), its keys read in field order; the
    // first key of the wrong type is the error.
    static kiv_core::element::Decoded<ToastMotion> from_js(kiv_core::element::JsIn value);
};

// The options of a push: `timeout` in milliseconds.
struct ToastOptions {
    std::optional<Duration> timeout;
    static kiv_core::element::Decoded<ToastOptions> from_js(kiv_core::element::JsIn value);
};

// One toast as scripts see it.
struct ToastEntry {
    std::string id;
    Json value;
    ToastTransitionStatus status = ToastTransitionStatus::Starting;
};

// The result of `advance` as scripts see it.
struct ToastAdvance {
    std::vector<std::string> presented;
    std::vector<std::string> ending;
    std::vector<ToastEntry> removed;
    bool changed = false;
};

ToastEntry entry(const std::string& id, const Json& value, ToastTransitionStatus status);

// The script class: its instance is the queue itself.
class ToastManager {
public:
    using Queue = toast::ToastManager<std::string, Json>;
    static const kiv_core::element::class_::ClassDef DEF;

    explicit ToastManager(const toast::ToastMotion& motion) : m_queue(motion) {}
    Queue& queue() { return m_queue; }
    const Queue& queue() const { return m_queue; }

private:
    Queue m_queue;
};

}  // namespace kiv_base::toast::js

namespace kiv_core::element::value {
template <>
struct JsValue<kiv_base::toast::js::ToastMotion> {
    static Decoded<kiv_base::toast::js::ToastMotion> from_js(JsIn v) {
        return kiv_base::toast::js::ToastMotion::from_js(v);
    }
};
template <>
struct JsValue<kiv_base::toast::js::ToastOptions> {
    static Decoded<kiv_base::toast::js::ToastOptions> from_js(JsIn v) {
        return kiv_base::toast::js::ToastOptions::from_js(v);
    }
};
template <>
struct JsValue<kiv_base::toast::js::ToastEntry> {
    // { id, value, status }
    static Result<JsOwned> to_js(const kiv_base::toast::js::ToastEntry& v, const JsHost& host);
};
template <>
struct JsValue<kiv_base::toast::js::ToastAdvance> {
    // { changed, presented, ending, removed }
    static Result<JsOwned> to_js(const kiv_base::toast::js::ToastAdvance& v, const JsHost& host);
};
}  // namespace kiv_core::element::value
