#include "kiv-engine/net/assets.h"

namespace kiv_engine {

Assets::~Assets() = default;

void AssetTask::send(std::vector<uint8_t>) {}
void AssetTask::finish() {}
void AssetTask::pause(bool) {}
void AssetTask::cancel() {}

std::string_view asset_file(std::string_view url) { return url.substr(0, url.find('?')); }

bool is_asset_url(std::string_view url) {
    if (url.size() < 6) return false;
    static constexpr std::string_view SCHEME = "asset:";
    for (size_t i = 0; i < SCHEME.size(); ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
        if (c != SCHEME[i]) return false;
    }
    return true;
}

std::string normalized_asset_url(std::string_view url) {
    std::string_view rest = url.substr(6);
    return "asset:" + std::string(rest.substr(0, rest.find('#')));
}

}  // namespace kiv_engine
