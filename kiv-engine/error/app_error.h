#pragma once
// The error the engine reports to the platform when a script application fails: the text split into
// its message and its stack, with the kind of failure and the package the bundle came from.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kiv_engine::error {

// The description of a packaged bundle, shared read-only by the script driver, its errors and the
// updater (which reports `version` and `sequence` as the running package).
struct PackageInfo {
    std::string id;
    std::string origin;
    std::string version;
    std::string digest;
    uint64_t sequence = 0;
    bool operator==(const PackageInfo&) const = default;
};

// What failed.
enum class AppErrorKind : uint8_t { Bundle = 0, Uncaught = 1, Stopped = 2, HotUpdate = 3, Font = 4 };

struct AppError {
    std::string message;
    // From the first line after the first that begins (after white space) with "at " to the end.
    std::optional<std::string> stack;
    std::shared_ptr<const PackageInfo> package;
    uint8_t kind = 0;

    // Splits `text` into message and stack.
    static AppError make(uint8_t kind, std::string_view text);
    static AppError make(AppErrorKind kind, std::string_view text) { return make(uint8_t(kind), text); }
    AppError with_package(std::shared_ptr<const PackageInfo> info) &&;

    // The message, then a line break and the stack when there is one.
    std::string display() const;
};

}  // namespace kiv_engine::error
