#pragma once
// What every stream kind shares: the two queuing-strategy classes and the reading of a strategy
// argument, the queue of chunks with their sizes, the stored algorithm through which a controller
// calls its underlying source, sink or transformer, and the byte stream over one native buffer.
//
// Records of the stream classes refer to each other through script values only. Native algorithms
// reach a record with `peek<T>` for the length of one step and never keep a pointer into a record's
// containers across a call into script: a script callback may change any of them.

#include "kiv-js/web/mod.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_js::web::streams {

using js::Result;
using js::V;

// The queuing-strategy classes, in build order: ByteLengthQueuingStrategy, CountQueuingStrategy.
std::span<const Spec> strategy_classes();
// The hidden class of the shared records (pipes, tees, iterables, close markers).
std::span<const Spec> internal_classes();

// The native data of both strategy classes: the high-water mark as given.
class Strategy final : public Object {
public:
    explicit Strategy(double hwm) : high_water_mark(hwm) {}
    double high_water_mark;
    void trace(const std::function<void(JSValueConst)>&) const override {}
};

// A strategy argument as read by the stream constructors.
struct QueuingStrategy {
    std::optional<double> high_water_mark;
    V size;  // undefined or a function

    static Result<QueuingStrategy> read(JSContext* ctx, JSValueConst strategy);
};

// The high-water mark a constructor uses: the strategy's, or the default; RangeError for NaN or a
// negative value.
Result<double> validate_hwm(JSContext* ctx, const std::optional<double>& given, double fallback);

// Chunks in arrival order with the running total of their sizes.
class SizedQueue {
public:
    struct Entry {
        V value;
        double size = 0;
    };
    // RangeError "the chunk size must be a finite, non-negative number" for a bad size; the value is
    // released either way when refused.
    Result<void> enqueue(JSContext* ctx, V value, double size);
    // Takes the oldest entry's value; the total drops by its size, never below 0.
    V dequeue();
    const Entry& front() const { return m_entries.front(); }
    bool empty() const { return m_entries.empty(); }
    size_t size() const { return m_entries.size(); }
    double total() const { return m_total; }
    // Empties the queue; the values are handed back so that the caller drops them outside any step
    // that still reads the record.
    std::deque<Entry> reset();
    void trace(const std::function<void(JSValueConst)>& mark) const;

private:
    std::deque<Entry> m_entries;
    double m_total = 0;
};

// A stream algorithm: a function (or undefined) and the `this` to call it with.
struct Algo {
    V function;
    V self;

    Algo clone_ref() const { return Algo{function.copy(), self.copy()}; }
    // A promise of the call's outcome: undefined function → resolved with undefined; a throw →
    // rejected; a result → resolved with it (a promise is adopted), except a promise answered by a
    // native step (no receiver), which is the outcome itself. Fails only when the engine cannot
    // make a promise.
    Result<V> promise(JSContext* ctx, std::span<const JSValueConst> args) const;
    void clear() {
        function = V();
        self = V();
    }
    void trace(const std::function<void(JSValueConst)>& mark) const {
        mark(function.get());
        mark(self.get());
    }
};

// An optional member function of an underlying object: undefined when absent (or when the object
// is none), TypeError "{} is not a function" for another value.
Result<V> method(JSContext* ctx, JSValueConst object, std::string_view name);

// A readable byte stream that delivers the bytes as one chunk at its first read, then closes.
Result<V> bytes_stream(JSContext* ctx, std::vector<uint8_t> bytes);

// The size getters of the two strategy classes.
JSValue byte_strategy_size(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue count_strategy_size(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);

// --- Record access for the native algorithms ---

// The record of a web object whose record is exactly `T`, without a borrow; none for anything else.
template <typename T>
T* peek(JSContext* ctx, JSValueConst value) {
    Slot* slot = detail::peek_slot(ctx, value);
    if (!slot) return nullptr;
    Object& object = *slot->data;
    if (typeid(object) != typeid(T)) return nullptr;
    return static_cast<T*>(&object);
}

// The marker of the hidden shared records; each kind is its own record type.
class InternalRecord : public Object {};

// A hidden object holding a shared record.
Result<V> new_internal(JSContext* ctx, std::unique_ptr<Object> record);

// --- Small promise helpers ---

// A list of captured values for `upon` and closures.
template <typename... Vs>
std::vector<V> captures(Vs&&... values) {
    std::vector<V> out;
    out.reserve(sizeof...(values));
    (out.push_back(std::forward<Vs>(values)), ...);
    return out;
}

// Makes a rejection count as handled (this engine has no flag for it: a swallowing reaction does).
void mark_handled(JSContext* ctx, JSValueConst promise);
// A deferred already resolved with undefined, or rejected with the reason and marked handled.
Result<js::Deferred> resolved_deferred(JSContext* ctx);
Result<js::Deferred> rejected_deferred(JSContext* ctx, JSValueConst reason);
// Calls resolve or reject of a deferred held in captured values; a failure is dropped.
void settle(JSContext* ctx, JSValueConst function, JSValueConst value);
// A native function returning what a step gives.
JSValue finish(Result<V> out);
// A number for a script: an integer when whole and in range.
JSValue number(JSContext* ctx, double value);
// The argument at the index, undefined when missing.
inline JSValueConst arg(int argc, JSValueConst* argv, int index) { return index < argc ? argv[index] : JS_UNDEFINED; }

}  // namespace kiv_js::web::streams
