#pragma once
// A native class instance that a script handed over where a value travels as JSON (a component's
// prop): it rides where a script function's handle would, so that the receiving side's decoder
// finds the very instance. It is no function: a call of it is dropped unrun.

#include "kiv-core/element/callback.h"

#include <memory>
#include <optional>
#include <typeindex>

namespace kiv_core::element::callback {

class InstanceCarrier final : public CallbackHandle {
public:
    explicit InstanceCarrier(std::shared_ptr<class_::ClassInstance> instance) : m_instance(std::move(instance)) {}
    std::type_index type_id() const override { return typeid(InstanceCarrier); }
    void call_now(JsCall) override {}
    void post(JsCall) override {}
    std::optional<js::JsRaw> value() const override { return std::nullopt; }
    const std::shared_ptr<class_::ClassInstance>& instance() const { return m_instance; }

private:
    std::shared_ptr<class_::ClassInstance> m_instance;
};

}  // namespace kiv_core::element::callback
