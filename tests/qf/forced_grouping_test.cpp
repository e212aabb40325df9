/*
 * Exercises the reader of forced-grouping files, from comment stripping through parsing and
 * consistency checks to the use of the bounds on a Q matrix. A file gives the sizes, one
 * population index per individual and one B vector per population. Constructing a forced_grouping
 * reads and checks all of it; afterwards get_minimum and get_maximum look up bounds through an
 * individual's population, and validate_q holds a whole Q against them. Faulty inputs are judged
 * by the exact exception text, which message_of returns, or "no exception" when nothing is thrown.
 */
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/run_program.hpp"
#include "qf/forced_grouping.hpp"
#include "qf_test_util.hpp"

namespace
{
    using tarn::test::message_of;
    using tarn::test::temp_dir;

    // Three populations of a K = 3 grouping in the layout of the usage text.
    const std::string three_populations =
        "# 'I' Individuals and 'K' Components\n"
        "5 3\n"
        "\n"
        "# Component Assignments per Individual\n"
        "0 1 2 0 1\n"
        "\n"
        "# Population 0\n"
        "6 1\n"
        "0.4  0.0  0.0\n"
        "1.0  1.0  1.0\n"
        "# Population 1\n"
        "6 1\n"
        "0.0  0.4  0.0\n"
        "1.0  1.0  0.1\n"
        "# Population 2\n"
        "6 1\n"
        "0.0  0.0  0.4\n"
        "1.0  0.1  1.0";  // no newline at the end of the last line

    // A B vector has 2K cells in one column: K lower bounds, then K upper bounds. With K = 3 that
    // gives the [6x1] checked here.
    TEST(QfForcedGrouping, ReadsTheUsageLayout)
    {
        temp_dir dir;
        const std::string path = dir.write("g.txt", three_populations);
        const tarn::forced_grouping grouping(path.c_str());
        EXPECT_EQ(5u, grouping.get_n());
        EXPECT_EQ(3u, grouping.get_k());
        EXPECT_EQ(5u, grouping.individuals);
        EXPECT_EQ(3u, grouping.components);
        // The highest index is 2, so three B vectors follow in the file, one for each index from
        // 0.
        EXPECT_EQ((std::vector<std::size_t>{0, 1, 2, 0, 1}), grouping.assignments);
        ASSERT_EQ(3u, grouping.b_vectors.size());
        for (const tarn::matrix& b : grouping.b_vectors)
            EXPECT_EQ("[6x1]", b.get_size_str());
        // Individual 2 (from 0) belongs to population 2.
        EXPECT_EQ(0.0, grouping.get_minimum(2, 0));
        EXPECT_EQ(0.4, grouping.get_minimum(2, 2));
        // Upper bounds start after the K lower ones: component 1 is cell 3 + 1 = 4, counted from
        // 0, of population 2's vector, which holds 0.1.
        EXPECT_EQ(0.1, grouping.get_maximum(2, 1));
        EXPECT_EQ(1.0, grouping.get_maximum(2, 2));
        // Individual 4 belongs to population 1.
        EXPECT_EQ(0.4, grouping.get_minimum(4, 1));
        // Individual 4 goes through assignments[4] = 1 to the second vector, whose cell 3 + 2 = 5
        // is 0.1.
        EXPECT_EQ(0.1, grouping.get_maximum(4, 2));
    }

    // A line goes only if it is empty or has '#' as its very first character; a '#' further along
    // stays in the data.
    TEST(QfForcedGrouping, StripsOnlyLinesStartingWithHashAndEmptyLines)
    {
        temp_dir dir;
        const std::string path = dir.write("g.txt", "#c\n\n2 2\n# x\n0 0 # not a comment\n#\n4 1 0 0 1 1\n");
        EXPECT_EQ("2 2\n0 0 # not a comment\n4 1 0 0 1 1\n", tarn::forced_grouping::_strip_comments(path.c_str()));
        const std::string last = dir.write("h.txt", "# only\n2 2");
        // The kept line comes back with a newline although the file ends without one.
        EXPECT_EQ("2 2\n", tarn::forced_grouping::_strip_comments(last.c_str()));
        EXPECT_EQ("error opening file",
                  message_of([&] { tarn::forced_grouping::_strip_comments(dir.file("none").c_str()); }));
    }

    // Each content breaks one rule, and the cases run from parsing faults to faults in values that
    // parse. Messages count individuals and cells from 1 but populations from 0.
    TEST(QfForcedGrouping, FileMessages)
    {
        struct error_case
        {
            std::string content;
            std::string message;
        };
        // A valid vector for K = 2 that bounds nothing, with lower limits 0 and upper limits 1. It
        // fills the places that a case does not test.
        const std::string b2 = "4 1 0 0 1 1\n";
        // A Q row sums to 1, so lower bounds may not add up to more than 1, nor upper bounds to
        // less. Three times 0.4 gives 1.2 and 0.5 + 0.4 gives 0.9, and both are refused. In the
        // last case the sums pass, 0.5 and 1.25, but the lower bound in cell 1 exceeds its upper
        // bound in cell 1 + K = 3.
        const std::vector<error_case> cases = {
            {"", "error parsing number of individuals"},
            {"# nothing else\n", "error parsing number of individuals"},
            {"0 2\n", "error parsing number of individuals"},
            {"x 2\n", "error parsing number of individuals"},
            {"2\n", "error parsing number of components"},
            {"2 0\n", "error parsing number of components"},
            {"2 two\n", "error parsing number of components"},
            {"3 2\n0 0\n", "error parsing component assignment for individual 3"},
            {"3 2\n0 x 0\n", "error parsing component assignment for individual 2"},
            // A blank before the '#' makes it part of the data.
            {"2 2\n #0 0\n" + b2, "error parsing component assignment for individual 1"},
            {"2 2\n0 1\n" + b2, "error reading B vector for population index 1: failed to parse matrix size"},
            {"2 2\n0 0\n4 1 0 0 1\n",
             "error reading B vector for population index 0: failed to parse matrix value at cell [4,1]"},
            {"2 2\n0 0\n0 1\n", "error reading B vector for population index 0: invalid matrix size [0x1]"},
            {"2 2\n0 0\n" + b2 + "7\n", "invalid token encountered at end of file: 7"},
            {"2 2\n0 0\n" + b2 + "# fine\nend of file\n", "invalid token encountered at end of file: end"},
            {"1 2\n0\n" + b2, "invalid number of individuals: 1; expected at least 2"},
            {"2 1\n0 0\n2 1 0 1\n", "invalid number of components: 1; expected at least 2"},
            {"2 2\n0 1\n2 1 0 1\n" + b2, "invalid B vector for population index 0: size [2x1] does not match expected [4x1]"},
            {"2 2\n0 1\n" + b2 + "1 4 0 0 1 1\n",
             "invalid B vector for population index 1: size [1x4] does not match expected [4x1]"},
            {"2 3\n0 2\n6 1 0 0 0 1 1 1\n6 1 0.4 0.4 0.4 1 1 1\n6 1 0 0 0 1 1 1\n",
             "invalid B vector for population index 1: the sum of the first 3 values is greater than 1"},
            {"2 2\n0 1\n4 1 0 0 0.5 0.4\n" + b2,
             "invalid B vector for population index 0: the sum of the last 2 values is less than 1"},
            {"2 2\n0 1\n4 1 -0.1 0 1 1\n" + b2, "invalid B vector for population index 0: cell 1 (-0.1) is not between 0 and 1"},
            {"2 2\n0 1\n4 1 0 0 1 1.5\n" + b2, "invalid B vector for population index 0: cell 4 (1.5) is not between 0 and 1"},
            {"2 2\n0 1\n" + b2 + "4 1 0.5 0 0.25 1\n",
             "invalid B vector for population 1: cell 1 (0.5) is greater than cell 3 (0.25)"},
        };
        temp_dir dir;
        for (const error_case& c : cases)
        {
            const std::string path = dir.write("g.txt", c.content);
            // The constructor puts the file's path before each message, so the expected text is
            // built from the path just written.
            EXPECT_EQ("failed to read forced-grouping file '" + path + "': " + c.message,
                      message_of([&] { tarn::forced_grouping grouping(path.c_str()); }))
                << c.content;
        }
        const std::string missing = dir.file("missing.txt");
        EXPECT_EQ("failed to read forced-grouping file '" + missing + "': error opening file",
                  message_of([&] { tarn::forced_grouping grouping(missing.c_str()); }));
    }

    // The B vectors that populations beyond K - 1 bring are used as bounds,
    // so they are checked like the others; and a file with fewer vectors than
    // components is refused before any vector is visited.
    TEST(QfForcedGrouping, EveryBVectorReadIsCheckedAndTooFewAreRefused)
    {
        temp_dir dir;
        const std::string good = "4 1 0 0 1 1\n";
        // Index 2 makes the reader take a third vector although K is 2. Its lower bounds add up to
        // 1.4, which must be reported under population index 2.
        const std::string extra = dir.write("extra.txt", "3 2\n0 1 2\n" + good + good + "4 1 0.7 0.7 1 1\n");
        EXPECT_EQ("failed to read forced-grouping file '" + extra +
                      "': invalid B vector for population index 2: the sum of the first 2 values is greater than 1",
                  message_of([&] { tarn::forced_grouping grouping(extra.c_str()); }));

        // The same layout with a valid third vector is accepted, and all three vectors are kept.
        const std::string fine = dir.write("fine.txt", "3 2\n0 1 2\n" + good + good + good);
        EXPECT_EQ(3u, tarn::forced_grouping(fine.c_str()).b_vectors.size());

        // The highest index used is 0, so one vector is read, fewer than the three components.
        const std::string fewer = dir.write("fewer.txt", "2 3\n0 0\n6 1 0 0 0 1 1 1\n");
        EXPECT_EQ("failed to read forced-grouping file '" + fewer + "': invalid number of B vectors: 1; expected at least 3",
                  message_of([&] { tarn::forced_grouping grouping(fewer.c_str()); }));

        // The largest index the type can hold must neither hang nor allocate.
        const std::string huge = dir.write("huge.txt", "2 2\n0 18446744073709551615\n" + good);
        // Highest index plus one would wrap to 0 here, so it cannot serve as a plain count of
        // vectors. Reading has to go vector by vector and stop at the first one absent, index 1.
        EXPECT_EQ("failed to read forced-grouping file '" + huge +
                      "': error reading B vector for population index 1: failed to parse matrix size",
                  message_of([&] { tarn::forced_grouping grouping(huge.c_str()); }));

        // A B vector whose size line claims more cells than memory holds fails
        // at its first missing cell (found by fuzzing: it exhausted memory).
        const std::string claim = dir.write("claim.txt", "3 3\n0 3 \n03 1 2\n6 1 1111111111110 1 0 1 .4 ");
        // The assignments are 0, 3 and 03. Vector 0 is then the 1 by 2 matrix of 6 and 1, and
        // vector 1 claims 1111111111110 rows but supplies only 0, 1 and .4, so its fourth cell is
        // missing. Vector 0 has the wrong size too, yet the parsing fault is the one reported.
        EXPECT_EQ("failed to read forced-grouping file '" + claim +
                      "': error reading B vector for population index 1: failed to parse matrix value at cell [4,1]",
                  message_of([&] { tarn::forced_grouping grouping(claim.c_str()); }));
    }

    TEST(QfForcedGrouping, ValidateQ)
    {
        temp_dir dir;
        const std::string path = dir.write("g.txt", three_populations);
        const tarn::forced_grouping grouping(path.c_str());

        // Builds a Q from text that starts with its rows and columns, so each case stays on one
        // line.
        auto q_of = [](const std::string& text) {
            std::istringstream in(text);
            tarn::matrix q;
            q.read(in);
            return q;
        };
        struct q_case
        {
            std::string q;
            std::string message;
        };
        // Sizes are compared before cells, components and individuals each with their own message.
        // In the first case row 1 sits on its lower bound 0.4, and row 2 on both its lower bound
        // 0.4 and its upper bound 0.1, so bounds are inclusive.
        const std::vector<q_case> cases = {
            // Values equal to a bound pass.
            {"5 3  0.4 0.6 0  0.5 0.4 0.1  0 0.1 0.9  1 0 0  0.5 0.4 0.1", "no exception"},
            {"5 2  0.5 0.5  0.5 0.5  0.5 0.5  0.5 0.5  0.5 0.5",
             "inconsistent number of components specified in forced-grouping file (3) and [5x2] Q matrix"},
            {"4 3  0.4 0.6 0  0.5 0.4 0.1  0 0.1 0.9  1 0 0",
             "inconsistent number of individuals specified in forced-grouping file (5) and [4x3] Q matrix"},
            {"5 3  0.3 0.7 0  0.5 0.4 0.1  0 0.1 0.9  1 0 0  0.5 0.4 0.1",
             "inconsistent Q matrix cell [1,1] (0.3) is outside the range specified in the forced-grouping file 0.4 to 1"},
            // Row-major order: row 2's third cell before row 3's second.
            {"5 3  0.4 0.6 0  0.4 0.4 0.2  0 0.2 0.8  1 0 0  0.5 0.4 0.1",
             "inconsistent Q matrix cell [2,3] (0.2) is outside the range specified in the forced-grouping file 0 to 0.1"},
            {"5 3  0.4 0.6 0  0.5 0.4 0.1  0 0.2 0.8  1 0 0  0.5 0.4 0.1",
             "inconsistent Q matrix cell [3,2] (0.2) is outside the range specified in the forced-grouping file 0 to 0.1"},
        };
        for (const q_case& c : cases)
            EXPECT_EQ(c.message, message_of([&] { grouping.validate_q(q_of(c.q)); })) << c.q;

        tarn::matrix q = q_of("5 3  0.4 0.6 0  0.5 0.4 0.1  0 0.1 0.9  1 0 0  0.5 0.4 0.1");
        // Every comparison with NaN is false, so a test for "below the minimum or above the
        // maximum" would let it through. The cell must be refused for not lying inside its range,
        // here 0 to 0.1 for individual 4 of population 1.
        q(4, 2) = std::numeric_limits<double>::quiet_NaN();
        EXPECT_EQ("inconsistent Q matrix cell [5,3] (nan) is outside the range specified in the forced-grouping file 0 to 0.1",
                  message_of([&] { grouping.validate_q(q); }));
    }
}
