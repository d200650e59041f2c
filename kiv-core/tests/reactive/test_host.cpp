#include "kiv-core/tests/reactive/test_host.h"

#include "kiv-core/fatal.h"
#include "kiv-core/reactive/graph_impl.h"

template class kiv_core::reactive::Graph<kiv_core::reactive::testing::TestHost>;

namespace kiv_core::reactive::testing {

static_assert(ValueHost<TestHost>);

Graph<TestHost>*& TestHost::slot() {
    thread_local Graph<TestHost>* current = nullptr;
    return current;
}

Graph<TestHost>& TestHost::graph() {
    if (!slot()) fatal("no reactive runtime: signals are used on the engine thread, while components run");
    return *slot();
}

}  // namespace kiv_core::reactive::testing
