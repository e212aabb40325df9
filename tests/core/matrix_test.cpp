/*
 * Checks the matrix type through its public calls: reading from streams, paths and a pipe,
 * writing, reading a slice of columns, and the arithmetic. Tests of valid input compare cells or
 * the written text. Tests of bad input pass a read to expect_error with the exact message, and
 * several first fill the matrix so that a half-done read would show. Messages count rows and
 * columns from 1, while the accessors count from 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>

#include <sys/stat.h>

#include "cli/run_program.hpp"
#include "core/test_util.hpp"
#include "tarn/matrix.hpp"

using tarn::char_matrix;
using tarn::matrix;

namespace
{
    // Goes through the stream reader, so text the reader refuses throws out of here and fails the
    // calling test.
    matrix parse(const std::string& text)
    {
        std::istringstream in(text);
        matrix m;
        m.read(in);
        return m;
    }

    // Fills cells row by row through the flat index. The list must not hold more than h * w
    // values, because the loop has no bound of its own.
    matrix make(std::size_t h, std::size_t w, std::initializer_list<double> cells)
    {
        matrix m(h, w);
        std::size_t n = 0;
        for (double v : cells)
            m[n++] = v;
        return m;
    }
}

TEST(matrix, reads_sizes_and_cells_from_white_space_separated_tokens)
{
    // Newline, tab and blank all separate tokens, even inside the size. The fourth value, +4, has
    // flat index 1 * 3 + 0 and so lands at (1, 0).
    const matrix m = parse(" 2\n3\t1 2.5 -3e-2\n+4 5 6 ");
    ASSERT_EQ(m.get_height(), 2u);
    ASSERT_EQ(m.get_width(), 3u);
    EXPECT_EQ(m(0, 1), 2.5);
    EXPECT_EQ(m(0, 2), -0.03);
    EXPECT_EQ(m(1, 0), 4.0);
    EXPECT_EQ(m.get_length(), 6u);
    EXPECT_EQ(m.get_size_str(), "[2x3]");
    // Zero by zero is a valid empty matrix; a size with just one zero is refused, as the next test
    // shows.
    EXPECT_TRUE(parse("0 0").is_empty());
}

TEST(matrix, read_errors_and_the_matrix_left_unchanged)
{
    struct case_t
    {
        const char* text;
        const char* message;
    };
    // A number ends at the first character that cannot continue it: in "1 2 0.5x 1" the first cell
    // takes 0.5, and the x then fails cell [1,2]. The words nan and inf are refused, and so is
    // 1e999, which no double can hold.
    const case_t cases[] = {
        {"", "failed to parse matrix size"},
        {"2", "failed to parse matrix size"},
        {"x 2", "failed to parse matrix size"},
        {"0 3", "invalid matrix size [0x3]"},
        {"3 0", "invalid matrix size [3x0]"},
        {"2 2 1 2 3", "failed to parse matrix value at cell [2,2]"},
        {"2 2 1 x 3 4", "failed to parse matrix value at cell [1,2]"},
        {"1 2 0.5x 1", "failed to parse matrix value at cell [1,2]"},
        {"1 2 nan 1", "failed to parse matrix value at cell [1,1]"},
        {"1 2 1 inf", "failed to parse matrix value at cell [1,2]"},
        {"1 1 1e999", "failed to parse matrix value at cell [1,1]"},
    };
    for (const case_t& c : cases)
    {
        // Starts with a known cell because some texts fail late: "2 2 1 2 3" yields three good
        // cells before the fourth is missing, and none of them may reach m.
        matrix m = make(1, 1, {9.0});
        std::istringstream in(c.text);
        expect_error([&] { m.read(in); }, c.message);
        ASSERT_EQ(m.get_length(), 1u) << c.text;
        EXPECT_EQ(m[0], 9.0);
    }
}

TEST(matrix, a_size_beyond_memory_fails_with_a_standard_error)
{
    // With a 64-bit size_t the first product is 2^64 and wraps to 0, and the second wraps to 2^64
    // - 3. The third, 10^19, fits as a count but not as a number of bytes. Only the exception's
    // base class is required here.
    for (const char* text : {"4294967296 4294967296", "18446744073709551615 3", "100000000000 100000000"})
    {
        matrix m;
        std::istringstream in(text);
        EXPECT_THROW(m.read(in), std::exception) << text;
    }
}

// A size line is only a claim: a text that holds fewer cells fails at its
// first missing cell, however many cells it declares, and never asks for the
// memory the claim would take (found by fuzzing: "3 38820809430 ..." ended
// the process with an allocation failure instead of this message).
TEST(matrix, a_size_the_text_cannot_back_fails_at_its_first_missing_cell)
{
    struct case_t
    {
        std::string text;
        const char* message;
        const char* char_message;
    };
    // The two messages differ where a token has several characters. In the first text the double
    // reader finds two numbers and misses the third cell, while the char reader takes 19 + 5 = 24
    // single characters and misses the 25th.
    const case_t cases[] = {
        {"3 38820809430\t0.05484278543170544\t0.788", "failed to parse matrix value at cell [1,3]",
         "failed to parse matrix value at cell [1,25]"},
        {"2 1111111111111 0 1", "failed to parse matrix value at cell [1,3]",
         "failed to parse matrix value at cell [1,3]"},
        {"100000000000 100000000", "failed to parse matrix value at cell [1,1]",
         "failed to parse matrix value at cell [1,1]"},
        {"1000000000 1000000000\n", "failed to parse matrix value at cell [1,1]",
         "failed to parse matrix value at cell [1,1]"},
        {"4611686018427387903 2 1", "failed to parse matrix value at cell [1,2]",
         "failed to parse matrix value at cell [1,2]"},
    };
    for (const case_t& c : cases)
    {
        SCOPED_TRACE(c.text);
        matrix m = make(1, 1, {9.0});
        std::istringstream in(c.text);
        expect_error([&] { m.read(in); }, c.message);
        EXPECT_EQ(m.get_length(), 1u);

        char_matrix codes;
        std::istringstream char_in(c.text);
        expect_error([&] { codes.read(char_in); }, c.char_message);
    }

    // The same through a file, and through a pipe, whose length is unknown.
    tarn::test::temp_dir dir;
    // Declares 6 * 10^10 cells, 480 GB as doubles, but holds two.
    const std::string path = dir.write("claim.matrix", "200000 300000\n0.5 0.5\n");
    matrix m;
    expect_error([&] { m.read(path.c_str()); },
                 "failed to read matrix '" + path + "': failed to parse matrix value at cell [1,3]");
    const std::string fifo = dir.file("claim.fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    // Opening a FIFO blocks until the other end is opened too, so the writer needs its own thread,
    // started before the read. It must be joined before its destructor runs, or the program
    // terminates.
    std::thread writer([&fifo] { std::ofstream(fifo) << "3 4\n1 2 3 4 5 6 7 8 9 10 11 12\n"; });
    m.read(fifo.c_str());
    writer.join();
    ASSERT_EQ(m.get_size_str(), "[3x4]");
    EXPECT_EQ(m(2, 3), 12.0);
}

TEST(matrix, stops_after_the_last_cell)
{
    std::istringstream in("1 2 0.5 0.25 and more text 3 4\n");
    matrix m;
    m.read(in);
    EXPECT_EQ(m.get_width(), 2u);
    EXPECT_EQ(m[1], 0.25);
    std::string rest;
    in >> rest;
    // The next extraction sees the word right after the last cell, so a caller can go on reading
    // the same stream.
    EXPECT_EQ(rest, "and");
    // The x after the last number is left unread; the same x before a further cell would be an
    // error.
    EXPECT_EQ(parse("1 2 0.5 0.5x")[1], 0.5);
}

TEST(matrix, char_cells_are_single_characters_with_optional_separators)
{
    // White space between char cells is skipped, so 0112 and 0 1 1 2 give the same four cells.
    // Writing puts the tabs back.
    std::istringstream joined("2 2\n0112");
    std::istringstream spaced("2 2 0 1\n1 2");
    char_matrix a, b;
    a.read(joined);
    b.read(spaced);
    EXPECT_EQ(a.str(), b.str());
    EXPECT_EQ(a.str(), "2 2\n0\t1\n1\t2\n");
    std::istringstream short_text("2 2 012");
    expect_error([&] { a.read(short_text); }, "failed to parse matrix value at cell [2,2]");
}

TEST(matrix, writes_with_the_stream_format_and_tabs)
{
    const matrix m = make(2, 3, {0.125, 1, -2, 3, 4, 5});
    std::ostringstream out;
    out.setf(std::ios::scientific, std::ios::floatfield);
    // Sixteen decimals in scientific form are 17 significant digits, enough for any double to
    // survive being written and read back.
    out.precision(16);
    m.write(out);
    EXPECT_EQ(out.str(),
              "2 3\n"
              "1.2500000000000000e-01\t1.0000000000000000e+00\t-2.0000000000000000e+00\n"
              "3.0000000000000000e+00\t4.0000000000000000e+00\t5.0000000000000000e+00\n");
    EXPECT_EQ(matrix().str(), "0 0\n");
    // Rows without columns add no lines after the size. The reader refuses this size, so such text
    // cannot be read back.
    EXPECT_EQ(matrix(3, 0).str(), "3 0\n");
    // The written text reads back to the same values.
    std::istringstream back(out.str());
    matrix r;
    r.read(back);
    EXPECT_EQ(r.str(), m.str());
}

TEST(matrix, reads_from_a_path_and_wraps_failures)
{
    tarn::test::temp_dir dir;
    const std::string good = dir.write("good.matrix", "1 2\n0.5 0.25\ntrailing");
    const std::string bad = dir.write("bad.matrix", "2 2\n1 2 3\n");
    matrix m;
    m.read(good.c_str());
    EXPECT_EQ(m[1], 0.25);
    expect_error([&] { m.read(bad.c_str()); },
                 "failed to read matrix '" + bad + "': failed to parse matrix value at cell [2,2]");
    const std::string missing = dir.file("missing.matrix");
    expect_error([&] { m.read(missing.c_str()); }, "failed to open matrix '" + missing + "'");
    // Opening a directory succeeds here but yields no data, so the error concerns the size and not
    // the opening.
    expect_error([&] { m.read(dir.path().c_str()); },
                 "failed to read matrix '" + dir.path() + "': failed to parse matrix size");
}

// A process of an MPI run keeps only some columns of an F file: they must be
// those columns of the whole read, and every text the whole read refuses is
// refused with its message.
TEST(matrix, a_slice_of_columns_is_those_columns_of_the_whole)
{
    tarn::test::temp_dir dir;
    const std::string path = dir.write("f.matrix", "2 5\n0.1 0.2 0.3 0.4 0.5\n0.6 0.7 0.8 0.9 1.0\n");
    matrix whole;
    whole.read(path.c_str());
    // Each pair is a half-open range of columns. {3, 3} and {5, 5} are empty and must give a
    // matrix of two rows and no columns.
    const std::pair<std::size_t, std::size_t> slices[] = {{0, 5}, {0, 2}, {2, 5}, {4, 5}, {3, 3}, {5, 5}};
    for (const auto& slice : slices)
    {
        SCOPED_TRACE(std::to_string(slice.first) + ".." + std::to_string(slice.second));
        matrix part;
        std::size_t height = 0;
        std::size_t width = 0;
        // The callback picks the range once the size is known; height and width report the whole
        // matrix, not the slice.
        part.read_columns(path.c_str(), [&](std::size_t, std::size_t) { return slice; }, height, width);
        EXPECT_EQ(height, 2u);
        EXPECT_EQ(width, 5u);
        ASSERT_EQ(part.get_height(), 2u);
        ASSERT_EQ(part.get_width(), slice.second - slice.first);
        // Column c of the whole sits at c - first in the slice: for {2, 5}, part(0, 0) is whole(0,
        // 2), which is 0.3.
        for (std::size_t r = 0; r < 2; ++r)
            for (std::size_t c = slice.first; c < slice.second; ++c)
                EXPECT_EQ(part(r, c - slice.first), whole(r, c)) << r << "," << c;
    }
    const std::string bad_texts[] = {"2 2\n1 2 3\n", "2 2\n1 x 3 4\n", "2\n", "0 3\n"};
    for (const std::string& text : bad_texts)
    {
        const std::string bad = dir.write("bad.matrix", text);
        std::string expected;
        try
        {
            whole.read(bad.c_str());
        }
        catch (const std::exception& e)
        {
            expected = e.what();
        }
        // Guards the comparison below: if the whole read accepted the text, there would be no
        // message to match.
        ASSERT_FALSE(expected.empty()) << text;
        std::size_t height = 0;
        std::size_t width = 0;
        expect_error([&] {
            matrix part;
            part.read_columns(bad.c_str(), [](std::size_t, std::size_t w) { return std::make_pair(w / 2, w); },
                              height, width);
        }, expected);
    }
    const std::string missing = dir.file("missing.matrix");
    expect_error([&] {
        matrix part;
        std::size_t height = 0;
        std::size_t width = 0;
        part.read_columns(missing.c_str(), [](std::size_t, std::size_t w) { return std::make_pair(std::size_t(0), w); }, height,
                          width);
    }, "failed to open matrix '" + missing + "'");
}

TEST(matrix, products_go_through_blas)
{
    // The first cell is 1 * 7 + 2 * 9 + 3 * 11 = 58.
    const matrix a = make(2, 3, {1, 2, 3, 4, 5, 6});
    const matrix b = make(3, 2, {7, 8, 9, 10, 11, 12});
    const matrix c = matrix::multiply(a, b);
    ASSERT_EQ(c.get_height(), 2u);
    ASSERT_EQ(c.get_width(), 2u);
    EXPECT_EQ(c(0, 0), 58.0);
    EXPECT_EQ(c(0, 1), 64.0);
    EXPECT_EQ(c(1, 0), 139.0);
    EXPECT_EQ(c(1, 1), 154.0);
    // Starts with the wrong shape on purpose: multiply must resize its output to 3 x 3.
    matrix out(7, 7);
    matrix::multiply(b, a, out);
    ASSERT_EQ(out.get_height(), 3u);
    EXPECT_EQ(out(2, 2), 11.0 * 3 + 12.0 * 6);
    // An inner dimension of zero still gives a 2 x 3 result, and each cell is an empty sum, so it
    // must be 0.
    const matrix empty_inner = matrix::multiply(matrix(2, 0), matrix(0, 3));
    EXPECT_EQ(empty_inner.get_length(), 6u);
    EXPECT_EQ(empty_inner[5], 0.0);
}

TEST(matrix, transpose_into_another_matrix_and_in_place)
{
    matrix m = make(2, 3, {1, 2, 3, 4, 5, 6});
    matrix t;
    m.create_transpose(t);
    EXPECT_EQ(t.str(), "3 2\n1\t4\n2\t5\n3\t6\n");
    // Source and destination are the same object, so cells must not be overwritten before they
    // have been read.
    m.create_transpose(m);
    EXPECT_EQ(m.str(), t.str());
    matrix row = make(1, 3, {1, 2, 3});
    row.create_transpose(row);
    EXPECT_EQ(row.str(), "3 1\n1\n2\n3\n");
}

TEST(matrix, cellwise_operations)
{
    // NaN compares false with both bounds, yet it must come out as the lower one, like -1 and
    // 1e-9.
    matrix m = make(1, 5, {-1, 0.5, 2, std::numeric_limits<double>::quiet_NaN(), 1e-9});
    m.clamp(1e-6, 1 - 1e-6);
    EXPECT_EQ(m[0], 1e-6);
    EXPECT_EQ(m[1], 0.5);
    EXPECT_EQ(m[2], 1 - 1e-6);
    EXPECT_EQ(m[3], 1e-6);
    EXPECT_EQ(m[4], 1e-6);

    matrix a = make(1, 2, {1, 2});
    const matrix b = make(1, 2, {0.5, 4});
    // The steps build on each other: {1, 2} becomes {1.5, 6}, then {1, 2} again, then {0, 1}.
    a += b;
    EXPECT_EQ(a[1], 6.0);
    a -= b;
    EXPECT_EQ(a[0], 1.0);
    a -= 1.0;
    EXPECT_EQ(a[1], 1.0);
    a.fill(3);
    EXPECT_EQ(a[0], 3.0);
    matrix c = make(2, 2, {1, 2, 3, 4});
    // Swapping exchanges the shapes along with the cells: a was 1 x 2 and c was 2 x 2.
    swap(a, c);
    EXPECT_EQ(a.get_height(), 2u);
    EXPECT_EQ(c.get_height(), 1u);
}
