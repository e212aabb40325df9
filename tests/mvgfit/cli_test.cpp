// mvgfit from the outside in its free mode: option and settings messages and
// their order, the iteration table, the results on standard output and in a
// file, the limits, and the cases this program refuses on purpose.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include "cli/output_text.hpp"
#include "cli/run_program.hpp"
#include "mvgfit_test_util.hpp"

namespace
{
    using namespace tarn::test::mvgfit;
    using tarn::test::run_mvgfit;
    using tarn::test::run_result;
    using tarn::test::expect_failure;
    using tarn::test::is_fixed_6;
    using tarn::test::is_scientific_16;
    using tarn::test::lines_of;
    using tarn::test::parse_table;
    using tarn::test::table_kind;
    using tarn::test::table_row;

    // Runs refused while their arguments are checked print nothing at all, while runs that fail
    // later are expected to print exactly this line. The tests use that difference to tell when a
    // failure was found.
    const char* const header = "iter\tduration\tdelta-lle\tlog-likelihood";

    // Each string is an individual and each position in it a marker, so this is a G of 4 x 6.
    const std::vector<std::string> genotypes = {"012122", "112022", "221132", "001302"};
    // Rows are components and columns are markers. The C matrix has one row fewer than F, so these
    // three components go with a C of 2 x 2.
    const rows_type frequencies = {
        {0.50, 0.40, 0.30, 0.60, 0.20, 0.70},
        {0.62, 0.35, 0.21, 0.71, 0.28, 0.66},
        {0.45, 0.52, 0.26, 0.49, 0.33, 0.80},
    };

    /// A directory with a valid G (4 x 6), F (3 x 6) and C (2 x 2).
    struct inputs
    {
        // The directory must stay the first member: members are initialised in the order of
        // declaration, and the paths below are made by calling it.
        tarn::test::temp_dir dir;
        std::string g = dir.write("g.dgm", dgm_text(genotypes));
        std::string f = dir.write("f.matrix", matrix_text(frequencies));
        std::string c = dir.write("c.matrix", "2 2\n0.05 0.01\n0.01 0.04\n");
    };

    // Formats as a stream does by default, with six significant digits, which is how the log
    // likelihood line is compared: -10326.679 becomes -10326.7. The table carries the same value
    // with more digits.
    std::string default_format(double value)
    {
        std::ostringstream out;
        out << value;
        return out.str();
    }

    /// Reads a C matrix written in scientific notation with 16 digits.
    rows_type read_c(const std::vector<std::string>& lines, std::size_t first)
    {
        // The index points at the line with the size, and the rows follow it. Reading through at()
        // makes output that is too short fail the test with an exception instead of reading past
        // the end.
        std::istringstream size(lines.at(first));
        std::size_t h = 0, w = 0;
        size >> h >> w;
        EXPECT_EQ(h, w);
        rows_type c(h, std::vector<double>(w));
        for (std::size_t r = 0; r < h; ++r)
        {
            std::istringstream row(lines.at(first + 1 + r));
            std::string cell;
            for (std::size_t k = 0; k < w; ++k)
            {
                // Cells are separated by tabs, and the last cell takes the rest of its line.
                // Anything surplus at the end of a row therefore lands in that cell and fails the
                // shape check.
                std::getline(row, cell, k + 1 < w ? '\t' : '\n');
                EXPECT_TRUE(is_scientific_16(cell)) << "cell '" << cell << "'";
                // One digit before the point and sixteen after it make 17 significant digits,
                // enough to get the exact double back. This is what allows callers to compare
                // cells with EXPECT_EQ.
                c[r][k] = std::stod(cell);
            }
        }
        return c;
    }
}

// The shape checks below must accept what they are meant to and nothing else.
TEST(mvgfit_cli, number_shapes)
{
    EXPECT_TRUE(is_fixed_6("0.000312"));
    EXPECT_TRUE(is_fixed_6("12.500000"));
    // Five decimals are one too few; the next two cases lack the leading digit or use an exponent.
    EXPECT_FALSE(is_fixed_6("0.00031"));
    EXPECT_FALSE(is_fixed_6(".000312"));
    EXPECT_FALSE(is_fixed_6("1e-06"));
    EXPECT_TRUE(is_scientific_16("0.0000000000000000e+00"));
    EXPECT_TRUE(is_scientific_16("-1.0326679303265766e+04"));
    // The exponent may have three digits, as the largest double needs.
    EXPECT_TRUE(is_scientific_16("1.7976931348623157e+308"));
    // This has fifteen decimals. The cases after it have an exponent without sign and padding, two
    // digits before the point, and no exponent at all.
    EXPECT_FALSE(is_scientific_16("1.032667930326577e+04"));
    EXPECT_FALSE(is_scientific_16("-1.0326679303265766e4"));
    EXPECT_FALSE(is_scientific_16("10.326679303265766e+04"));
    EXPECT_FALSE(is_scientific_16("-61903.3"));
}

TEST(mvgfit_cli, option_messages_and_their_order)
{
    inputs in;
    struct option_case
    {
        std::vector<std::string> args;
        std::string message;
    };
    // Numbers in these messages are printed from the parsed value, not copied from the command
    // line, so -1e-7 comes back as -1e-07. A nan is already refused as an argument, before the
    // range checks. The later cases give two faults at once to fix which one is reported: epsilon
    // before f-epsilon, time before iterations, iterations before the --tout rule, and that rule
    // before the one on several inputs. Options are read in the program's own order, so the bad
    // value of -e is reported although -mt stands first.
    const std::vector<option_case> cases = {
        {{"-e", "-1"}, "invalid value for --epsilon option: -1"},
        {{"--epsilon", "-1e-7"}, "invalid value for --epsilon option: -1e-07"},
        {{"-fe", "0"}, "invalid value for --f-epsilon option: 0"},
        {{"-fe", "0.1"}, "invalid value for --f-epsilon option: 0.1"},
        {{"--f-epsilon", "-0.5"}, "invalid value for --f-epsilon option: -0.5"},
        {{"-fe", "nan"}, "invalid argument 'nan'"},
        {{"-mt", "-2.5"}, "invalid value for --max-time option: -2.5"},
        {{"-mi", "0"}, "invalid number of iterations for --max-iterations option: 0"},
        {{"--max-iterations", "many"}, "invalid argument 'many'"},
        {{"-to", "t.out"}, "invalid specification of --tout option without --tin option"},
        {{"-ci", "c", "-ti", "t"}, "only one of --ain, --cin, and --tin options may be specified"},
        {{"-ai", "a", "--cin", "c"}, "only one of --ain, --cin, and --tin options may be specified"},
        {{"-ai", "a", "-ti", "t", "-to", "o"}, "only one of --ain, --cin, and --tin options may be specified"},
        {{"-to", "x", "-ci", "c", "-ai", "a"}, "invalid specification of --tout option without --tin option"},
        {{"-ci", "a", "-ci", "b"}, "duplicate option for --cin"},
        {{"-ci", "a", "--cin", "b"}, "duplicate option for --cin"},
        {{"--cout"}, "missing argument for option --cout"},
        {{"-co"}, "missing argument for option --cout"},
        // Validation runs in its own order once everything is read...
        {{"-fe", "0", "-e", "-1"}, "invalid value for --epsilon option: -1"},
        {{"-mi", "0", "-mt", "-1"}, "invalid value for --max-time option: -1"},
        {{"-to", "x", "-mi", "0"}, "invalid number of iterations for --max-iterations option: 0"},
        // ...after every option was read, in reading order.
        {{"-e", "-1", "-mt", "x"}, "invalid argument 'x'"},
        {{"-mt", "x", "-e", "y"}, "invalid argument 'y'"},
        {{"-ti", "a", "-ai", "b", "-ci", "c", "-co"}, "missing argument for option --cout"},
    };
    for (const option_case& c : cases)
    {
        // The two paths are valid, so the option under test is the one thing that can make the run
        // fail.
        std::vector<std::string> args = {in.g, in.f};
        // Options stand before the paths, except a trailing option that must
        // stay last for its "missing argument" test.
        if (c.args.back() == "--cout" || c.args.back() == "-co")
            args.insert(args.end(), c.args.begin(), c.args.end());
        else
            args.insert(args.begin(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.message);
        const run_result r = run_mvgfit(args);
        expect_failure(r, c.message);
        EXPECT_EQ(r.out, "");
    }
}

// Zero is a legal epsilon and a legal time limit, but not a legal number of iterations. For
// --f-epsilon both 0 and 0.1 are refused elsewhere, so the values here lie just inside that open
// range.
TEST(mvgfit_cli, limits_of_zero_and_the_edges_of_f_epsilon_are_accepted)
{
    inputs in;
    // Each case carries a small iteration limit or a time limit of 0, so no run depends on
    // convergence to end.
    const std::vector<std::vector<std::string>> cases = {
        {"-e", "0", "-mi", "2"},
        {"-mt", "0", "-ci", in.c},
        {"-fe", "0.099", "-mi", "1"},
        {"--max-iterations", "1", "--f-epsilon", "1e-9"},
        {"-ci", in.c, "-mi", "1"},
    };
    for (const auto& options : cases)
    {
        std::vector<std::string> args = options;
        args.push_back(in.g);
        args.push_back(in.f);
        SCOPED_TRACE(options[0] + " " + options[1]);
        const run_result r = run_mvgfit(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
    }
}

TEST(mvgfit_cli, settings_messages_and_their_order)
{
    inputs in;
    const std::string missing = in.dir.file("missing.dgm");
    const std::string missing_f = in.dir.file("missing.matrix");
    // The size line is well formed, so the file reads without error and the refusal comes from the
    // check on its dimensions.
    const std::string empty_g = in.dir.write("empty.dgm", "0 0\n");
    // The 1.5 stands in the second row and third column. The message calls it cell [2,3], since
    // cells are counted from 1 in what the user sees.
    const std::string bad_f = in.dir.write("bad.matrix", "3 6\n0.5 0.5 0.5 0.5 0.5 0.5\n"
                                                        "0.5 0.5 1.5 0.5 0.5 0.5\n0.5 0.5 0.5 0.5 0.5 0.5\n");
    // Five markers against the six of G. With a C of 3 x 3 this file has two faults, which shows
    // that C is compared with F before F is compared with G.
    const std::string narrow_f = in.dir.write("narrow.matrix", matrix_text({{0.5, 0.4, 0.3, 0.6, 0.2},
                                                                           {0.6, 0.3, 0.2, 0.7, 0.3},
                                                                           {0.4, 0.5, 0.2, 0.5, 0.3}}));
    const std::string one_row_f = in.dir.write("one_row.matrix", matrix_text({frequencies[0]}));
    // An identity matrix is a valid C in itself, so just its size can be wrong: three components
    // need 2 x 2.
    const std::string c3 = in.dir.write("c3.matrix", "3 3\n1 0 0\n0 1 0\n0 0 1\n");
    const std::string c_asym = in.dir.write("asym.matrix", "2 2\n1 0.5\n0.4 1\n");
    const std::string c_sing = in.dir.write("sing.matrix", "2 2\n1 1\n1 1\n");
    const std::string agi_missing = in.dir.file("missing.agi");
    // Three expressions are the three lower cells of a 2 x 2 C, which belongs to three components.
    // Paired with the four rows of the next file, that gives the message about sizes 3 and 4.
    const std::string agi3 = in.dir.write("three.agi", "a b c\np\n3\na + b\np * a\nc + a\n");
    const std::string four_f = in.dir.write("four.matrix",
                                            matrix_text({frequencies[0], frequencies[1], frequencies[2],
                                                         frequencies[0]}));

    struct settings_case
    {
        std::vector<std::string> args;
        std::string message;
    };
    // A single path to a missing file is reported as a failure to open, not as too few arguments,
    // because G is read before F is asked for. The names g.txt and genotypes are not created by
    // the test, yet the message is about the extension, so that is judged before opening. What
    // remains after the two paths is reported as an option if it starts with a dash, otherwise as
    // an argument.
    const std::vector<settings_case> cases = {
        {{}, "not enough arguments"},
        {{in.g}, "not enough arguments"},
        {{missing}, "failed to open matrix '" + missing + "'"},
        {{"g.txt", in.f}, "unsupported file extension for G matrix 'g.txt'."},
        {{"genotypes", in.f}, "missing file extension for G matrix 'genotypes'."},
        {{empty_g, in.f}, "invalid G matrix size [0x0] does not contain any individuals"},
        {{in.g, missing_f}, "failed to open matrix '" + missing_f + "'"},
        {{in.g, bad_f}, "invalid F matrix cell [2,3] (1.5) is not between 0 and 1"},
        {{in.g, in.f, "extra"}, "unexpected argument 'extra'"},
        {{in.g, in.f, "-x"}, "unexpected option -x"},
        {{in.g, in.f, "-ci", c3}, "inconsistent F matrix size [3x6] and C matrix size [3x3]"},
        {{in.g, in.f, "-ci", c_asym},
         "invalid C matrix cell [1,2] (0.5) is not equal to symmetric cell [2,1] (0.4)"},
        {{in.g, in.f, "-ci", c_sing}, "invalid C matrix is not positive semidefinite"},
        {{in.g, in.f, "-ci", missing_f}, "failed to open matrix '" + missing_f + "'"},
        {{in.g, narrow_f}, "inconsistent G matrix size [4x6] and F matrix size [3x5]"},
        {{in.g, one_row_f}, "invalid F matrix size [1x6] does not contain at least 2 components"},
        // Order: G before F, F before leftovers, leftovers before C, C before widths.
        {{missing, bad_f}, "failed to open matrix '" + missing + "'"},
        {{in.g, bad_f, "extra"}, "invalid F matrix cell [2,3] (1.5) is not between 0 and 1"},
        {{in.g, in.f, "extra", "-ci", c3}, "unexpected argument 'extra'"},
        {{in.g, narrow_f, "-ci", c3}, "inconsistent F matrix size [3x5] and C matrix size [3x3]"},
        // The admixture graph input is read before any positional argument.
        {{"-ai", agi_missing},
         "error reading admixture graph input from file '" + agi_missing + "': unexpected end of file"},
        {{"-ai", agi3, in.g, four_f}, "inconsistent component sizes 3 and 4 in AGI file and F matrix."},
    };
    for (const settings_case& c : cases)
    {
        SCOPED_TRACE(c.message);
        const run_result r = run_mvgfit(c.args);
        expect_failure(r, c.message);
        EXPECT_EQ(r.out, "");
    }
}

// One marker leaves the default C (a sample covariance) undefined; a starting
// C given with --cin needs no second marker.
TEST(mvgfit_cli, a_single_marker_needs_a_starting_c)
{
    tarn::test::temp_dir dir;
    // Three individuals with one marker each. The same G and F serve both runs, so the starting C
    // is what makes the difference.
    const std::string g = dir.write("g.dgm", dgm_text({"0", "1", "2"}));
    const std::string f = dir.write("f.matrix", "3 1\n0.5\n0.6\n0.45\n");
    const run_result refused = run_mvgfit({g, f});
    expect_failure(refused, "invalid F matrix size [3x1] does not contain at least 2 markers for the default C"
                            " matrix; give a starting C with --cin");
    EXPECT_EQ(refused.out, "");

    const std::string c = dir.write("c.matrix", "2 2\n0.05 0.01\n0.01 0.04\n");
    // Besides the starting C, this run gets an iteration limit, which keeps it short; the test
    // asks for a result, not for a converged one.
    const run_result r = run_mvgfit({"-ci", c, "-mi", "20", g, f});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("log likelihood = "), std::string::npos);
}

// An admixture graph whose one expression is a constant leaves the simplex
// nothing to move; the run is refused after the header instead of iterating
// in place for ever.
TEST(mvgfit_cli, a_model_without_parameters_is_refused)
{
    inputs in;
    // One expression fills the single cell of a 1 x 1 C, which is why F is cut down to two
    // components in the next line. The sizes agree, so the run gets past the settings checks and
    // reaches the fit.
    const std::string agi = in.dir.write("constant.agi", "a\np\n2\n0.5\n");
    const std::string f = in.dir.write("f2.matrix", matrix_text({frequencies[0], frequencies[1]}));
    const run_result r = run_mvgfit({"-ai", agi, in.g, f});
    expect_failure(r, "invalid model: there are no parameters to fit");
    EXPECT_EQ(r.out, std::string(header) + "\n");
}

TEST(mvgfit_cli, three_iterations_table_and_c_on_standard_output)
{
    inputs in;
    const run_result r = run_mvgfit({"-mi", "3", in.g, in.f});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = lines_of(r.out);
    const std::vector<table_row> table = parse_table(table_kind::mvgfit, lines);
    ASSERT_EQ(table.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(table[i].iteration, i + 1);
    // The first line has no predecessor to subtract, so its difference is printed as a plain zero.
    EXPECT_EQ(table[0].delta_text, "0.0000000000000000e+00");
    // Exact comparison is intended: the printed values read back as the same doubles, so repeating
    // the subtraction must give the same result.
    for (std::size_t i = 1; i < 3; ++i)
        EXPECT_EQ(table[i].delta, table[i].lle - table[i - 1].lle) << "line " << i + 1;
    // Minimising the negative log-likelihood never lowers the best value.
    for (std::size_t i = 1; i < 3; ++i)
        EXPECT_GE(table[i].lle, table[i - 1].lle);

    // Header, three lines, a blank line, the log likelihood, the C block, a
    // blank line, and nothing else.
    ASSERT_EQ(lines.size(), 1u + 3 + 1 + 1 + 1 + 3 + 1);
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[5], "log likelihood = " + default_format(table[2].lle));
    EXPECT_EQ(lines[6], "[C Matrix]");
    EXPECT_EQ(lines[7], "2 2");
    EXPECT_EQ(lines[10], "");
    EXPECT_EQ(r.out.back(), '\n');
    const rows_type c = read_c(lines, 7);
    // The two cells stand for one parameter, so they must agree exactly and not just within a
    // tolerance.
    EXPECT_EQ(c[0][1], c[1][0]);
    // The printed log likelihood is that of the printed C.
    const double expected = -direct_objective(c, rooted(frequencies), dgm_mu(genotypes, 1e-6));
    // The direct evaluation is a separate calculation with its own rounding, so the comparison
    // allows an error in proportion to the size of the value. The sign was turned above because
    // the objective is the negative log-likelihood.
    EXPECT_NEAR(table[2].lle, expected, 1e-9 * std::fabs(expected));
}

TEST(mvgfit_cli, c_to_a_file)
{
    inputs in;
    const std::string path = in.dir.file("out.matrix");
    // The old content is there to show that the file is replaced and not appended to; the check
    // for exactly three lines below would catch a remainder.
    in.dir.write("out.matrix", "old content that must be replaced\n");
    const run_result r = run_mvgfit({"-mi", "5", "--cout", path, in.g, in.f});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = lines_of(r.out);
    const std::vector<table_row> table = parse_table(table_kind::mvgfit, lines);
    ASSERT_EQ(table.size(), 5u);
    // Header, five iterations, a blank line, the log likelihood and the notice about the file:
    // with --cout, the C block is not printed as well.
    ASSERT_EQ(lines.size(), 1u + 5 + 3);
    EXPECT_EQ(lines[6], "");
    EXPECT_EQ(lines[7], "log likelihood = " + default_format(table[4].lle));
    EXPECT_EQ(lines[8], "Writing C matrix to " + path);

    const std::vector<std::string> file = lines_of(in.dir.read("out.matrix"));
    // The file holds the size and two rows. The heading and the closing blank line belong to
    // standard output.
    ASSERT_EQ(file.size(), 3u);
    EXPECT_EQ(file[0], "2 2");
    const rows_type c = read_c(file, 0);
    EXPECT_EQ(c[0][1], c[1][0]);
}

TEST(mvgfit_cli, an_output_file_that_cannot_be_created_fails_before_the_fit)
{
    inputs in;
    // The parent directories do not exist, so creating the file must fail whatever the permissions
    // are.
    const std::string path = in.dir.file("no/such/dir/c.matrix");
    const run_result r = run_mvgfit({"-mi", "2", "-co", path, in.g, in.f});
    expect_failure(r, "failed to create matrix '" + path + "'");
    // Found before the fit: not even the table's header is printed.
    EXPECT_EQ(r.out, "");
}

// A device that accepts the file but not its content: the failure to write
// must not pass for success.
TEST(mvgfit_cli, an_output_file_that_cannot_be_written)
{
    inputs in;
    // On Linux this device can be opened for writing, but writes to it fail for lack of space.
    // Such an error may surface as late as the flush of buffered output, so the program has to
    // check after writing too.
    const run_result r = run_mvgfit({"-mi", "2", "-co", "/dev/full", in.g, in.f});
    expect_failure(r, "failed to write matrix '/dev/full'");
    // The notice is printed before the write is attempted, so it is still the last line of a run
    // that fails there.
    EXPECT_EQ(lines_of(r.out).back(), "Writing C matrix to /dev/full");
}

// With a time limit of 0 no iteration runs: the result is the best of the
// starting C and the C's that add 1 to one of its lower cells.
TEST(mvgfit_cli, time_limit_zero_reports_the_best_initial_vertex)
{
    inputs in;
    const run_result r = run_mvgfit({"-mt", "0", "-ci", in.c, in.g, in.f});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = lines_of(r.out);
    // Header, blank line, log likelihood, heading, three lines of matrix and a blank line. No
    // iteration line stands between the header and the first blank line.
    ASSERT_EQ(lines.size(), 1u + 1 + 1 + 1 + 3 + 1);
    EXPECT_EQ(lines[0], header);
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[3], "[C Matrix]");
    const rows_type c = read_c(lines, 4);
    // These must stay equal to the matrix that the inputs write to c.matrix, since the vertices
    // below are built from them.
    const double a = 0.05, b = 0.01, d = 0.04;
    // Three lower cells give four vertices: the start itself and one more for each cell. The
    // off-diagonal cell is raised on both sides, as the matrix is symmetric.
    const std::vector<rows_type> vertices = {
        {{a, b}, {b, d}}, {{a + 1.0, b}, {b, d}}, {{a, b + 1.0}, {b + 1.0, d}}, {{a, b}, {b, d + 1.0}}};
    const rows_type rf = rooted(frequencies);
    const std::vector<double> mu = dgm_mu(genotypes, 1e-6);
    // The best vertex by the direct evaluation (vertex 2 is not positive
    // definite and is left out).
    double best = 1e300;
    rows_type best_c;
    for (const rows_type& v : vertices)
    {
        // For a 2 x 2 matrix with a positive diagonal, this is the test for not being positive
        // definite. The third entry has 1.01 * 1.01 = 1.0201 against 0.05 * 0.04 = 0.002 and is
        // skipped.
        if (v[0][1] * v[0][1] >= v[0][0] * v[1][1])
            continue;
        const double value = direct_objective(v, rf, mu);
        if (value < best)
        {
            best = value;
            best_c = v;
        }
    }
    // Exact equality holds because the printed digits restore the doubles and the additions of 1
    // above are the same ones the starting simplex makes.
    EXPECT_EQ(c, best_c);
    EXPECT_EQ(lines[2], "log likelihood = " + default_format(-best));
}

// Every vertex of the starting simplex has a negative covariance, and with no
// iteration allowed no usable C is ever met: the run fails instead of
// printing the refusal value as a log likelihood, and writes no C file.
TEST(mvgfit_cli, no_usable_c_is_an_error)
{
    inputs in;
    // The determinant is 1 * 5 - 4 = 1, so this C is positive definite and passes the input
    // checks. It is refused during the fit for its negative cell, and the vertex that adds 1 to
    // that cell still has -1.
    const std::string c = in.dir.write("neg.matrix", "2 2\n1 -2\n-2 5\n");
    const std::string out = in.dir.file("out.matrix");
    const run_result r = run_mvgfit({"-mt", "0", "-ci", c, "-co", out, in.g, in.f});
    expect_failure(r, "failed to find a valid C matrix: every C matrix tried was refused (a cell on or below"
                      " the diagonal not positive, not positive definite, or a parameter out of range)");
    EXPECT_EQ(r.out, std::string(header) + "\n");
    // The output path is tested before the fit, so this also checks that the test leaves no empty
    // file behind.
    EXPECT_FALSE(in.dir.exists("out.matrix"));
}

TEST(mvgfit_cli, a_failed_run_leaves_an_existing_output_file_alone)
{
    inputs in;
    in.dir.write("out.matrix", "keep me\n");
    // The surplus argument is found after G and F have been read. The output file must not be
    // opened for replacement before that point, or its content would be lost.
    const run_result r = run_mvgfit({"-co", in.dir.file("out.matrix"), in.g, in.f, "extra"});
    expect_failure(r, "unexpected argument 'extra'");
    EXPECT_EQ(in.dir.read("out.matrix"), "keep me\n");
}

TEST(mvgfit_cli, epsilon_zero_ends_the_run_by_itself)
{
    inputs in;
    // The high iteration limit is a backstop: if the stopping rule did not work with an epsilon of
    // 0, the test would fail below instead of running without end.
    const run_result r = run_mvgfit({"-e", "0", "-mi", "100000", in.g, in.f});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<table_row> table = parse_table(table_kind::mvgfit, lines_of(r.out));
    ASSERT_FALSE(table.empty());
    // Fewer lines than the limit mean that the run stopped by its own rule.
    EXPECT_LT(table.size(), 100000u);
}

TEST(mvgfit_cli, likelihood_genotypes_and_two_components)
{
    tarn::test::temp_dir dir;
    // There is one block for each genotype, with individuals as rows and markers as columns. The
    // first individual has 0.1, 0.3 and 0.6 at the first marker. The second has 0.3 in all three
    // blocks, which favours no genotype and sums to 0.9, so the likelihoods need not add up to 1.
    const std::string g = dir.write("g.lgm", "2 3\n0.1 0.7 0.2\n0.3 0.3 0.3\n\n"
                                             "2 3\n0.3 0.2 0.5\n0.3 0.3 0.3\n\n"
                                             "2 3\n0.6 0.1 0.3\n0.3 0.3 0.3\n");
    const std::string f = dir.write("f.matrix", "2 3\n0.5 0.4 0.3\n0.6 0.35 0.5\n");
    const run_result r = run_mvgfit({"-mi", "30", g, f});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = lines_of(r.out);
    EXPECT_EQ(parse_table(table_kind::mvgfit, lines).size(), 30u);
    ASSERT_GE(lines.size(), 3u);
    ASSERT_GE(lines.size(), 4u);
    // Counted from the end, because the number of iteration lines comes first: heading, size, the
    // single row of the 1 x 1 matrix, and the blank line.
    EXPECT_EQ(lines[lines.size() - 4], "[C Matrix]");
    EXPECT_EQ(lines[lines.size() - 3], "1 1");
    EXPECT_GT(read_c(lines, lines.size() - 3)[0][0], 0.0);
    EXPECT_EQ(lines.back(), "");
}
