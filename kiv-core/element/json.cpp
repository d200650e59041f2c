#include "kiv-core/element/json.h"

#include <xxhash.h>

#include <random>

namespace kiv_core::element {

uint64_t json_key_hash(std::string_view key) noexcept {
    // A seed no text can know in advance: keys chosen to collide under one seed spread under another.
    static const uint64_t seed = [] {
        std::random_device device;
        return uint64_t(device()) << 32 | device();
    }();
    return XXH3_64bits_withSeed(key.data(), key.size(), seed);
}

namespace {

bool is_integer(const Json& v) { return v.is_number_integer(); }

}  // namespace

bool json_equal(const Json& a, const Json& b) {
    if (a.is_number() && b.is_number()) {
        if (is_integer(a) != is_integer(b)) return false;
        if (!is_integer(a)) return a.get<double>() == b.get<double>();
        // Both integers: compare across the signed and unsigned forms without overflow.
        if (a.is_number_unsigned() && b.is_number_unsigned())
            return a.get<uint64_t>() == b.get<uint64_t>();
        if (!a.is_number_unsigned() && !b.is_number_unsigned())
            return a.get<int64_t>() == b.get<int64_t>();
        const Json& u = a.is_number_unsigned() ? a : b;
        const Json& s = a.is_number_unsigned() ? b : a;
        int64_t sv = s.get<int64_t>();
        return sv >= 0 && static_cast<uint64_t>(sv) == u.get<uint64_t>();
    }
    if (a.type() != b.type()) return false;
    switch (a.type()) {
    case Json::value_t::null: return true;
    case Json::value_t::boolean: return a.get<bool>() == b.get<bool>();
    case Json::value_t::string: return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
    case Json::value_t::array: {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!json_equal(a[i], b[i])) return false;
        return true;
    }
    case Json::value_t::object: {
        if (a.size() != b.size()) return false;
        for (auto it = a.begin(); it != a.end(); ++it) {
            auto other = b.find(it.key());
            if (other == b.end() || !json_equal(it.value(), *other)) return false;
        }
        return true;
    }
    case Json::value_t::binary: return a.get_binary() == b.get_binary();
    default: return a == b;
    }
}

std::string json_text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string cut_chars(std::string_view text, size_t max_chars) {
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Count lead bytes only: a continuation byte (10xxxxxx) belongs to the character before it.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (chars == max_chars) return std::string(text.substr(0, i)) + "\u2026";
            ++chars;
        }
    }
    return std::string(text);
}

std::string json_text_cut(const Json& value) { return cut_chars(json_text(value), 40); }

}  // namespace kiv_core::element

template class nlohmann::detail::lexer<kiv_core::element::Json, nlohmann::detail::iterator_input_adapter<const char*>>;
template class nlohmann::detail::parser<kiv_core::element::Json, nlohmann::detail::iterator_input_adapter<const char*>>;
template class nlohmann::detail::lexer<kiv_core::element::Json,
                                       nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>;
template class nlohmann::detail::parser<kiv_core::element::Json,
                                        nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>;
template class nlohmann::detail::serializer<kiv_core::element::Json>;
