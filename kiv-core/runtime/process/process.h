#pragma once
// The script module "process": run a granted command to completion (`run`), start a long-lived
// child and listen to it (`spawn`, class `ChildProcess`), ask the host to end the application
// (`exit`), read the environment variables the application may see (`env`), its data directory
// (`dataDir`), and the operating system and processor this build runs on (`platform`, `arch`).

#include <tl/expected.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kiv-core/element/class.h"
#include "kiv-core/element/module.h"
#include "kiv-core/runtime/process/results.h"

namespace kiv_core::runtime::process {

// The options `run` takes.
struct RunOptions {
    std::optional<std::string> cwd;
    std::optional<double> timeout_ms;
};

enum class Stdin : uint8_t { Pipe, Null };

// The options `spawn` takes.
struct SpawnOptions {
    std::optional<std::string> cwd;
    std::optional<double> timeout_ms;
    std::optional<Stdin> stdin_mode;
    std::optional<bool> lines;
};

enum class ChildEvent : uint8_t { Stdout = 0, Stderr = 1, Exit = 2 };

// The time limit a script asks for in milliseconds: finite, above 0 and at most 4294967295.
tl::expected<time::Duration, element::system::JsError> timeout_of(double milliseconds);

// The environment a script sees: the variables the rules admit, valid UTF-8 only, by name.
std::vector<std::pair<std::string, std::string>> environment_view(const access::Access& access);

// A child started by `spawn`, as scripts hold it.
struct ChildProcess {
    static const element::class_::ClassDef DEF;
    std::shared_ptr<native::Child> child;
    int32_t pid = 0;
};

struct Process {
    static constexpr std::string_view NAME = "Process";
    static constexpr std::string_view TYPE_PATH = "kiv_core::runtime::process::Process";
    static constexpr std::string_view DOC = "Child processes, the environment and the application's exit.";
    static constexpr bool FLAT = true;
    static constexpr bool DEFAULT = true;
    static const element::module::Function FUNCTIONS[5];
    static const element::module::Constant CONSTANTS[2];
};

// What the module answers for `platform` and `arch` on this build.
std::string_view platform_name();
std::string_view arch_name();

}  // namespace kiv_core::runtime::process

namespace kiv_core::element::value {
template <>
struct JsValue<runtime::process::RunOptions> {
    static Decoded<runtime::process::RunOptions> from_js(JsIn v);
};
template <>
struct JsValue<runtime::process::SpawnOptions> {
    static Decoded<runtime::process::SpawnOptions> from_js(JsIn v);
};
template <>
struct JsValue<runtime::process::Stdin> {
    static Decoded<runtime::process::Stdin> from_js(JsIn v);
};
template <>
struct JsValue<runtime::process::ChildEvent> {
    static Decoded<runtime::process::ChildEvent> from_js(JsIn v);
};
}  // namespace kiv_core::element::value
