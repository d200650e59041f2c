#pragma once
// A strict JSON record reader for documents that decide trust: every value keeps where it ended, so a
// fault names its field and its line and column; a known member given twice is refused rather than
// silently taking the last one, and records that allow nothing else refuse unknown members.

#include <nlohmann/json_fwd.hpp>
#include <tl/expected.hpp>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_package::json {

struct Member;

struct Value {
    enum class Type : uint8_t { Null, Boolean, Negative, Unsigned, Float, String, Array, Object };
    Type type = Type::Null;
    bool boolean = false;
    int64_t negative = 0;
    uint64_t number = 0;
    double real = 0;
    std::string text;
    std::vector<Value> items;
    // Members in document order, repeated names included; `key_ends` holds where each name ended.
    std::vector<Member> members;
    std::vector<size_t> key_ends;
    // Byte offset just past the value (past its closing bracket for arrays and objects).
    size_t end = 0;
};

// A member of an object: its name and value. A record of its own rather than a pair, which some
// standard libraries cannot instantiate while `Value` is still being defined.
struct Member {
    std::string first;
    Value second;
};

// A parsed document: its root and the text, kept to turn offsets into lines and columns.
class Document {
public:
    const Value& root() const { return m_root; }
    // " at line {} column {}" for a byte offset of the text.
    std::string at(size_t offset) const;
    // The message followed by the place of `value`.
    std::string fault(const std::string& message, const Value& value) const {
        return message + at(value.end);
    }

private:
    friend tl::expected<Document, std::string> parse(std::string_view text);
    std::string m_text;
    Value m_root;
};

// One JSON value and nothing but white space after it; the error is the reader's complaint with its
// line and column.
tl::expected<Document, std::string> parse(std::string_view text);

// A JSON object read as a record with the fields `known`. Opening checks, in document order, that no
// known member repeats and, when `deny_unknown`, that no other member appears.
class Record {
public:
    static tl::expected<Record, std::string> open(const Document& document, const Value& value,
                                                  std::string_view name,
                                                  std::initializer_list<std::string_view> known,
                                                  bool deny_unknown);

    // The member's value; "missing field `{}`" when it is absent.
    tl::expected<const Value*, std::string> required(std::string_view key) const;
    // The member's value, or nothing when it is absent or null.
    const Value* optional(std::string_view key) const;
    // Members whose names are not known, in document order.
    std::vector<const Member*> unknown() const;

private:
    Record(const Document& document, const Value& value) : m_document(&document), m_value(&value) {}
    const Document* m_document;
    const Value* m_value;
    std::vector<std::string_view> m_known;
};

// Typed reads; a value of another type gives "invalid type: {}, expected {}" with its place.
tl::expected<std::string, std::string> text(const Document& document, const Value& value);
tl::expected<uint64_t, std::string> u64(const Document& document, const Value& value);
tl::expected<uint32_t, std::string> u32(const Document& document, const Value& value);
tl::expected<std::vector<std::string>, std::string> texts(const Document& document, const Value& value);
// "invalid type: {}, expected {}" for `value`, placed.
std::string invalid_type(const Document& document, const Value& value, std::string_view expected);

// The value as an nlohmann JSON value (objects keep the last of repeated names).
nlohmann::json to_json(const Value& value);

}  // namespace kiv_package::json
