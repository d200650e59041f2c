#pragma once
// The iterators of list-like classes (search parameters, form data, headers): the list owner hands
// over a snapshot of its pairs, turned into iteration values when the iterator is made.

#include "kiv-js/web/mod.h"

#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_js::web::iterator {

std::span<const Spec> classes();

// The prepared values, front first.
class ListIterator final : public Object {
public:
    std::deque<js::V> items;
    void trace(const std::function<void(JSValueConst)>& mark) const override;
};

enum class PairKind : uint8_t { Entries, Keys, Values };

// The iteration value of one pair; takes over the value.
js::Result<js::V> pair_value(JSContext* ctx, std::string_view name, js::V value, PairKind kind);
// A new iterator over the pairs (a snapshot the owner copied while it held its borrow).
js::Result<js::V> make(JSContext* ctx, std::vector<std::pair<std::string, js::V>> pairs, PairKind kind);
// The `next` method of iterators.
JSValue next(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);

}  // namespace kiv_js::web::iterator
