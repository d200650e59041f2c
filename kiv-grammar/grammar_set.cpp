#include <nlohmann/json.hpp>
#include <zlib.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "kiv-grammar/detail/blob.h"
#include "kiv-grammar/detail/language.h"
#include "kiv-grammar/grammar.h"

namespace kiv_grammar {

namespace {

constexpr std::string_view BLOB_MAGIC = "KIVGRAM1";

// Set once the built-in set is complete; read without taking part in its construction.
std::atomic<bool> BUILTIN_LOADED{false};

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

struct Grammar::Lazy {
    std::once_flag raw_once;
    std::unique_ptr<detail::RawGrammar> raw;
    std::once_flag language_once;
    std::unique_ptr<detail::Language> language;
};

Grammar::Grammar(const GrammarSet& set, std::string name, std::string scope_name, std::vector<std::string> extensions,
                 size_t offset, size_t size, size_t raw_size)
    : m_set(set),
      m_name(std::move(name)),
      m_scope_name(std::move(scope_name)),
      m_extensions(std::move(extensions)),
      m_offset(offset),
      m_size(size),
      m_raw_size(raw_size),
      m_lazy(std::make_unique<Lazy>()) {}

Grammar::~Grammar() = default;

detail::Language& Grammar::language() const {
    std::call_once(m_lazy->language_once, [this] { m_lazy->language = std::make_unique<detail::Language>(*this); });
    return *m_lazy->language;
}

namespace detail {

const RawGrammar* raw_grammar(const Grammar& grammar) {
    if (grammar.m_size == 0) return nullptr;
    auto& lazy = *grammar.m_lazy;
    std::call_once(lazy.raw_once, [&] {
        // The blob is built with the library: a grammar that does not inflate or parse is a broken
        // build, not bad input.
        std::string text(grammar.m_raw_size, '\0');
        uLongf size = static_cast<uLongf>(text.size());
        const auto* packed = grammar.m_set.m_blob.data() + grammar.m_offset;
        if (uncompress(reinterpret_cast<Bytef*>(text.data()), &size, packed, static_cast<uLong>(grammar.m_size)) != Z_OK ||
            size != text.size()) {
            throw std::runtime_error("kiv-grammar: the embedded grammar " + std::string(grammar.scope_name()) +
                                     " does not inflate");
        }
        auto raw = std::make_unique<RawGrammar>();
        raw->grammar = &grammar;
        raw->doc = std::make_unique<Json>(Json::parse(text));
        auto repository = raw->doc->find("repository");
        raw->top = Repository{repository != raw->doc->end() && repository->is_object() ? &*repository : nullptr, nullptr,
                              raw.get()};
        lazy.raw = std::move(raw);
    });
    return lazy.raw.get();
}

}  // namespace detail

GrammarSet::GrammarSet() {
    m_blob = detail::grammar_blob();
    m_grammars.push_back(std::unique_ptr<Grammar>(
        new Grammar(*this, "Plain Text", "text.plain", {"txt"}, 0, 0, 0)));
    const auto magic = BLOB_MAGIC.size();
    if (m_blob.size() < magic + 4 || std::memcmp(m_blob.data(), BLOB_MAGIC.data(), magic) != 0) {
        throw std::runtime_error("kiv-grammar: the embedded grammar blob is damaged");
    }
    uint32_t index_size = 0;
    for (int i = 3; i >= 0; --i) index_size = (index_size << 8) | m_blob[magic + i];
    const auto* index_begin = reinterpret_cast<const char*>(m_blob.data() + magic + 4);
    const auto index = nlohmann::json::parse(std::string_view(index_begin, index_size));
    const size_t base = magic + 4 + index_size;
    for (const auto& entry : index) {
        m_grammars.push_back(std::unique_ptr<Grammar>(new Grammar(
            *this, entry["name"].get<std::string>(), entry["scope"].get<std::string>(),
            entry["extensions"].get<std::vector<std::string>>(), base + entry["offset"].get<size_t>(),
            entry["size"].get<size_t>(), entry["raw_size"].get<size_t>())));
    }
}

GrammarSet::~GrammarSet() = default;

const GrammarSet& GrammarSet::builtin() {
    static const GrammarSet* set = [] {
        const auto* built = new GrammarSet();
        BUILTIN_LOADED.store(true, std::memory_order_release);
        return built;
    }();
    return *set;
}

bool GrammarSet::builtin_loaded() { return BUILTIN_LOADED.load(std::memory_order_acquire); }

const Grammar* GrammarSet::find(std::string_view token) const {
    if (token.empty()) return nullptr;
    for (const auto& grammar : m_grammars) {
        for (const auto& extension : grammar->m_extensions) {
            if (extension == token) return grammar.get();
        }
    }
    for (const auto& grammar : m_grammars) {
        if (!grammar->m_name.empty() && equal_ignoring_ascii_case(grammar->m_name, token)) return grammar.get();
    }
    return nullptr;
}

const Grammar* GrammarSet::by_scope(std::string_view scope_name) const {
    for (const auto& grammar : m_grammars) {
        if (grammar->m_scope_name == scope_name) return grammar.get();
    }
    return nullptr;
}

}  // namespace kiv_grammar
