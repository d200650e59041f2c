#include "kiv-package/json/strict.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>

namespace kiv_package::json {

namespace {

// Walks the text for the SAX reader and counts what it has read, which is where the reader stands when
// it reports a value.
class CountingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingIterator() = default;
    CountingIterator(const char* at, size_t* read) : m_at(at), m_read(read) {}
    reference operator*() const { return *m_at; }
    CountingIterator& operator++() {
        ++m_at;
        ++*m_read;
        return *this;
    }
    CountingIterator operator++(int) {
        auto before = *this;
        ++*this;
        return before;
    }
    bool operator==(const CountingIterator& other) const { return m_at == other.m_at; }
    bool operator!=(const CountingIterator& other) const { return m_at != other.m_at; }

private:
    const char* m_at = nullptr;
    size_t* m_read = nullptr;
};

// Builds the tree of values: open arrays and objects wait on a stack and move into their parent when
// they close, so no pointer into a growing vector is ever kept.
class TreeBuilder {
public:
    explicit TreeBuilder(const size_t& read) : m_read(read) {}

    bool null() { return put(Value{}); }
    bool boolean(bool b) {
        Value v;
        v.type = Value::Type::Boolean;
        v.boolean = b;
        return put(std::move(v));
    }
    bool number_integer(int64_t n) {
        Value v;
        if (n >= 0) {
            v.type = Value::Type::Unsigned;
            v.number = static_cast<uint64_t>(n);
        } else {
            v.type = Value::Type::Negative;
            v.negative = n;
        }
        return put(std::move(v));
    }
    bool number_unsigned(uint64_t n) {
        Value v;
        v.type = Value::Type::Unsigned;
        v.number = n;
        return put(std::move(v));
    }
    bool number_float(double d, const std::string&) {
        Value v;
        v.type = Value::Type::Float;
        v.real = d;
        return put(std::move(v));
    }
    bool string(std::string& s) {
        Value v;
        v.type = Value::Type::String;
        v.text = std::move(s);
        return put(std::move(v));
    }
    bool binary(nlohmann::json::binary_t&) {
        m_refusal = "binary values are not JSON";
        return false;
    }
    bool start_object(size_t) {
        if (too_deep()) return false;
        Value v;
        v.type = Value::Type::Object;
        m_open.push_back(std::move(v));
        m_keys.emplace_back();
        return true;
    }
    bool key(std::string& k) {
        m_keys.back() = std::move(k);
        m_open.back().key_ends.push_back(m_read);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(size_t) {
        if (too_deep()) return false;
        Value v;
        v.type = Value::Type::Array;
        m_open.push_back(std::move(v));
        m_keys.emplace_back();
        return true;
    }
    bool end_array() { return close(); }
    bool parse_error(size_t position, const std::string&, const nlohmann::json::exception& e) {
        m_error_at = position;
        m_error = e.what();
        return false;
    }

    Value root;
    std::string m_error;
    size_t m_error_at = 0;
    // Why the builder itself stopped the reader.
    std::string m_refusal;

private:
    // Values are freed recursively, so nesting is bounded well below what a thread's stack takes.
    bool too_deep() {
        if (too_many()) return true;
        if (m_open.size() < MAX_DEPTH) return false;
        m_refusal = fmt::format("nested more than {} deep", MAX_DEPTH);
        return true;
    }
    // Each value takes far more memory as a tree than as text: a document of nothing but tiny values
    // stops at this count instead of taking gigabytes.
    bool too_many() {
        if (++m_values <= MAX_VALUES) return false;
        m_refusal = fmt::format("more than {} values", MAX_VALUES);
        return true;
    }
    static constexpr size_t MAX_DEPTH = 256;
    static constexpr size_t MAX_VALUES = 1'000'000;
    size_t m_values = 0;

    bool close() {
        Value v = std::move(m_open.back());
        m_open.pop_back();
        m_keys.pop_back();
        return put(std::move(v));
    }
    bool put(Value v) {
        if (v.type != Value::Type::Array && v.type != Value::Type::Object && too_many()) return false;
        v.end = m_read;
        if (m_open.empty()) {
            root = std::move(v);
        } else if (m_open.back().type == Value::Type::Array) {
            m_open.back().items.push_back(std::move(v));
        } else {
            m_open.back().members.push_back(Member{std::move(m_keys.back()), std::move(v)});
        }
        return true;
    }

    const size_t& m_read;
    std::vector<Value> m_open;
    std::vector<std::string> m_keys;
};

// The reader's own complaint without its code and place: "syntax error while parsing value - …".
std::string complaint(const std::string& what) {
    auto colon = what.find(": ");
    std::string text = colon == std::string::npos ? what : what.substr(colon + 2);
    return text;
}

std::string describe(const Value& v) {
    switch (v.type) {
    case Value::Type::Null: return "null";
    case Value::Type::Boolean: return fmt::format("boolean `{}`", v.boolean);
    case Value::Type::Negative: return fmt::format("integer `{}`", v.negative);
    case Value::Type::Unsigned: return fmt::format("integer `{}`", v.number);
    case Value::Type::Float: return fmt::format("floating point `{}`", v.real);
    case Value::Type::String:
        return fmt::format("string {}", nlohmann::json(v.text).dump(
                                            -1, ' ', false, nlohmann::json::error_handler_t::replace));
    case Value::Type::Array: return "sequence";
    case Value::Type::Object: return "map";
    }
    return "value";
}

}  // namespace

std::string Document::at(size_t offset) const {
    offset = std::min(offset, m_text.size());
    size_t line = 1 + static_cast<size_t>(std::count(
                          m_text.begin(), m_text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
    size_t last = offset == 0 ? std::string::npos : m_text.rfind('\n', offset - 1);
    size_t column = last == std::string::npos ? offset : offset - last - 1;
    return fmt::format(" at line {} column {}", line, column);
}

tl::expected<Document, std::string> parse(std::string_view text) {
    Document document;
    document.m_text.assign(text);
    size_t read = 0;
    TreeBuilder builder(read);
    const char* begin = document.m_text.data();
    CountingIterator first(begin, &read);
    CountingIterator last(begin + document.m_text.size(), &read);
    bool ok = nlohmann::json::sax_parse(first, last, &builder);
    if (!ok) {
        if (builder.m_error.empty()) return tl::unexpected(builder.m_refusal + document.at(read));
        return tl::unexpected(complaint(builder.m_error) + document.at(builder.m_error_at));
    }
    document.m_root = std::move(builder.root);
    return document;
}

tl::expected<Record, std::string> Record::open(const Document& document, const Value& value,
                                               std::string_view name,
                                               std::initializer_list<std::string_view> known,
                                               bool deny_unknown) {
    if (value.type != Value::Type::Object) {
        return tl::unexpected(invalid_type(document, value, fmt::format("struct {}", name)));
    }
    Record record(document, value);
    record.m_known.assign(known.begin(), known.end());
    // Only known names are checked for repeats, against the few seen so far, so a header with very
    // many other members costs no more than reading them.
    std::vector<bool> seen(record.m_known.size(), false);
    for (size_t i = 0; i < value.members.size(); ++i) {
        const std::string& key = value.members[i].first;
        auto known_at = std::find(record.m_known.begin(), record.m_known.end(), key);
        size_t key_end = i < value.key_ends.size() ? value.key_ends[i] : value.end;
        if (known_at == record.m_known.end()) {
            if (!deny_unknown) continue;
            std::string expected;
            for (size_t k = 0; k < record.m_known.size(); ++k) {
                expected += fmt::format("{}`{}`", k == 0 ? "" : ", ", record.m_known[k]);
            }
            return tl::unexpected(fmt::format("unknown field `{}`, expected one of {}", key, expected) +
                                  document.at(key_end));
        }
        auto index = static_cast<size_t>(known_at - record.m_known.begin());
        if (seen[index])
            return tl::unexpected(fmt::format("duplicate field `{}`", key) + document.at(key_end));
        seen[index] = true;
    }
    return record;
}

tl::expected<const Value*, std::string> Record::required(std::string_view key) const {
    for (const auto& [name, v] : m_value->members) {
        if (name == key) return &v;
    }
    return tl::unexpected(fmt::format("missing field `{}`", key) + m_document->at(m_value->end));
}

const Value* Record::optional(std::string_view key) const {
    for (const auto& [name, v] : m_value->members) {
        if (name == key) return v.type == Value::Type::Null ? nullptr : &v;
    }
    return nullptr;
}

std::vector<const Member*> Record::unknown() const {
    std::vector<const Member*> out;
    for (const auto& member : m_value->members) {
        if (std::find(m_known.begin(), m_known.end(), member.first) == m_known.end()) out.push_back(&member);
    }
    return out;
}

std::string invalid_type(const Document& document, const Value& value, std::string_view expected) {
    if (value.type == Value::Type::Negative && (expected == "u64" || expected == "u32")) {
        return document.fault(
            fmt::format("invalid value: integer `{}`, expected {}", value.negative, expected), value);
    }
    return document.fault(fmt::format("invalid type: {}, expected {}", describe(value), expected), value);
}

tl::expected<std::string, std::string> text(const Document& document, const Value& value) {
    if (value.type != Value::Type::String) return tl::unexpected(invalid_type(document, value, "a string"));
    return value.text;
}

tl::expected<uint64_t, std::string> u64(const Document& document, const Value& value) {
    if (value.type != Value::Type::Unsigned) return tl::unexpected(invalid_type(document, value, "u64"));
    return value.number;
}

tl::expected<uint32_t, std::string> u32(const Document& document, const Value& value) {
    if (value.type != Value::Type::Unsigned) return tl::unexpected(invalid_type(document, value, "u32"));
    if (value.number > UINT32_MAX) {
        return tl::unexpected(
            document.fault(fmt::format("invalid value: integer `{}`, expected u32", value.number), value));
    }
    return static_cast<uint32_t>(value.number);
}

tl::expected<std::vector<std::string>, std::string> texts(const Document& document, const Value& value) {
    if (value.type != Value::Type::Array) return tl::unexpected(invalid_type(document, value, "a sequence"));
    std::vector<std::string> out;
    out.reserve(value.items.size());
    for (const Value& item : value.items) {
        auto t = text(document, item);
        if (!t) return tl::unexpected(t.error());
        out.push_back(std::move(*t));
    }
    return out;
}

nlohmann::json to_json(const Value& value) {
    switch (value.type) {
    case Value::Type::Null: return nullptr;
    case Value::Type::Boolean: return value.boolean;
    case Value::Type::Negative: return value.negative;
    case Value::Type::Unsigned: return value.number;
    case Value::Type::Float: return value.real;
    case Value::Type::String: return value.text;
    case Value::Type::Array: {
        nlohmann::json out = nlohmann::json::array();
        for (const Value& item : value.items) out.push_back(to_json(item));
        return out;
    }
    case Value::Type::Object: {
        nlohmann::json out = nlohmann::json::object();
        for (const auto& [k, v] : value.members) out[k] = to_json(v);
        return out;
    }
    }
    return nullptr;
}

}  // namespace kiv_package::json
