#pragma once
// Script style values as style patches: a style object, or arrays of them nested as deep as 64
// (falsy entries skipped), merged into one ordered key list where a later key replaces an earlier
// value in its first place, then each key decoded: numbers, strings and null for the core's value
// grammar, and the script-only forms (shadow layer lists, transform lists, translate/rotate/scale
// lists, joined lists, animated value references). Everything but a broken read is a warning.

#include "kiv-core/style/patch.h"
#include "kiv-js/protocol/read.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kiv_js::protocol {

// The merged entries of one style value, in order of first appearance.
struct StyleEntries {
    std::vector<std::pair<std::string, V>> entries;
    // Built once the list reaches 33 entries; lookups scan the list before that.
    std::optional<std::unordered_map<std::string, size_t>> index;

    void set(std::string key, V value);
};

inline constexpr size_t style_depth = 64;
inline constexpr size_t style_index_from = 33;

// The patch of a style value; its reads share one item budget. A failure leaves the exception
// pending.
Result<kiv_core::style::StylePatch> style_declarations(JSContext* ctx, JSValueConst value, Warnings& warnings);
Result<void> style_entries(JSContext* ctx, JSValueConst value, StyleEntries& entries, size_t depth, uint32_t& budget);
Result<kiv_core::style::StylePatch> decode_style(JSContext* ctx, const StyleEntries& entries, Warnings& warnings,
                                                 uint32_t& budget);

}  // namespace kiv_js::protocol
