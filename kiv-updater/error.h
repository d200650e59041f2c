#pragma once
// Why an update step failed. Each kind is shown with the stage it failed in, so users can tell a bad
// configuration from a bad download.

#include <cstdint>
#include <string>
#include <system_error>

namespace kiv_updater {

struct Error {
    enum class Kind : uint8_t { Config, Manifest, Download, Install, Io };
    Kind kind = Kind::Config;
    std::string message;
    // The system's error for Io; its text is `message` when that is set.
    std::error_code io;

    static Error config(std::string m) { return {Kind::Config, std::move(m), {}}; }
    static Error manifest(std::string m) { return {Kind::Manifest, std::move(m), {}}; }
    static Error download(std::string m) { return {Kind::Download, std::move(m), {}}; }
    static Error install(std::string m) { return {Kind::Install, std::move(m), {}}; }
    static Error io_error(std::error_code e) { return {Kind::Io, {}, e}; }
    static Error io_error(std::string m) { return {Kind::Io, std::move(m), {}}; }

    // "update configuration: …", "update manifest: …", "update download: …", "update install: …" or
    // "update: …".
    std::string text() const;
};

}  // namespace kiv_updater
