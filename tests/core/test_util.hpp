#ifndef TARN_TESTS_CORE_TEST_UTIL_HPP
#define TARN_TESTS_CORE_TEST_UTIL_HPP

#include <gtest/gtest.h>

#include <functional>
#include <string>

/// Expects fn to throw a std::exception whose message is exactly text.
inline void expect_error(const std::function<void()>& fn, const std::string& text)
{
    try
    {
        fn();
    }
    catch (const std::exception& e)
    {
        EXPECT_EQ(std::string(e.what()), text);
        return;
    }
    ADD_FAILURE() << "no exception; expected: " << text;
}

#endif
