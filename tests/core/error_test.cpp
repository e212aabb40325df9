/*
 * Checks that error collects streamed values into the text returned by what(), and that
 * version::write produces its fixed layout. An error is filled like a stream and then thrown or
 * copied with its text.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tarn/error.hpp"
#include "tarn/version.hpp"

using tarn::error;

TEST(error, streams_values_with_default_formatting)
{
    struct case_t
    {
        double value;
        const char* text;
    };
    // Default stream formatting keeps six significant digits, so 123456789 becomes 1.23457e+08 and
    // 1e6 becomes 1e+06.
    const case_t cases[] = {
        {1e-6, "1e-06"}, {0.1, "0.1"}, {2.0, "2"}, {0.5, "0.5"}, {1e6, "1e+06"},
        {1.1, "1.1"}, {-0.5, "-0.5"}, {123456789.0, "1.23457e+08"}, {0.0001, "0.0001"},
    };
    for (const case_t& c : cases)
    {
        error e;
        e << c.value;
        EXPECT_STREQ(e.what(), c.text);
    }
}

TEST(error, composes_strings_sizes_and_characters_in_order)
{
    const std::string path = "a b.txt";
    const char* null_text = nullptr;
    // The null pointer adds no text and does not stop the chain: the exclamation mark directly
    // follows the x.
    error e = error() << "failed '" << path << "' at [" << std::size_t{3} << "," << std::size_t{12} << "] "
                      << 'x' << null_text << "!";
    EXPECT_STREQ(e.what(), "failed 'a b.txt' at [3,12] x!");
    const error copy(e);
    EXPECT_STREQ(copy.what(), e.what());
    EXPECT_STREQ(error().what(), "");
    EXPECT_STREQ(error("plain").what(), "plain");
}

TEST(error, is_caught_as_a_standard_exception)
{
    try
    {
        throw error() << "value " << 0.25;
    }
    catch (const std::exception& e)
    {
        EXPECT_STREQ(e.what(), "value 0.25");
        return;
    }
    FAIL() << "not caught";
}

TEST(version, writes_three_lines_led_by_the_program_and_version)
{
    std::ostringstream out;
    tarn::version::write("lemfit", out);
    const std::string text = out.str();
    EXPECT_EQ(text.substr(0, text.find('\n')), "kavet/lemfit 0.1.7666.41124");
    int lines = 0;
    // The comparison adds 1 for each newline; with the check on the last character, this means
    // three complete lines.
    for (char c : text)
        lines += c == '\n';
    EXPECT_EQ(lines, 3);
    EXPECT_EQ(text.back(), '\n');
}
