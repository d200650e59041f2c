#include "kiv-core/tests/runtime/fs_test_support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace kiv_core::runtime::fs::testing {

std::string described(const JsError& error) {
    static constexpr const char* CLASSES[] = {"TypeError", "RangeError", "Error"};
    std::string out = fmt::format("{}: {}", CLASSES[error.error_class()], error.message());
    if (const auto* fields = error.fields()) {
        std::string list;
        for (const auto& [name, value] : fields->fields)
            list += fmt::format("{}{}={}", list.empty() ? "" : ", ", name,
                                value.is_string() ? value.get<std::string>() : value.dump());
        if (!list.empty()) out += " [" + list + "]";
    }
    return out;
}

TempTree::TempTree() {
    static std::atomic<int> serial{0};
    base = std::filesystem::temp_directory_path() /
           fmt::format("kiv-fs-{}-{}-{}", ::getpid(), serial++,
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base);
    root = std::filesystem::canonical(base).string();
}

TempTree::~TempTree() {
    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);
}

void TempTree::file(std::string_view rest, std::string_view content) const {
    const std::filesystem::path path = at(rest);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

std::string TempTree::read(std::string_view rest) const {
    std::ifstream in(at(rest), std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

System system_of(access::Capabilities granted, std::optional<access::Capabilities> ceiling,
                 std::optional<std::string> data) {
    auto rules = std::make_shared<const access::Access>(std::move(granted), std::move(ceiling));
    return System(std::move(rules), std::move(data), access::TrustedPaths{}, element::system::Quotas());
}

}  // namespace kiv_core::runtime::fs::testing
