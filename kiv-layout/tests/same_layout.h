#pragma once
// Compares two layouts field by field, for tests that lay one tree out two ways.

#include "kiv-layout/compute/compute.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv_layout::testing {

inline void expect_same_layout(const Layout& a, const Layout& b, const std::string& where) {
    EXPECT_EQ(a.order, b.order) << where;
    EXPECT_EQ(a.location, b.location) << where;
    EXPECT_EQ(a.size, b.size) << where;
    EXPECT_EQ(a.scrollbar_size, b.scrollbar_size) << where;
    EXPECT_EQ(a.border, b.border) << where;
    EXPECT_EQ(a.padding, b.padding) << where;
    EXPECT_EQ(a.margin, b.margin) << where;
    EXPECT_EQ(a.content_extents, b.content_extents) << where;
}

}  // namespace kiv_layout::testing
