#include "kiv-grammar/detail/language.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <unordered_set>

namespace kiv_grammar::detail {

namespace {

// Captured text stands in scope names only this long: names are made of keywords, and a hostile
// text should not fill the scope table with long ones.
constexpr size_t MAX_CAPTURE_IN_NAME = 32;

void intern_words(std::string_view text, std::vector<Scope>& out) {
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        size_t j = i;
        while (j < text.size() && !std::isspace(static_cast<unsigned char>(text[j]))) ++j;
        if (j > i) out.push_back(Scope::intern(text.substr(i, j - i)));
        i = j;
    }
}

// Regexes of compiled rules are numbered for the scanner's caches.
uint32_t next_cache_id() {
    static std::atomic<uint32_t> next{0};
    return next.fetch_add(1, std::memory_order_relaxed);
}

bool truthy(const Json& node, const char* key) {
    auto it = node.find(key);
    if (it == node.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_number()) return it->get<double>() != 0;
    return false;
}

const std::string* string_at(const Json& node, const char* key) {
    auto it = node.find(key);
    return it != node.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

}  // namespace

NameTemplate NameTemplate::parse(const Json* name) {
    NameTemplate out;
    if (!name || !name->is_string()) return out;
    const auto& text = name->get_ref<const std::string&>();
    if (text.find('$') != std::string::npos) {
        out.dynamic = text;
    } else {
        intern_words(text, out.fixed);
    }
    return out;
}

void NameTemplate::resolve(std::string_view text, const Found& found, std::vector<Scope>& out) const {
    if (dynamic.empty()) {
        out.insert(out.end(), fixed.begin(), fixed.end());
        return;
    }
    std::string name;
    const std::string_view source = dynamic;
    for (size_t i = 0; i < source.size(); ++i) {
        if (source[i] != '$' || i + 1 >= source.size()) {
            name.push_back(source[i]);
            continue;
        }
        // $N, or ${N:/downcase} and ${N:/upcase}.
        size_t j = i + 1;
        const bool braced = source[j] == '{';
        if (braced) ++j;
        int group = 0;
        const size_t digits = j;
        while (j < source.size() && std::isdigit(static_cast<unsigned char>(source[j])) && group < 1000) {
            group = group * 10 + (source[j] - '0');
            ++j;
        }
        if (j == digits) {
            name.push_back('$');
            continue;
        }
        int change = 0;
        if (braced) {
            const auto close = source.find('}', j);
            if (close == std::string_view::npos) {
                name.push_back('$');
                continue;
            }
            const auto command = source.substr(j, close - j);
            if (command == ":/downcase") change = -1;
            if (command == ":/upcase") change = 1;
            j = close + 1;
        }
        if (group < found.groups && found.begins[group] >= 0) {
            auto captured = text.substr(found.begins[group], found.ends[group] - found.begins[group]);
            while (!captured.empty() && captured.front() == '.') captured.remove_prefix(1);
            captured = captured.substr(0, MAX_CAPTURE_IN_NAME);
            for (char c : captured) {
                const auto u = static_cast<unsigned char>(c);
                name.push_back(change < 0   ? static_cast<char>(std::tolower(u))
                               : change > 0 ? static_cast<char>(std::toupper(u))
                                            : c);
            }
        }
        i = j - 1;
    }
    intern_words(name, out);
}

std::shared_ptr<const Regex> Rule::end_for(std::string_view text, const Found& found) const {
    if (!resolved) return nullptr;
    auto source = Regex::resolve_back_references(end->source(), text, found.begins, found.ends, found.groups);
    std::lock_guard lock(resolved->mutex);
    auto& slot = resolved->by_source[source];
    if (auto alive = slot.lock()) return alive;
    auto made = std::make_shared<const Regex>(source, Regex::NO_CACHE, !end_or_while_captures().empty());
    slot = made;
    // Forget the ends no state holds any more, so that a text with many distinct ones stays bounded.
    if (resolved->by_source.size() > 256) std::erase_if(resolved->by_source, [](const auto& entry) {
        return entry.second.expired();
    });
    return made;
}

Language::Language(const Grammar& root) : m_grammar(root), m_root_scope(Scope::intern(root.scope_name())) {
    m_raw_root = raw_grammar(root);
    std::lock_guard lock(m_mutex);
    if (m_raw_root) {
        m_root = compile(*m_raw_root->doc, &m_raw_root->top);
    } else {
        auto& empty = m_rules.emplace_back();
        empty.language = this;
        m_root = &empty;
    }
}

Language::~Language() = default;

const RawGrammar* Language::raw(std::string_view scope_name) {
    if (scope_name == m_grammar.scope_name()) return m_raw_root;
    const auto* grammar = m_grammar.m_set.by_scope(scope_name);
    return grammar ? raw_grammar(*grammar) : nullptr;
}

const Repository* Language::repository_of(const Json& node, const Repository* repository) {
    auto it = node.find("repository");
    if (it == node.end() || !it->is_object() || (repository && repository->entries == &*it)) return repository;
    auto& nested = m_nested[{&*it, repository}];
    if (!nested) nested = &m_repositories.emplace_back(Repository{&*it, repository, repository->grammar});
    return nested;
}

Captures Language::captures(const Json* node, const Repository* repository) {
    Captures out;
    if (!node || !node->is_object()) return out;
    for (auto it = node->begin(); it != node->end(); ++it) {
        const auto& key = it.key();
        if (key.empty() || key.size() > 3 || !std::all_of(key.begin(), key.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            continue;
        const auto group = static_cast<size_t>(std::stoi(key));
        if (group >= Found::MAX_GROUPS || !it->is_object()) continue;
        if (out.size() <= group) out.resize(group + 1);
        out[group].name = NameTemplate::parse(it->contains("name") ? &(*it)["name"] : nullptr);
        auto patterns = it->find("patterns");
        if (patterns != it->end() && patterns->is_array()) out[group].patterns = compile(*it, repository);
    }
    return out;
}

const Rule* Language::compile(const Json& node, const Repository* repository) {
    const auto key = std::make_pair(&node, repository);
    if (auto it = m_compiled.find(key); it != m_compiled.end()) return it->second;
    auto& rule = m_rules.emplace_back();
    m_compiled.emplace(key, &rule);
    rule.language = this;
    rule.repository = repository_of(node, repository);
    auto field = [&](const char* name) -> const Json* {
        auto it = node.find(name);
        return it == node.end() ? nullptr : &*it;
    };
    const auto* patterns = field("patterns");
    if (patterns && patterns->is_array()) rule.patterns = patterns;
    if (const auto* match = string_at(node, "match")) {
        rule.kind = Rule::Kind::Match;
        rule.name = NameTemplate::parse(field("name"));
        rule.captures = captures(field("captures"), rule.repository);
        rule.match = std::make_unique<Regex>(*match, next_cache_id(), !rule.captures.empty() || !rule.name.dynamic.empty());
        rule.patterns = nullptr;
    } else if (const auto* begin = string_at(node, "begin")) {
        const auto* whiles = string_at(node, "while");
        const auto* end = whiles ? whiles : string_at(node, "end");
        rule.kind = whiles ? Rule::Kind::BeginWhile : Rule::Kind::BeginEnd;
        rule.name = NameTemplate::parse(field("name"));
        rule.content_name = NameTemplate::parse(field("contentName"));
        rule.captures = captures(field("captures"), rule.repository);
        rule.begin_captures = captures(field("beginCaptures"), rule.repository);
        rule.end_captures = captures(field(whiles ? "whileCaptures" : "endCaptures"), rule.repository);
        rule.end_last = truthy(node, "applyEndPatternLast");
        // A begin without an end runs to the end of the text.
        rule.end = std::make_unique<Regex>(end ? *end : std::string("(?!)"), next_cache_id(),
                                           !rule.end_or_while_captures().empty());
        if (rule.end->has_back_references()) rule.resolved = std::make_unique<Rule::Resolved>();
        const bool begin_groups = !rule.begin_or_match_captures().empty() || !rule.name.dynamic.empty() ||
                                  !rule.content_name.dynamic.empty() || rule.resolved;
        rule.match = std::make_unique<Regex>(*begin, next_cache_id(), begin_groups);
    } else {
        // A repository entry may be a bare include.
        rule.include = string_at(node, "include");
    }
    return &rule;
}

const Rule* Language::include(std::string_view reference, const Repository* repository) {
    if (reference == "$self") {
        const auto* grammar = repository ? repository->grammar : m_raw_root;
        return grammar ? compile(*grammar->doc, &grammar->top) : nullptr;
    }
    if (reference == "$base") return m_raw_root ? compile(*m_raw_root->doc, &m_raw_root->top) : nullptr;
    if (reference.starts_with('#')) {
        const std::string name(reference.substr(1));
        for (const auto* r = repository; r; r = r->parent) {
            if (!r->entries) continue;
            auto it = r->entries->find(name);
            if (it != r->entries->end() && it->is_object()) return compile(*it, repository);
        }
        return nullptr;
    }
    const auto hash = reference.find('#');
    const auto* grammar = raw(reference.substr(0, hash));
    if (!grammar) return nullptr;
    if (hash == std::string_view::npos) return compile(*grammar->doc, &grammar->top);
    if (!grammar->top.entries) return nullptr;
    auto it = grammar->top.entries->find(std::string(reference.substr(hash + 1)));
    return it != grammar->top.entries->end() && it->is_object() ? compile(*it, &grammar->top) : nullptr;
}

void Language::add(const Rule* target, std::vector<const Rule*>& out, std::vector<const Rule*>& seen) {
    if (!target) return;
    if (target->kind != Rule::Kind::Patterns) {
        if (std::find(out.begin(), out.end(), target) == out.end()) out.push_back(target);
        return;
    }
    if (std::find(seen.begin(), seen.end(), target) != seen.end()) return;
    seen.push_back(target);
    collect(*target, out, seen);
    if (target->include) add(include(*target->include, target->repository), out, seen);
}

void Language::collect(const Rule& rule, std::vector<const Rule*>& out, std::vector<const Rule*>& seen) {
    if (!rule.patterns) return;
    for (const auto& pattern : *rule.patterns) {
        if (!pattern.is_object()) continue;
        const auto* reference = string_at(pattern, "include");
        if (reference && !pattern.contains("match") && !pattern.contains("begin")) {
            add(include(*reference, rule.repository), out, seen);
        } else {
            add(compile(pattern, rule.repository), out, seen);
        }
    }
}

const std::vector<const Rule*>& Language::candidates(const Rule& rule) const {
    if (const auto* ready = rule.candidates.load(std::memory_order_acquire)) return *ready;
    auto& self = const_cast<Language&>(*this);
    std::lock_guard lock(m_mutex);
    if (const auto* ready = rule.candidates.load(std::memory_order_acquire)) return *ready;
    auto& list = self.m_candidate_lists.emplace_back();
    std::vector<const Rule*> seen{&rule};
    self.collect(rule, list, seen);
    rule.candidates.store(&list, std::memory_order_release);
    return list;
}

}  // namespace kiv_grammar::detail
