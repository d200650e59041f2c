#include "kiv-js/web/iterator.h"

#include <array>

namespace kiv_js::web::iterator {

namespace {

using js::Result;
using js::V;

const std::array<Method, 1> LIST_ITERATOR_METHODS{{{"next", next, 0}}};

}  // namespace

std::span<const Spec> classes() {
    static const std::array<Spec, 1> specs{{
        {ClassIndex::Iterator, std::nullopt, "Iterator", LIST_ITERATOR_METHODS, {}, {}, {}, nullptr, 0, false},
    }};
    return specs;
}

void ListIterator::trace(const std::function<void(JSValueConst)>& mark) const {
    for (const V& v : items) mark(v.get());
}

Result<V> pair_value(JSContext* ctx, std::string_view name, V value, PairKind kind) {
    switch (kind) {
    case PairKind::Entries: {
        Result<V> key = js::string(ctx, name);
        if (!key) return js::thrown();
        std::vector<V> pair;
        pair.push_back(std::move(*key));
        pair.push_back(std::move(value));
        return js::new_array(ctx, std::move(pair));
    }
    case PairKind::Keys:
        return js::string(ctx, name);
    case PairKind::Values:
        break;
    }
    return value;
}

Result<V> make(JSContext* ctx, std::vector<std::pair<std::string, V>> pairs, PairKind kind) {
    auto record = std::make_unique<ListIterator>();
    for (auto& [name, value] : pairs) {
        Result<V> item = pair_value(ctx, name, std::move(value), kind);
        if (!item) return js::thrown();
        record->items.push_back(std::move(*item));
    }
    return instance(ctx, JS_UNDEFINED, ClassIndex::Iterator, std::move(record));
}

JSValue next(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    auto it = data<ListIterator>(ctx, this_value, "Iterator");
    if (!it) return JS_EXCEPTION;
    V value;
    const bool done = (*it)->items.empty();
    if (!done) {
        value = std::move((*it)->items.front());
        (*it)->items.pop_front();
    }
    it->release();
    Result<V> result = js::iter_result(ctx, std::move(value), done);
    if (!result) return JS_EXCEPTION;
    return result->release();
}

}  // namespace kiv_js::web::iterator
