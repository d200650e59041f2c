#include "kiv-core/runtime/updater/fetch.h"

#include "kiv-core/runtime/updater/host.h"

namespace kiv_core::runtime::updater::native {

tl::expected<std::vector<uint8_t>, std::string> get_all(UpdaterHost& host, const std::string& url) {
    std::vector<uint8_t> body;
    auto got = host.get(url, [&](const std::vector<uint8_t>& block,
                                 std::optional<uint64_t>) -> tl::expected<void, std::string> {
        if (body.size() + block.size() > GET_ALL_LIMIT) return tl::make_unexpected(std::string("over 1 MiB"));
        body.insert(body.end(), block.begin(), block.end());
        return {};
    });
    if (!got) return tl::make_unexpected(url + ": " + got.error());
    return body;
}

}  // namespace kiv_core::runtime::updater::native
