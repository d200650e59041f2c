#pragma once
// The records of the script canvas: every call on a context, path or gradient appends its op code
// and one record per argument to a flat list, which the engine's canvas decoder reads as it is
// (a `Rec` is the decoder's value reader, a `RecList` its list reader). Nothing is drawn here.

#include "kiv-js/web/js.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kiv_js::canvas {

using web::js::V;

struct Rec;
using RecItems = std::vector<Rec>;

// One recorded value. Texts and lists are shared: copying a recording copies its records, not the
// texts and lists they hold. A shared list is copied before it changes.
struct Rec {
    enum class Kind : uint8_t { Undefined = 0, Boolean = 1, Number = 2, String = 3, List = 4, Animated = 5 };
    using Text = std::shared_ptr<const std::string>;
    using List = std::shared_ptr<RecItems>;

    std::variant<std::monostate, bool, double, Text, List, uint32_t> value;

    Kind kind() const { return Kind(value.index()); }
    static Rec undefined() { return {}; }
    static Rec boolean(bool b) { return Rec{decltype(value)(std::in_place_index<1>, b)}; }
    static Rec number(double n) { return Rec{decltype(value)(std::in_place_index<2>, n)}; }
    static Rec string(Text text) { return Rec{decltype(value)(std::in_place_index<3>, std::move(text))}; }
    static Rec string(std::string_view text);
    static Rec list(RecItems items);
    static Rec animated(uint32_t id) { return Rec{decltype(value)(std::in_place_index<5>, id)}; }

    // The decoder's value reader. Records are never objects and have no fields.
    std::optional<Rec> field(std::string_view) const { return std::nullopt; }
    std::vector<Rec> items() const;
    std::vector<std::pair<std::string, Rec>> entries() const { return {}; }
    std::optional<std::string_view> as_string() const;
    std::optional<double> as_number() const;
    std::optional<bool> as_bool() const;
    std::optional<uint32_t> animated_node() const;
    bool is_list() const { return kind() == Kind::List; }
    bool is_object() const { return false; }
    // As a list: a list record's items; any other record is an empty list.
    size_t size() const;
    std::optional<Rec> item(size_t i) const;
};

// A finished record list, shared by the decoder and the hit tests.
struct RecList {
    std::shared_ptr<const RecItems> items = std::make_shared<const RecItems>();

    size_t size() const { return items->size(); }
    std::optional<Rec> item(size_t i) const {
        if (i >= items->size()) return std::nullopt;
        return (*items)[i];
    }
};

using StateList = std::vector<std::pair<std::string, V>>;

// The native record of a context, path or gradient.
struct Recording {
    RecItems records;
    // Every value the records hold, the items of nested lists included: what the record limit
    // counts, since nested copies of paths cost as much memory as their own records.
    size_t weight = 0;
    std::vector<V> kept;
    StateList state;
    std::vector<StateList> saved;
    // The entries of the saved states, counted against the record limit with the records.
    size_t saved_entries = 0;
    V size;
    std::optional<RecList> finished_list;
    bool finished = false;
    // The count that first went past the record limit; nothing more is recorded then.
    std::optional<size_t> overflow;
};

// One method of the generic table: its op code and parameters with their default records.
struct MethodSpec {
    std::string_view name;
    uint32_t code = 0;
    std::vector<std::pair<std::string_view, std::optional<Rec>>> params;
};
struct PropertySpec {
    std::string_view name;
    Rec default_value;
    uint32_t code = 0;
};
struct Specs {
    // Path methods first (on paths and contexts), then the context's own.
    std::vector<MethodSpec> methods;
    size_t path_methods = 0;
    std::vector<PropertySpec> properties;
};
// Built once per process.
const Specs& specs();

// How much one recorded call may take of argument arrays, nested ones included.
inline constexpr size_t ARRAY_BUDGET = 1'048'576;
// Storage reserved for one array ahead of reading it.
inline constexpr size_t ARRAY_RESERVE = 65'536;
// Objects nested this deep in an argument record as undefined.
inline constexpr int MAX_DEPTH = 9;

// What one recorded call has left of its array budget.
struct ArrayBudget {
    size_t remaining = ARRAY_BUDGET;
    // Set once an array was refused: every further array of the call is refused without a word.
    bool refused = false;
};

// The records a JSON default literal stands for: strings, numbers and booleans; anything else is
// undefined.
Rec literal(std::string_view text);
// A string value's text; invalid sequences become replacement characters and a string that cannot
// be read is empty (its exception cleared).
Rec::Text rc_str(JSContext* ctx, JSValueConst value);
// An array's elements as numbers (at most 65,536; a throwing element is NaN); a non-array is empty.
std::vector<double> numbers(JSContext* ctx, JSValueConst value);
// Records one argument. Values the record refers to join `kept`; `weight` grows by the values
// recorded.
Rec to_rec(JSContext* ctx, JSValueConst value, std::vector<V>& kept, int depth, ArrayBudget& budget, size_t& weight);
// A script value for a default record (undefined for lists and animated values).
JSValue rec_value(JSContext* ctx, const Rec& rec);

// Replaces or appends the name's entry in the state list.
void keep(Recording& recording, std::string_view name, V value);
// The stored value under a name, or none.
const V* stored(const Recording& recording, std::string_view name);

// The record limit of the context's VM.
uint64_t record_limit(JSContext* ctx);
// Appends records to a recording unless that takes it past the record limit: then the application
// is stopped with the limit's message and a RangeError is pending.
web::js::Result<void> append(JSContext* ctx, Recording& recording, RecItems records, size_t weight, std::vector<V> kept);
// Holds more saved-state entries, under the same limit.
web::js::Result<void> hold_saved(JSContext* ctx, Recording& recording, size_t entries);
// The limit's message, recorded as the stop reason (unless one is recorded) and thrown as RangeError.
web::js::Throw over_limit(JSContext* ctx, size_t count, uint64_t limit);

}  // namespace kiv_js::canvas
