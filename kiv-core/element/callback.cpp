#include "kiv-core/element/callback.h"

namespace kiv_core::element::callback {

JsCall::JsCall(std::shared_ptr<CallbackHandle> handle, Converter converter, Receiver receiver, bool awaits)
    : m_converter(std::move(converter)), m_receiver(std::move(receiver)), m_handle(std::move(handle)),
      m_awaits(awaits) {}

JsCall::JsCall(JsCall&& other) noexcept
    : m_converter(std::exchange(other.m_converter, nullptr)),
      m_receiver(std::exchange(other.m_receiver, nullptr)),
      m_handle(std::move(other.m_handle)),
      m_awaits(other.m_awaits),
      m_capture(other.m_capture) {}

JsCall& JsCall::operator=(JsCall&& other) noexcept {
    if (this != &other) {
        this->~JsCall();
        new (this) JsCall(std::move(other));
    }
    return *this;
}

JsCall::~JsCall() {
    if (auto receiver = std::exchange(m_receiver, nullptr))
        receiver(Outcome(Exception{std::string(NOT_CALLED_STOPPED), std::nullopt, std::nullopt}));
}

Result<std::vector<JsOwned>> JsCall::args(const JsHost& host) {
    auto converter = std::exchange(m_converter, nullptr);
    if (!converter) return std::vector<JsOwned>{};
    return converter(host);
}

void JsCall::reply(Outcome outcome) && {
    if (auto receiver = std::exchange(m_receiver, nullptr)) receiver(std::move(outcome));
}

}  // namespace kiv_core::element::callback
