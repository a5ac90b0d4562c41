#include <gtest/gtest.h>
TEST(Dummy2, Nothing) {}
