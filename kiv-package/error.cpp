#include "kiv-package/error.h"

#include <fmt/format.h>

namespace kiv_package {

std::string Error::text() const {
    switch (kind) {
    case Kind::Invalid: return fmt::format("not a valid kiv package: {}", detail);
    case Kind::Key: return fmt::format("key: {}", detail);
    case Kind::Untrusted: return fmt::format("signed by key `{}`, which is not trusted", detail);
    case Kind::BadSignature: return "the signature does not verify";
    case Kind::NotCovered:
        return fmt::format("the release key's certificate does not cover this package: {}", detail);
    case Kind::Revoked: return fmt::format("revoked: {}", detail);
    case Kind::OlderBuild:
        return fmt::format("app `{}` build {} is older than build {}, which was accepted before", detail,
                           build, accepted);
    case Kind::NeedsRuntime:
        return fmt::format("the package needs runtime {} or newer; this runtime is {}", detail, have);
    case Kind::HashMismatch: return fmt::format("file `{}` does not match its hash", detail);
    case Kind::TrustState: return fmt::format("trust state: {}", detail);
    }
    return detail;
}

}  // namespace kiv_package
