#pragma once
// A small value host for exercising the graph on its own: values are shared ints, computations
// are closures, and the host records what the graph asks of it.

#include "kiv-core/reactive/graph.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_core::reactive::testing {

struct TestHost {
    using Value = std::shared_ptr<const int>;
    using Compute = std::shared_ptr<std::function<std::optional<Value>(Value)>>;
    using Cleanup = std::function<void()>;
    using CustomFn = bool (*)(const Value&, const Value&);
    struct Data {
        int runaways = 0;
        int freed = 0;
    };

    static Graph<TestHost>*& slot();
    static Graph<TestHost>& graph();
    static Graph<TestHost>* try_graph() { return slot(); }
    static bool present(const Value& v) { return v != nullptr; }
    static bool same(const Value& a, const Value& b) { return a == b; }

    static void run_cleanup(Graph<TestHost>&, Cleanup&& c) { c(); }
    static bool custom_changed(Graph<TestHost>&, const CustomFn& f, Value old, const Value& fresh) {
        if (!old) return fresh != nullptr;
        if (!fresh) return true;
        return !f(old, fresh);
    }
    static std::optional<Value> call(Graph<TestHost>&, const Compute& c, Value previous) {
        return (*c)(std::move(previous));
    }
    static void free(Graph<TestHost>& g, Value&& v) {
        if (v) ++g.host.freed;
        v.reset();
    }
    static bool truthy(Graph<TestHost>&, const Value& v) { return v && *v != 0; }
    static void runaway(Graph<TestHost>& g) { ++g.host.runaways; }
};

using TGraph = Graph<TestHost>;

// Makes `g` the current graph for the life of the object.
struct Current {
    explicit Current(TGraph& g) : saved(TestHost::slot()) { TestHost::slot() = &g; }
    ~Current() { TestHost::slot() = saved; }
    TGraph* saved;
};

inline TestHost::Value val(int v) { return std::make_shared<const int>(v); }
inline bool int_eq(const TestHost::Value& a, const TestHost::Value& b) { return *a == *b; }
inline Compare<TestHost> by_value() { return Compare<TestHost>{Comparator::Custom, &int_eq}; }

inline TestHost::Compute compute(std::function<std::optional<TestHost::Value>(TestHost::Value)> f) {
    return std::make_shared<std::function<std::optional<TestHost::Value>(TestHost::Value)>>(std::move(f));
}

}  // namespace kiv_core::reactive::testing
