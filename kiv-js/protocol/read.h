#pragma once
// The reading layer every decoder of script values shares: a read-only view of one script value
// (`Js`) that the core's generic decoders read through, the per-decode record that meters array
// items and keeps the first exception a read raised (`Reads`), the positional reader of an
// animation operation record (`Reader`), the warning collector (`Warnings`) and the conversion of a
// script value to JSON under a depth and entry limit.
//
// A decoder that cannot propagate errors reads through `Js`: a failed read shows it an empty list,
// and the failure waits in `Reads` until the caller asks with `checked` or `logged`, so it is never
// lost. Everything here runs on the engine thread, inside a script turn.

extern "C" {
#include "quickjs.h"
}

#include "kiv-core/element/json.h"
#include "kiv-js/web/js.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

namespace kiv_js::protocol {

using kiv_js::web::js::Result;
using kiv_js::web::js::Throw;
using kiv_js::web::js::V;

// Array items one decode may read in all, over every nested array it meets.
inline constexpr uint32_t item_budget = 1'048'576;
// Nesting and entries a JSON conversion accepts. The depth sits well above the deepest nesting any
// native component takes in JSON levels (a tree's 1,024 levels of items are two JSON levels each, a
// document's 256 levels of blocks at most four), so that what a script meets past a component's
// limit is that component's own refusal.
inline constexpr size_t json_depth = 4'096;
inline constexpr size_t json_entries = 1'048'576;
// Angles given in radians are read in degrees.
inline constexpr float degrees_per_radian = 57.29578f;
// Distinct warnings a logging collector remembers, and their text in all: a script that makes
// warnings of ever new long names (unknown prop keys, element names) cannot grow the set without end.
inline constexpr size_t remembered_warnings = 1'024;
inline constexpr size_t remembered_warning_bytes = size_t(1) << 20;

// Numbers as the protocol reads them: the engine's integers and floating-point numbers, nothing
// converted.
inline bool is_number(JSValueConst value) {
    const int tag = JS_VALUE_GET_NORM_TAG(value);
    return tag == JS_TAG_INT || tag == JS_TAG_FLOAT64;
}
inline double number_of(JSValueConst value) {
    return JS_VALUE_GET_NORM_TAG(value) == JS_TAG_INT ? JS_VALUE_GET_INT(value) : JS_VALUE_GET_FLOAT64(value);
}

// The metering record of one top-level decode.
class Reads {
public:
    explicit Reads(JSContext* ctx, uint32_t budget = item_budget) : m_ctx(ctx), m_budget(budget) {}
    Reads(const Reads&) = delete;
    Reads& operator=(const Reads&) = delete;

    JSContext* context() const { return m_ctx; }
    uint32_t budget() const { return m_budget; }
    bool failed() const { return m_failure.has_value(); }

    // The array's length charged to the budget; 0 once a read has failed (the failure is kept).
    uint32_t take(JSValueConst array);
    // Throws a recorded failure again into the context.
    Result<void> checked();
    // Logs a recorded failure (target "js") and forgets it.
    void logged();

    // Texts read during the decode live as long as the record, so views of them stay valid.
    std::string_view keep(std::string text);

private:
    JSContext* m_ctx;
    uint32_t m_budget;
    std::optional<V> m_failure;
    std::deque<std::string> m_texts;
};

// A script value as the core's decoders read it. Every view derived from another shares its
// `Reads`; a view lives no longer than the decode.
class Js {
public:
    Js(Reads& reads, V value) : m_reads(&reads), m_value(std::move(value)) {}
    static Js borrow(Reads& reads, JSValueConst value);
    Js(const Js& other) : m_reads(other.m_reads), m_value(other.m_value.copy()) {}
    Js& operator=(const Js& other) {
        if (this != &other) {
            m_reads = other.m_reads;
            m_value = other.m_value.copy();
        }
        return *this;
    }
    Js(Js&&) noexcept = default;
    Js& operator=(Js&&) noexcept = default;

    JSContext* context() const { return m_reads->context(); }
    JSValueConst value() const { return m_value.get(); }
    Reads& reads() const { return *m_reads; }

    // None when the value is no object, the property reads as undefined, or reading throws.
    std::optional<Js> field(std::string_view name) const;
    // Own enumerable text-keyed properties in order; unreadable ones are skipped.
    std::vector<std::pair<std::string, Js>> entries() const;
    // An array's items, charged to the decode's budget; anything else gives none.
    std::vector<Js> items() const;
    std::optional<std::string_view> as_string() const;
    std::optional<double> as_number() const;
    std::optional<bool> as_bool() const;
    // The animated-node id an object names by its "__av" number.
    std::optional<uint32_t> animated_node() const;
    bool is_list() const;
    bool is_object() const;

private:
    Reads* m_reads;
    V m_value;
};

// One operand of an animation operation: a constant or an animated node's id.
struct Constant {
    float value = 0;
    bool operator==(const Constant&) const = default;
};
struct Animated {
    uint32_t id = 0;
    bool operator==(const Animated&) const = default;
};
using Operand = std::variant<Constant, Animated>;

// Reads an animation operation record (a script array) item by item.
class Reader {
public:
    Reader(JSContext* ctx, JSValueConst record) : m_ctx(ctx), m_record(record) {}

    Result<int32_t> int_();
    Result<float> number();
    Result<std::string> string();
    Result<std::vector<float>> numbers();
    Result<Operand> operand();
    Result<V> value();

    uint32_t position() const { return m_position; }
    // What is left of the record's item budget; nested reads of the record charge it.
    uint32_t& budget() { return m_budget; }

private:
    Result<V> next();

    JSContext* m_ctx;
    JSValueConst m_record;
    uint32_t m_position = 0;
    uint32_t m_budget = item_budget;
};

// Non-fatal decoding complaints: collected for one decode, or logged once each for the engine.
class Warnings {
public:
    enum class Mode : uint8_t { Collecting, Logging };
    explicit Warnings(Mode mode = Mode::Collecting) : m_mode(mode) {}

    void warn(std::string text);
    void merge(Warnings&& other);

    // The collected texts (collecting mode).
    const std::vector<std::string>& texts() const { return m_collected; }

private:
    Mode m_mode;
    std::vector<std::string> m_collected;
    std::unordered_set<std::string> m_seen;
    size_t m_seen_bytes = 0;
};

// The script value as JSON: nesting beyond 64 or more than 1,048,576 entries in all throw a
// RangeError; undefined, functions and symbols in arrays become null, in objects they are left out.
Result<kiv_core::element::Json> json(JSContext* ctx, JSValueConst value);

// The text of a string; any other value gives the empty text.
Result<std::string> string(JSContext* ctx, JSValueConst value);
bool truthy(JSContext* ctx, JSValueConst value);
// An object's "__av" as an id; absent for anything else or when it does not convert.
std::optional<uint32_t> animated_value(JSContext* ctx, JSValueConst value);
// The array length charged to `budget` by the item rule; `length` charges nothing.
Result<uint32_t> take_len(JSContext* ctx, JSValueConst array, uint32_t& budget);
Result<uint32_t> length(JSContext* ctx, JSValueConst array);

}  // namespace kiv_js::protocol

namespace kiv_js::dom {

// The one array read every script-side decoder uses: the length by the script's own rules, charged
// to `budget`; an array longer than what is left throws a RangeError and charges nothing.
kiv_js::web::js::Result<uint32_t> take_len(JSContext* ctx, JSValueConst array, uint32_t& budget);

}  // namespace kiv_js::dom
