#pragma once
// The process tests' value host, keeping the class instances the websocket module's calls make so
// that these tests can call a connection's members on the instance a connect answered with. The
// running application's script host keeps them as script objects instead; the bundles on the
// application stage play the connection there.

#include <memory>
#include <vector>

#include "kiv-core/element/class.h"
#include "kiv-core/tests/process/process_host.h"

namespace kiv_core::runtime::testing {

class ConnectionHost : public process::testing::ProcessHost {
public:
    explicit ConnectionHost(element::system::System system) : ProcessHost(std::move(system)) {}
    // A later call of the same script, on the same instances.
    ConnectionHost(const ConnectionHost& script, std::vector<element::Json> args)
        : ProcessHost(script, std::move(args)), m_instances(script.m_instances) {}

    // The call's `this`.
    element::JsRaw receiver{};
    std::vector<std::shared_ptr<element::class_::ClassInstance>>& instances() const { return *m_instances; }

    std::shared_ptr<element::callback::CallbackHandle> callback(element::JsRaw value) const override {
        return value.b == 1 ? nullptr : ProcessHost::callback(value);
    }
    element::JsKind kind(element::JsRaw v) const override {
        return v.b == 1 ? element::JsKind::Object : ProcessHost::kind(v);
    }
    std::string describe(element::JsRaw v) const override { return v.b == 1 ? "[object]" : ProcessHost::describe(v); }
    std::shared_ptr<element::class_::ClassInstance> instance(element::JsRaw v) const override {
        return v.b == 1 && v.a < m_instances->size() ? (*m_instances)[v.a] : nullptr;
    }
    element::js::Result<element::JsRaw> wrap(std::shared_ptr<element::class_::ClassInstance> i) const override {
        m_instances->push_back(std::move(i));
        return element::JsRaw{m_instances->size() - 1, 1};
    }
    element::JsRaw this_() const override { return receiver; }
    void free(element::JsRaw v) const override {
        if (v.b != 1) ProcessHost::free(v);
    }

private:
    std::shared_ptr<std::vector<std::shared_ptr<element::class_::ClassInstance>>> m_instances =
        std::make_shared<std::vector<std::shared_ptr<element::class_::ClassInstance>>>();
};

}  // namespace kiv_core::runtime::testing
