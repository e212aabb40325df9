// The fast matrix reader against formatted extraction, on hand-made inputs
// that probe every rule of number and character extraction, on many random
// inputs built from troublesome pieces, and through a file larger than the
// stream's buffer so that tokens straddle its refills.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cli/run_program.hpp"
#include "core/matrix_reader_check.hpp"

using tarn::test::compare_matrix_readers;

TEST(matrix_reader_differential, hand_made_inputs)
{
    const char* const inputs[] = {
        // sizes
        "", " ", "2", "2 ", "0 0", "0 0 junk", "0 3", "3 0", "-1 2", "1 -1", "+1 +1 5", "a 1", "1 a",
        "18446744073709551616 1 5", "1 1", "1 1 ", "\n\t\v\f\r1\r\n1\f7",
        // signs, points and exponents
        "1 1 +5", "1 1 -5", "1 1 +-5", "1 1 -+5", "1 1 --5", "1 1 +", "1 1 -", "1 1 .", "1 1 -.", "1 1 .5",
        "1 1 5.", "1 1 -.5e1", "1 1 1e", "1 1 1e+", "1 1 1e-", "1 1 1E5", "1 1 1e5", "1 1 1e+5", "1 1 1e-5",
        "1 1 1e5e5", "1 1 1e5.5", "1 1 1.5.5", "1 1 e5", "1 1 .e5", "1 1 1.e5", "1 1 0e0", "1 1 -0",
        "1 1 -0.0e-0", "1 2 1e 5", "1 2 1e+ 5", "1 2 1.5.5", "1 2 1e5e5", "1 2 1e5.5",
        // leading zeros, long digit strings
        "1 1 0000", "1 1 000.000", "1 1 0001.2500", "1 2 00 00",
        "1 1 3.14159265358979323846264338327950288419716939937510582097494459",
        "1 1 0.000000000000000000000000000000000000000000000000000000000000000000000001",
        "1 1 123456789012345678901234567890123456789012345678901234567890",
        // range
        "1 1 1e308", "1 1 1.7976931348623157e308", "1 1 1.7976931348623159e308", "1 1 1e309", "1 1 -1e309",
        "1 1 1e-307", "1 1 2.2250738585072011e-308", "1 1 4.9406564584124654e-324", "1 1 2.4703282292062328e-324",
        "1 1 2.4703282292062327e-324", "1 1 1e-400", "1 1 -1e-400", "1 1 1e99999999999999999999",
        "1 1 1e-99999999999999999999", "1 1 0e99999999999999999999",
        // words and other notations
        "1 1 inf", "1 1 -inf", "1 1 nan", "1 1 NaN", "1 1 infinity", "1 1 0x10", "1 1 0x1p3", "1 2 0x1p3 4",
        "1 1 1,5", "1 2 1,5", "1 1 1d5", "1 1 1f", "1 2 0.5x 1", "1 2 1 0.5x", "2 2 1 2 3",
        // what follows the last cell
        "1 2 0.25 0.5 trailing", "1 1 5 1 1 6 1 1 7 8", "1 1 5\n\n1 1 6\n\n1 1 7\n", "1 1 5 2 1 6", "1 1 5 1 1 x",
        "2 2 1 2 3 4 2 2 5 6 7 8 2 2 9 10 11 12 13",
        // character cells
        "2 2 0120", "2 2 0 1\t2\n0", "2 2 012", "1 3 \xff\x80\x7f", "1 2 \x01\x02", "1 1 \x00", "2 3 a\tb c\nd e f",
        "1 4 1e5.", "1 1 -", "1 2 --",
    };
    for (const char* text : inputs)
    {
        const std::string bytes(text);
        EXPECT_EQ("", compare_matrix_readers(bytes)) << "input: '" << bytes << "'";
    }
    // A NUL inside the text (a C string would stop before it).
    const std::string with_nul("1 3 1\0002 3", 10);
    EXPECT_EQ("", compare_matrix_readers(with_nul));
}

namespace
{
    /// Random text from pieces that mean something to one reader or the other.
    std::string random_input(std::mt19937& rng)
    {
        static const std::vector<std::string> pieces = {
            "0", "1", "2", "3", "9", "00", "12", "5", "-", "+", ".", "e", "E", "e+", "e-", "x", "0x", "p",
            "inf", "nan", "1e", "1e+", "1e400", "-1e400", "1e-400", "4.9e-324", "1.7976931348623157e308", " ",
            " ", " ", "\t", "\n", "\v", "\f", "\r", "\xff", "\x80", "a", ",", "1.5", ".5", "5.", "-0", "+-1", ";",
            "123456789012345678901234567890",
        };
        std::uniform_int_distribution<int> dim(0, 4);
        std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
        std::uniform_int_distribution<int> count(0, 40);
        std::uniform_int_distribution<int> coin(0, 9);
        std::string text;
        const int blocks = 1 + coin(rng) % 3;
        for (int b = 0; b < blocks; ++b)
        {
            // Mostly a well-formed size line, sometimes a broken one.
            if (coin(rng) == 0)
                text += pieces[pick(rng)];
            else
                text += std::to_string(dim(rng)) + " " + std::to_string(dim(rng));
            text += coin(rng) < 5 ? "\n" : " ";
            const int n = count(rng);
            for (int i = 0; i < n; ++i)
            {
                text += pieces[pick(rng)];
                if (coin(rng) < 6)
                    text += coin(rng) < 8 ? " " : "\t";
            }
        }
        return text;
    }
}

TEST(matrix_reader_differential, random_inputs)
{
    std::mt19937 rng(2026);
    for (int n = 0; n < 30000; ++n)
    {
        const std::string bytes = random_input(rng);
        const std::string diff = compare_matrix_readers(bytes);
        ASSERT_EQ("", diff) << "input: '" << bytes << "'";
    }
}

TEST(matrix_reader_differential, files_larger_than_the_stream_buffer)
{
    // Tokens of every length around the buffer's edges: the scan must carry
    // a token across a refill exactly as the extraction does.
    tarn::test::temp_dir dir;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> digits(1, 40);
    std::uniform_int_distribution<int> digit(0, 9);
    std::string numbers;
    std::string codes;
    const std::size_t cells = 60000;
    numbers += "1 " + std::to_string(cells) + "\n";
    codes += "1 " + std::to_string(cells) + "\n";
    for (std::size_t c = 0; c < cells; ++c)
    {
        std::string token = c % 3 == 0 ? "-" : "";
        const int n = digits(rng);
        for (int d = 0; d < n; ++d)
            token += static_cast<char>('0' + digit(rng));
        if (c % 5 == 0)
            token += ".5e-" + std::to_string(digit(rng));
        numbers += token + (c % 7 == 0 ? "\n" : "\t");
        codes += static_cast<char>('0' + digit(rng) % 4);
        codes += c % 11 == 0 ? "" : "\t";
    }
    numbers += "tail";
    const std::string number_path = dir.write("big.txt", numbers);
    const std::string code_path = dir.write("big.dgm", codes);
    {
        std::ifstream fast(number_path);
        std::ifstream reference(number_path);
        EXPECT_EQ("", tarn::test::basic_matrix_reader_check<double>::compare_streams(fast, reference));
    }
    {
        std::ifstream fast(code_path);
        std::ifstream reference(code_path);
        EXPECT_EQ("", tarn::test::basic_matrix_reader_check<char>::compare_streams(fast, reference));
    }
    // And the path reader reads the same cells.
    tarn::matrix by_path;
    by_path.read(number_path.c_str());
    std::ifstream in(number_path);
    tarn::matrix by_extraction;
    tarn::test::basic_matrix_reader_check<double>::read_by_extraction(by_extraction, in);
    ASSERT_EQ(by_extraction.get_length(), by_path.get_length());
    for (std::size_t n = 0; n < by_path.get_length(); ++n)
        ASSERT_EQ(by_extraction[n], by_path[n]) << n;
}
