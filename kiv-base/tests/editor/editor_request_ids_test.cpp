// Request ids of the editor's conversations: each answer quotes the id of its request, and 0 names
// no request, so the counters wrap past the largest id to 1.

#include "kiv-base/editor/controller.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace kiv_base::editor::controller {
namespace {

TEST(EdRequestIds, CountUpAndWrapPastTheLargestToOneNeverZero) {
    struct EdIdRow {
        uint32_t last;
        uint32_t next;
    };
    const EdIdRow rows[] = {{0, 1}, {1, 2}, {41, 42}, {UINT32_MAX - 1, UINT32_MAX}, {UINT32_MAX, 1}};
    for (const EdIdRow& row : rows) EXPECT_EQ(next_request_id(row.last), row.next) << row.last;
    static_assert(next_request_id(UINT32_MAX) != 0);
}

}  // namespace
}  // namespace kiv_base::editor::controller
