// scripts/qplot.py run from the outside: the image it writes, its size, the
// bar order it chooses, and its error messages. It needs Debian's python3
// with matplotlib; when that is missing these tests fail rather than skip.

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run_program.hpp"
#include "support/png_size.hpp"
#include "genoconv_test_support.hpp"

namespace
{
    using tarn::test::png_size;
    using tarn::test::run_result;
    using tarn::test::temp_dir;

    const std::string qplot = TARN_QPLOT_PATH;
    // The label file has to hold 219 labels, one for each row that example_q writes, because the
    // script refuses a label count that differs from Q's row count.
    const std::string example_pops = std::string(TARN_EXAMPLES_DIR) + "/hapmap3/hapmap3.pops";

    // The script starts in cwd, the test's scratch directory, so a relative name such as q.txt is
    // found there and comes back in messages just as it was passed. The exact message comparisons
    // below depend on this.
    run_result run_qplot(const std::vector<std::string>& args, const std::string& cwd)
    {
        return tarn::test::run_program(qplot, args, cwd);
    }

    /// A Q for the example's 219 individuals, written as lemfit writes it.
    std::string example_q()
    {
        std::ostringstream q;
        // Scientific notation with 16 decimals gives 17 significant digits, enough for a double to
        // survive the trip through text.
        q.precision(16);
        q << std::scientific << "219 3\n";
        for (int i = 0; i < 219; ++i)
        {
            // The first share is at most 0.6 and the second at most 0.2, so the third never falls
            // below 0.2 and each row sums to 1 within rounding. Row i = 20 gives 0.6, 0.2 and 0.2.
            const double a = (i % 7) / 10.0;
            const double b = (i % 3) / 10.0;
            q << a << '\t' << b << '\t' << (1.0 - a - b) << '\n';
        }
        return q.str();
    }
}

TEST(qplot, draws_the_example_as_png_of_the_requested_size)
{
    temp_dir dir;
    dir.write("q.txt", example_q());
    struct size_case
    {
        std::vector<std::string> options;
        std::uint32_t width;
        std::uint32_t height;
    };
    // The pixel size is inches times dpi: 6 x 2 at 50 dpi gives 300 x 100. The last case sets only
    // the dpi, and 960 x 240 at 80 dpi means a default of 12 x 3 inches; the first case then
    // implies 100 dpi by default.
    const std::vector<size_case> cases = {
        {{}, 1200, 300},
        {{"--width", "6", "--height", "2", "--dpi", "50"}, 300, 100},
        {{"--title", "K = 3", "--dpi", "80"}, 960, 240},
    };
    for (const size_case& c : cases)
    {
        // All cases write the same q.png. Their expected sizes differ, so an image left over from
        // the case before cannot pass for the new one.
        std::vector<std::string> args = {"--labels", example_pops, "q.txt", "q.png"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const run_result r = run_qplot(args, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "Writing Q plot to q.png\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(png_size(dir.read("q.png")), std::make_pair(c.width, c.height));
    }
    // Listing the directory after the last run shows that no temporary file stayed behind next to
    // the input and the image.
    EXPECT_EQ(tarn::test::list_dir(dir.path()), (std::set<std::string>{"q.txt", "q.png"}));
}

TEST(qplot, draws_svg_and_plots_without_labels)
{
    temp_dir dir;
    // Row sums off 1 by rounding (here 5e-5) are accepted.
    dir.write("q.txt", "3 2\n0.25 0.75\n1 0\n0.5 0.49995\n");
    run_result r = run_qplot({"q.txt", "q.svg"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string svg = dir.read("q.svg");
    EXPECT_EQ(svg.compare(0, 5, "<?xml"), 0);
    EXPECT_NE(svg.find("<svg"), std::string::npos);

    r = run_qplot({"q.txt", "sub.png"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(png_size(dir.read("sub.png")), std::make_pair(1200u, 300u));
}

TEST(qplot, errors_leave_the_output_as_it_was)
{
    // An empty labels text means that no label file is written; what only names the case when a
    // check fails.
    struct error_case
    {
        const char* what;
        std::string q;
        std::string labels;
        std::vector<std::string> args;
        const char* message;
    };
    // A valid Q for the cases whose fault lies elsewhere, so that nothing but the intended check
    // can stop the run.
    const std::string q = "2 2\n0.5 0.5\n1 0\n";
    // Inputs are chosen so that one particular check has to catch them. The row 1.5 -0.5 sums to
    // 1, so only the range check can refuse it. The row 0.49989 0.5 is off by 1.1e-4 and refused,
    // while the SVG test accepts 5e-5, which puts the tolerance between the two. A 0 x 2 size
    // fails in the matrix reader, but 0 x 0 gets past it to the emptiness check.
    const std::vector<error_case> cases = {
        {"no arguments", q, "", {}, "the following arguments are required: Q, OUTPUT"},
        {"missing Q", q, "", {"absent.txt", "out.png"}, "failed to open matrix 'absent.txt'"},
        {"bad size", "x 2\n", "", {"q.txt", "out.png"}, "failed to read matrix 'q.txt': failed to parse matrix size"},
        {"half-empty size", "0 2\n", "", {"q.txt", "out.png"},
         "failed to read matrix 'q.txt': invalid matrix size [0x2]"},
        {"empty matrix", "0 0\n", "", {"q.txt", "out.png"}, "Q matrix 'q.txt' is empty"},
        {"bad cell", "2 2\n0.5 0.5\n1 x\n", "", {"q.txt", "out.png"},
         "failed to read matrix 'q.txt': failed to parse matrix value at cell [2,2]"},
        {"missing cell", "2 2\n0.5 0.5\n1\n", "", {"q.txt", "out.png"},
         "failed to read matrix 'q.txt': failed to parse matrix value at cell [2,2]"},
        {"not a number", "2 2\n0.5 0.5\nnan 0\n", "", {"q.txt", "out.png"},
         "failed to read matrix 'q.txt': failed to parse matrix value at cell [2,1]"},
        {"out of range", "2 2\n0.5 0.5\n1.5 -0.5\n", "", {"q.txt", "out.png"},
         "Q matrix 'q.txt' has 1.5 at cell [2,1]; Q values lie between 0 and 1"},
        {"an F matrix", "3 4\n0.1 0.9 0.5 0.2\n0.3 0.6 0.4 0.2\n0.8 0.1 0.5 0.2\n", "", {"q.txt", "out.png"},
         "Q matrix 'q.txt' has row 1 summing to 1.7; each row of Q sums to 1 (is this an F matrix?)"},
        {"a row just short", "2 2\n0.5 0.5\n0.49989 0.5\n", "", {"q.txt", "out.png"},
         "Q matrix 'q.txt' has row 2 summing to 0.99989; each row of Q sums to 1 (is this an F matrix?)"},
        {"too few labels", q, "A\n", {"--labels", "labels.txt", "q.txt", "out.png"},
         "label file 'labels.txt' has 1 labels, but Q has 2 rows"},
        {"empty label", q, "A\n\nB\n", {"--labels", "labels.txt", "q.txt", "out.png"},
         "label file 'labels.txt' has an empty label on line 2"},
        {"missing labels", q, "", {"--labels", "absent.txt", "q.txt", "out.png"},
         "failed to read label file 'absent.txt'"},
        {"unknown image format", q, "", {"q.txt", "out.jpg"}, "unsupported image format of 'out.jpg'; use .png or .svg"},
        {"no such directory", q, "", {"q.txt", "nowhere/out.png"},
         "cannot write 'nowhere/out.png': no directory 'nowhere'"},
        {"zero size", q, "", {"--dpi", "0", "q.txt", "out.png"}, "--width, --height and --dpi must be positive"},
        {"bad number option", q, "", {"--width", "wide", "q.txt", "out.png"},
         "argument --width: invalid float value: 'wide'"},
    };
    for (const error_case& c : cases)
    {
        temp_dir dir;
        dir.write("q.txt", c.q);
        if (!c.labels.empty())
            dir.write("labels.txt", c.labels);
        dir.write("out.png", "old image");
        // Taken after the inputs and the old image are in place, so any file that a failed run
        // adds or removes shows up as a difference.
        const std::set<std::string> before = tarn::test::list_dir(dir.path());
        const run_result r = run_qplot(c.args, dir.path());
        // Usage errors are held to the same rule as the others: argparse by default exits with
        // status 2 and prints a usage text, and either would fail here.
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.err, std::string(c.message) + "\n") << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(dir.read("out.png"), "old image") << c.what;
        EXPECT_EQ(tarn::test::list_dir(dir.path()), before) << c.what;
    }
}
