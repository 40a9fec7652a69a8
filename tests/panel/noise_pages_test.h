// The start of a pop-up test: both pages full of noise, copies of them kept to
// show that the pop-up puts back every pixel, and a pen feed to start.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "pen_feed.h"
#include "reset_all.h"

struct NoisePagesTest : testing::Test {
    TestPenFeed pen{TestPenFeed::later};
    std::vector<uint8_t> page0, page1;
    void SetUp() override {
        reset_all_state();
        fill_pages_with_noise();
        page0 = copy_page(0);
        page1 = copy_page(1);
    }
    void expect_picture_untouched() {
        EXPECT_TRUE(copy_page(0) == page0);
        EXPECT_TRUE(copy_page(1) == page1);
    }
};
