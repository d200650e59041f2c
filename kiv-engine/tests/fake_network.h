#pragma once
// A platform network for tests: it records every request and lets the test play the events.

#include "kiv-engine/net/network.h"

#include <memory>
#include <vector>

namespace kiv_engine::testing {

class FakeNetwork final : public Network {
public:
    struct Call {
        kiv_core::platform::HttpRequest request;
        FetchCallback on_event;
        std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
        void emit(kiv_core::platform::FetchEvent event) const { on_event(std::move(event)); }
    };

    std::unique_ptr<FetchTask> fetch(kiv_core::platform::HttpRequest request,
                                     FetchCallback on_event) override {
        calls.push_back(Call{std::move(request), std::move(on_event)});
        return std::make_unique<Task>(calls.back().cancelled);
    }

    std::vector<Call> calls;

private:
    class Task final : public FetchTask {
    public:
        explicit Task(std::shared_ptr<bool> cancelled) : m_cancelled(std::move(cancelled)) {}
        void send(std::vector<uint8_t>) override {}
        void finish() override {}
        void pause(bool) override {}
        void cancel() override { *m_cancelled = true; }

    private:
        std::shared_ptr<bool> m_cancelled;
    };
};

}  // namespace kiv_engine::testing
