#include "fmx/System.h"

#include <gtest/gtest.h>

TEST(StringTest, RoundTripsUtf8)
{
    const char* text = "開く（フアイル）😀";
    EXPECT_EQ(String(text).ToUtf8(), text);
    EXPECT_EQ(String(text).Length(), 9);   // the emoji is a surrogate pair
}
