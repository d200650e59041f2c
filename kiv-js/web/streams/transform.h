#pragma once
// Transform streams: a writable side and a readable side joined by a transform algorithm, with the
// readable side's backpressure holding back writes. The text streams are made the same way, with
// native transform and flush functions.

#include "kiv-js/web/streams/mod.h"

#include <optional>
#include <span>

namespace kiv_js::web::streams::transform {

std::span<const Spec> classes();

class Stream final : public Object {
public:
    std::optional<js::Deferred> backpressure_change_promise;
    V readable;
    V writable;
    V controller;
    std::optional<bool> backpressure;
    void trace(const std::function<void(JSValueConst)>& mark) const override;
};

class Controller final : public Object {
public:
    std::optional<js::Deferred> finish_promise;
    V stream;
    Algo transform_algorithm;
    Algo flush_algorithm;
    Algo cancel_algorithm;
    void trace(const std::function<void(JSValueConst)>& mark) const override;
};

struct Algorithms {
    Algo transform;
    Algo flush;
    Algo cancel;
};

struct Made {
    V stream;
    V controller;
    js::Deferred start;
};

// A new transform stream; the caller settles `start`.
Result<Made> new_transform(JSContext* ctx, JSValueConst new_target, Algorithms algorithms, double writable_hwm,
                           V writable_size, double readable_hwm, V readable_size);
Result<void> enqueue(JSContext* ctx, JSValueConst controller, JSValueConst chunk);
Result<void> error_stream(JSContext* ctx, JSValueConst stream, JSValueConst error);

}  // namespace kiv_js::web::streams::transform
