#pragma once
// The engine-thread side of a child: `run` collects a child's whole output and answers once it has
// ended; `spawn` keeps a shared `Child` record whose listeners a delivery task feeds with output
// (chunks as they arrive, or whole lines) and finally the exit.

#include <tl/expected.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kiv-core/element/callback.h"
#include "kiv-core/element/later.h"
#include "kiv-core/runtime/process/native.h"

namespace kiv_core::runtime::process::native {

// Bytes `run` keeps per stream, and the longest unfinished line of a line-mode child.
inline constexpr size_t RUN_STREAM_LIMIT = 8388608;
inline constexpr size_t LINE_LIMIT = 8388608;

// What `run` answers.
struct CommandOutput {
    std::string stdout_text;
    std::string stderr_text;
    std::optional<std::string> signal;
    bool exited = false;
    int32_t code = 0;
};

// How a spawned child ended, as its exit listeners receive it.
struct ExitResult {
    std::optional<int32_t> code;
    std::optional<std::string> signal;
    std::optional<std::string> error;
    std::optional<std::string> error_code;
    bool operator==(const ExitResult&) const = default;
};

// What one listener call carries: a chunk or line of output, or the exit.
using Payload = std::variant<std::string, ExitResult>;
using Listener = element::callback::Callback<Payload>;

// A spawned child as the engine thread keeps it (shared by its script object and its delivery task).
struct Child {
    InputEnd input;
    // "stdout", "stderr", "exit", in that order.
    std::array<std::vector<Listener>, 3> listeners;
    std::optional<ExitResult> exit;
    bool stdin_open = false;
};

// The name under which a signal is reported: "SIGTERM" and the like for the common ones,
// "signal N" for the others.
std::string signal_name(int32_t number);

// Starts the child with its stdin closed and answers its output once it has ended.
element::system::Later<CommandOutput> run(const System& system, Launch launch, const element::js::JsHost& host);

// Starts the child and the task that delivers its events to the listeners of the returned record.
tl::expected<std::pair<std::shared_ptr<Child>, int32_t>, JsError> spawn(const System& system, Launch launch,
                                                                        bool keep_stdin, bool lines,
                                                                        const element::js::JsHost& host);

}  // namespace kiv_core::runtime::process::native

namespace kiv_core::element::value {
template <>
struct JsValue<runtime::process::native::CommandOutput> {
    static js::Result<js::JsOwned> to_js(const runtime::process::native::CommandOutput& v, const js::JsHost& host);
};
template <>
struct JsValue<runtime::process::native::ExitResult> {
    static js::Result<js::JsOwned> to_js(const runtime::process::native::ExitResult& v, const js::JsHost& host);
};
template <>
struct JsValue<runtime::process::native::Payload> {
    static js::Result<js::JsOwned> to_js(const runtime::process::native::Payload& v, const js::JsHost& host);
};
}  // namespace kiv_core::element::value
