// scripts/treeplot.py run from the outside: the image size, both formats,
// the table mode, and its refusals, which leave the output as it was.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/png_size.hpp"
#include "cli/run_program.hpp"

namespace
{
    using tarn::test::png_size;
    using tarn::test::run_result;
    using tarn::test::temp_dir;

    // The script starts in cwd, so the bare file names in args are found in the test's own
    // directory.
    run_result run_treeplot(const std::vector<std::string>& args, const std::string& cwd)
    {
        return tarn::test::run_program(TARN_TREEPLOT_PATH, args, cwd);
    }

    /// What mvgfit writes for a 4-component tree with -to, -ro and -jk.
    void write_fit(const temp_dir& dir)
    {
        dir.write("t.nwk", "((0:0.0301,1:0.0498):0.0237,(2:0.0611,3:0.0389):0.0171);\n");
        // Rows name an edge by the leaves on one side of it. The two branches at the root count as
        // one edge, \"edge 2,3\", whose length is their sum: 0.0237 + 0.0171 = 0.0408.
        dir.write("t.nwk.se", "parameter\tvalue\tstandard error\nedge 0\t3.01e-02\t1.1e-03\n"
                              "edge 1\t4.98e-02\t1.2e-03\nedge 2,3\t4.08e-02\t1.5e-03\n"
                              "edge 2\t6.11e-02\t1.3e-03\nedge 3\t3.89e-02\t1.0e-03\n");
        // The matrices are 3 by 3 for a tree of four components, one row fewer than there are
        // leaves. The refusal test depends on this size.
        dir.write("r.txt", "[S]\n3 3\n1 1 1\n1 1 1\n1 1 1\n[(S - C) / Standard Error of S]\n3 3\n"
                           "0.5 -1.2 0.3\n-1.2 2.5 -0.1\n0.3 -0.1 -4.2\n[Variance Explained]\n0.99\n");
        dir.write("names.txt", "0 North\n1 South\n2 East\n3 West\n");
    }

    TEST(treeplot, draws_tree_and_residuals_at_the_requested_size)
    {
        const temp_dir dir;
        write_fit(dir);
        struct size_case
        {
            std::vector<std::string> options;
            std::uint32_t width;
            std::uint32_t height;
        };
        // With no options the image is 1000 by 500 pixels. In the second case the size is inches
        // times dpi: 6 * 50 = 300 and 3 * 50 = 150.
        const std::vector<size_case> cases = {
            {{}, 1000, 500},
            {{"--width", "6", "--height", "3", "--dpi", "50"}, 300, 150},
        };
        for (const size_case& c : cases)
        {
            std::vector<std::string> args = {"--names", "names.txt", "--se", "t.nwk.se", "--residuals", "r.txt",
                                              "t.nwk", "tree.png"};
            // The options go after the positional arguments, so this order has to be accepted too.
            args.insert(args.end(), c.options.begin(), c.options.end());
            const run_result r = run_treeplot(args, dir.path());
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, "Writing tree plot to tree.png\n");
            // Both cases write the same tree.png, so the second passes only if the first image is
            // replaced.
            EXPECT_EQ(png_size(dir.read("tree.png")), std::make_pair(c.width, c.height));
        }

        run_result r = run_treeplot({"t.nwk", "tree.svg"}, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(dir.read("tree.svg").find("<svg"), std::string::npos);

        r = run_treeplot({"--table", "t.nwk.se", "table.png", "--dpi", "40"}, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        // At 40 dpi, 400 by 200 pixels means a default table size of 10 by 5 inches.
        EXPECT_EQ(png_size(dir.read("table.png")), std::make_pair(400u, 200u));
    }

    TEST(treeplot, refuses_bad_input_and_leaves_the_output_alone)
    {
        const temp_dir dir;
        write_fit(dir);
        // A well-formed tree with only three leaves, so it is refused for not matching the 3 by 3
        // residuals and not for its syntax.
        dir.write("wrong.nwk", "((0:0.1,1:0.1):0.1,2:0.1);");
        // Counting from 0, the x is at position 10; the offset 11 in the expected message is one
        // past it.
        dir.write("bad.nwk", "((0:0.1,1:x),2:0.1);");
        const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
            {{"t.nwk", "tree.jpg"}, "unsupported output 'tree.jpg': the name must end in .png or .svg\n"},
            {{"absent.nwk", "out.png"}, "failed to read tree 'absent.nwk'\n"},
            {{"bad.nwk", "out.png"}, "failed to read tree 'bad.nwk': invalid length 'x' at offset 11\n"},
            {{"--residuals", "r.txt", "wrong.nwk", "out.png"},
             "inconsistent residuals 'r.txt': [3x3] for a tree of 3 components\n"},
            {{"--se", "r.txt", "t.nwk", "out.png"},
             "failed to read table 'r.txt': expected the heading 'parameter'\n"},
            {{"--dpi", "0", "t.nwk", "out.png"},
             "invalid size: width and height in inches and dpi must be positive, at most 20000 pixels\n"},
        };
        for (const auto& c : cases)
        {
            // Written anew for each case, so that one case's result can't carry over into the
            // next.
            dir.write("out.png", "old");
            const run_result r = run_treeplot(c.first, dir.path());
            EXPECT_EQ(r.status, 1) << c.second;
            // The whole error stream is compared, so even one extra warning line fails the case.
            EXPECT_EQ(r.err, c.second);
            EXPECT_EQ(dir.read("out.png"), "old");
        }
    }
}
