#pragma once
// The script side of the key-value store: the `Storage` object of the "kiv" module. Every function
// answers with a promise; its arguments are decoded when it is called, and the store is read or
// changed when the promise's work runs on the engine thread, through the current runtime's store.

#include "kiv-core/element/module.h"

#include <span>
#include <string_view>

namespace kiv_core::runtime::storage {

// The message of a set the quota refuses: the total it would have made and the quota.
std::string storage_full_message(uint64_t total);

struct Storage {
    static constexpr std::string_view NAME = "Storage";
    static constexpr std::string_view TYPE_PATH = "kiv_core::runtime::storage::Storage";
    static constexpr std::string_view DOC =
        "Small pieces of state kept as text under text keys, across runs of the app (5 MiB in all).";
    static constexpr bool FLAT = false;
    static constexpr bool DEFAULT = false;
    static const element::module::Function FUNCTIONS[5];
    static constexpr std::span<const element::module::Constant> CONSTANTS{};
};

}  // namespace kiv_core::runtime::storage
