#pragma once
// The seam between the engine and the platform's HTTP(S) stack. The engine hands a request and an
// event callback to `Network::fetch` and steers the running request through its `FetchTask`; the
// platform reports progress as `FetchEvent`s through the callback, from its own threads.

#include "kiv-core/platform/http.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kiv_engine {

// Called for every event of one request, in order, from any thread, never by two threads at once.
// The engine's callback only posts a message and returns, so the network may call it under its locks.
using FetchCallback = std::function<void(kiv_core::platform::FetchEvent)>;

// One running request. Dropping a task releases it without cancelling: the request runs on and its
// events keep arriving; a streamed body that was not finished ends where it stands.
class FetchTask {
public:
    virtual ~FetchTask();
    // Passes the next piece of a streamed request body; dropped when the body is not streamed.
    virtual void send(std::vector<uint8_t> bytes) = 0;
    // The streamed request body is complete.
    virtual void finish() = 0;
    // Pauses (true) or resumes (false) the delivery of the response.
    virtual void pause(bool paused) = 0;
    // The engine has taken `bytes` more of the response body of a paced request (see
    // `Network::fetch_paced`); ignored by other requests.
    virtual void taken(uint64_t bytes);
    // Stops the request; once it returns, no further event of this request reaches the callback.
    virtual void cancel() = 0;
};

// The platform network. It follows redirects itself only when the request asks it to; otherwise the
// redirect's own head is reported and the engine decides.
class Network {
public:
    virtual ~Network();
    // Starts the request and returns its task. Callable from any thread.
    virtual std::unique_ptr<FetchTask> fetch(kiv_core::platform::HttpRequest request,
                                             FetchCallback on_event) = 0;
    // As `fetch`, with the response body handed over only as fast as the task's `taken` reports it
    // taken: while what was handed over waits untaken, the network stops reading its socket, so the
    // rest stays with the kernel and the server is held back. Paced from the first byte. A network
    // without such a window starts the request as `fetch` does.
    virtual std::unique_ptr<FetchTask> fetch_paced(kiv_core::platform::HttpRequest request,
                                                   FetchCallback on_event);
};

// The task of a request that could not start: its failure was already reported and every operation
// does nothing.
class FailedTask final : public FetchTask {
public:
    void send(std::vector<uint8_t> bytes) override;
    void finish() override;
    void pause(bool paused) override;
    void cancel() override;
};

}  // namespace kiv_engine
