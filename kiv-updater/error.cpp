#include "kiv-updater/error.h"

#include <fmt/format.h>

namespace kiv_updater {

std::string Error::text() const {
    switch (kind) {
    case Kind::Config: return fmt::format("update configuration: {}", message);
    case Kind::Manifest: return fmt::format("update manifest: {}", message);
    case Kind::Download: return fmt::format("update download: {}", message);
    case Kind::Install: return fmt::format("update install: {}", message);
    case Kind::Io: return fmt::format("update: {}", message.empty() ? io.message() : message);
    }
    return message;
}

}  // namespace kiv_updater
