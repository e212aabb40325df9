// The Q and F files of lemfit, actfit and mvgfit: the matrix format, or the
// field's layout (`tarn admix`'s .Q and .P) when the name says so and no size
// line does otherwise. Every file read as the matrix format must give what
// basic_matrix::read gives, errors byte for byte.

#include <gtest/gtest.h>

#include <cmath>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/run_program.hpp"
#include "tarn/matrix.hpp"
#include "tarn/matrix_file.hpp"
#include "tarn/verification.hpp"

namespace
{
    using tarn::matrix;
    using tarn::matrix_file;
    using tarn::test::temp_dir;

    /// What a read gave: the matrix's shape and cells, or the error's text.
    struct outcome
    {
        std::size_t height = 0;
        std::size_t width = 0;
        std::vector<double> cells;
        std::string error;
    };

    template <typename TRead>
    outcome capture(TRead&& read)
    {
        outcome o;
        try
        {
            matrix m;
            read(m);
            o.height = m.get_height();
            o.width = m.get_width();
            o.cells.assign(m.get_data(), m.get_data() + m.get_length());
        }
        catch (const std::exception& e)
        {
            o.error = e.what();
        }
        return o;
    }

    outcome read_file(const std::string& path)
    {
        return capture([&](matrix& m) { matrix_file::read(path, m); });
    }

    outcome read_designed(const std::string& path)
    {
        return capture([&](matrix& m) { m.read(path.c_str()); });
    }
}

TEST(matrix_file, layout_files_read_in_the_matrix_formats_orientation)
{
    struct layout_case
    {
        const char* name;
        const char* text;
        std::size_t height;
        std::size_t width;
        std::vector<double> cells;
    };
    const std::vector<layout_case> cases = {
        // Q as written: individuals by components.
        {"x.2.Q", "0.250000 0.750000\n0.500000 0.500000\n1.000000 0.000000\n", 3, 2,
         {0.25, 0.75, 0.5, 0.5, 1, 0}},
        // P is F transposed: three markers of two components become 2 x 3.
        {"x.2.P", "0.1 0.2\n0.3 0.4\n0.5 0.6\n", 2, 3, {0.1, 0.3, 0.5, 0.2, 0.4, 0.6}},
        // One component: a .P of one value per line is F's single row.
        {"x.1.P", "0.1\n0.2\n0.3\n", 1, 3, {0.1, 0.2, 0.3}},
        // Blank lines, tabs, carriage returns and leading blanks are white space.
        {"a/b.c.P", "\n  0.1\t0.2\r\n\n0.3 0.4 \r\n", 2, 2, {0.1, 0.3, 0.2, 0.4}},
        // Exponents and integers in a row with more than two values.
        {"x.Q", "1 0 0\n2.5e-1 0.5 0.25\n", 2, 3, {1, 0, 0, 0.25, 0.5, 0.25}},
        // A first line of two numbers that are not both whole.
        {"x.P", "1 0.5\n0 1\n", 2, 2, {1, 0, 0.5, 1}},
    };
    for (const layout_case& c : cases)
    {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        std::filesystem::create_directories(dir.file("a"));
        const outcome o = read_file(dir.write(c.name, c.text));
        EXPECT_EQ(o.error, "");
        EXPECT_EQ(o.height, c.height);
        EXPECT_EQ(o.width, c.width);
        EXPECT_EQ(o.cells, c.cells);
    }
}

TEST(matrix_file, every_other_file_reads_exactly_as_the_matrix_format)
{
    struct designed_case
    {
        const char* name;
        const char* text;
        const char* error; // the matrix format's message after the path's "': ", or "" for none
    };
    const std::vector<designed_case> cases = {
        {"x.Q", "2 2\n0.25 0.75\n0.5 0.5\n", ""},
        // A size line wins over the name: a .P with one is not transposed.
        {"x.P", "2 3\n0.1 0.2 0.3\n0.4 0.5 0.6\n", ""},
        {"x.P", "\n\n  2 1\n0.1\n0.2\n", ""},
        // Whatever follows the cells stays unread, as the format has it.
        {"x.Q", "1 2\n0.5 0.5\ntrailing words\n", ""},
        // Names that are not .Q or .P, whatever they hold.
        {"x.txt", "0.25 0.75\n0.5 0.5\n", "failed to parse matrix size"},
        {"x.q", "0.25 0.75\n", "failed to parse matrix size"},
        {"x.p", "0.25 0.75\n", "failed to parse matrix size"},
        {"x.QP", "0.25 0.75\n", "failed to parse matrix size"},
        {"Q", "0.25 0.75\n", "failed to parse matrix size"},
        {"x.Q.txt", "0.25 0.75\n", "failed to parse matrix size"},
        // Empty, or blank only: no row, so the format reports it.
        {"x.Q", "", "failed to parse matrix size"},
        {"x.P", "\n \t\n\n", "failed to parse matrix size"},
        // Size lines the format refuses keep its messages.
        {"x.Q", "2 0\n", "invalid matrix size [2x0]"},
        {"x.P", "2 3\n0.1 0.2\n", "failed to parse matrix value at cell [1,3]"},
        {"x.Q", "2 2\n0.5 0.5\n0.5\n", "failed to parse matrix value at cell [2,2]"},
        // The one ambiguity: a two-component row of bare 0 and 1 first.
        {"x.Q", "1 0\n0 1\n", "invalid matrix size [1x0]"},
    };
    for (const designed_case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + ": " + c.text);
        temp_dir dir;
        const std::string path = dir.write(c.name, c.text);
        const outcome o = read_file(path);
        const outcome designed = read_designed(path);
        EXPECT_EQ(o.error, designed.error);
        EXPECT_EQ(o.height, designed.height);
        EXPECT_EQ(o.width, designed.width);
        EXPECT_EQ(o.cells, designed.cells);
        EXPECT_EQ(o.error, *c.error ? "failed to read matrix '" + path + "': " + c.error : "");
    }
    const std::string missing = temp_dir().file("gone.Q");
    EXPECT_EQ(read_file(missing).error, "failed to open matrix '" + missing + "'");
    EXPECT_EQ(read_file(missing).error, read_designed(missing).error);
}

TEST(matrix_file, a_bad_layout_file_is_refused_with_its_line)
{
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"0.1 0.2 0.3\n0.4 0.5\n", "line 2 has 2 values, expected 3"},
        {"0.1 0.2\n\n0.3 0.4 0.5\n", "line 3 has 3 values, expected 2"},
        {"0.1 0.2 0.3\n0.4 x 0.5\n", "invalid value 'x' on line 2"},
        {"0.1 0.2 0.3\n0.4 1.5 0.5\n", "invalid value '1.5' on line 2"},
        {"0.1 -0.2 0.3\n", "invalid value '-0.2' on line 1"},
        {"0.1 0.2 nan\n", "invalid value 'nan' on line 1"},
        {"0.1 0.2 0.3x\n", "invalid value '0.3x' on line 1"},
    };
    for (const char* name : {"x.Q", "x.P"})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(name) + ": " + c.first);
            temp_dir dir;
            const std::string path = dir.write(name, c.first);
            EXPECT_EQ(read_file(path).error, "failed to read matrix '" + path + "': " + c.second);
        }
}

TEST(matrix_file, a_q_row_off_by_the_six_decimals_rounding_is_scaled_back)
{
    typedef tarn::verification verification;
    temp_dir dir;
    // Six thirds of 1 at six decimals sum to 1.000002, off by more than the
    // Q check allows though every value is as close as six decimals get.
    const std::string sixth = "0.166667 0.166667 0.166667 0.166667 0.166667 0.166667\n";
    const std::string path = dir.write("x.6.Q", sixth + "0.100000 0.200000 0.300000 0.400000 0.000000 0.000000\n");
    matrix written;
    written.read(dir.write("x.txt", "2 6\n" + sixth + "0.1 0.2 0.3 0.4 0 0\n").c_str());
    EXPECT_THROW(verification::validate_q(written), tarn::error);

    matrix q;
    matrix_file::read(path, q);
    EXPECT_TRUE(verification::validate_q(q));
    for (std::size_t c = 0; c < 6; ++c)
        EXPECT_NEAR(q(0, c), 1.0 / 6, 1e-6);
    // A row the check accepts is read as written, to the bit.
    for (std::size_t c = 0; c < 6; ++c)
        EXPECT_EQ(q(1, c), written(1, c));

    // Further off than rounding explains: left for the check to refuse.
    matrix far;
    matrix_file::read(dir.write("far.Q", "0.5 0.4 0.09999\n"), far);
    EXPECT_EQ(far(0, 2), 0.09999);
    EXPECT_THROW(verification::validate_q(far), tarn::error);

    // A .P is F: its values are never rescaled.
    matrix f;
    matrix_file::read(dir.write("x.P", sixth), f);
    for (std::size_t r = 0; r < 6; ++r)
        EXPECT_EQ(f(r, 0), 0.166667);
}
