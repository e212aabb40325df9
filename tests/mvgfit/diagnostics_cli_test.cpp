// --residuals, --jackknife and --nonnegative run from the outside: their
// error messages, their outputs, and that a run without them prints exactly
// what it printed before.

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/output_text.hpp"
#include "cli/run_program.hpp"
#include "tarn/matrix.hpp"

namespace
{
    using tarn::test::run_mvgfit;
    using tarn::test::run_result;
    using tarn::test::temp_dir;

    const std::string header = "iter\tduration\tdelta-lle\tlog-likelihood\n";

    /// Twelve markers of four components, genotypes of three individuals:
    /// enough for a fit with a few blocks.
    std::vector<std::string> write_inputs(const temp_dir& dir)
    {
        // Four components lead to matrices of 3 x 3 for S and C. The first row is the reference
        // that the others are taken relative to in the check of S below.
        const std::string f = "4 12\n"
                              "0.50 0.30 0.62 0.41 0.55 0.20 0.70 0.35 0.45 0.60 0.25 0.52\n"
                              "0.58 0.36 0.70 0.52 0.60 0.31 0.79 0.40 0.56 0.71 0.33 0.60\n"
                              "0.42 0.21 0.51 0.30 0.47 0.12 0.61 0.27 0.36 0.50 0.15 0.41\n"
                              "0.47 0.25 0.55 0.33 0.52 0.16 0.66 0.30 0.41 0.55 0.20 0.47\n";
        // The residuals test holds a copy of these genotypes as an array, so a change here must be
        // repeated there.
        const std::string g = "3 12\n"
                              "0 1 2 1 0 1 2 0 1 1 0 2\n"
                              "1 0 1 2 1 0 1 1 2 0 1 1\n"
                              "2 1 0 1 1 2 1 0 1 1 2 0\n";
        // G comes first and F second, the order in which the program takes its paths. Callers
        // append the whole list or index into it, so the order must be kept.
        return {dir.write("g.dgm", g), dir.write("f.matrix", f)};
    }

    // One command line and what it must report. The last field has a default, so cases that need
    // no obstacle can leave it out; an empty expected output means that standard output is not
    // compared.
    struct failure_case
    {
        const char* name;
        std::vector<std::string> options;
        std::string out;
        std::string err;
        /// A directory made where a file is to be written, when not empty.
        std::string in_the_way = std::string();
    };

    TEST(diagnostics_cli, every_bad_option_is_reported_with_status_1)
    {
        // The inputs have 12 markers, so block counts from 2 to 12 are legal and the cases take 0,
        // 1 and 13 from just outside. Relative output names keep the directory, which differs from
        // run to run, out of the expected messages.
        const failure_case cases[] = {
            {"--residuals without its path", {"-mi", "2", "--residuals"}, "",
             "missing argument for option --residuals\n"},
            {"--jackknife without blocks", {"-mi", "2", "-jk"}, "", "missing argument for option --jackknife\n"},
            {"--jackknife not a number", {"-mi", "2", "-jk", "ten"}, "", "invalid argument 'ten'\n"},
            {"--jackknife 0", {"-mi", "2", "-jk", "0"}, "",
             "invalid number of blocks for --jackknife option: 0; at least 2 are needed\n"},
            {"--jackknife 1", {"-mi", "2", "--jackknife", "1"}, "",
             "invalid number of blocks for --jackknife option: 1; at least 2 are needed\n"},
            {"--jackknife more than J", {"-mi", "2", "-jk", "13"}, "",
             "invalid number of blocks for --jackknife option: 13; it must not exceed the number of markers (12)\n"},
            {"--nonnegative without --tin", {"-mi", "2", "-nn"}, "",
             "invalid use of --nonnegative option without --tin option\n"},
            {"--nonnegative twice", {"-mi", "2", "-ti", "TREE", "-nn", "-nn"}, "", "duplicate option for --nonnegative\n"},
            // Output paths are checked before the fit, so nothing is fitted or printed.
            {"unwritable residuals", {"-mi", "2", "-co", "c.matrix", "-ro", "absent/r.txt"}, "",
             "failed to create file 'absent/r.txt'\n"},
            {"unwritable standard errors", {"-mi", "2", "-co", "c.matrix", "-jk", "2"}, "",
             "failed to create file 'c.matrix.se'\n", "c.matrix.se"},
        };
        for (const failure_case& c : cases)
        {
            // Each case gets a new directory, so a file left by one cannot influence the check for
            // c.matrix in another.
            const temp_dir dir;
            // A directory that already has the name of the output file makes creating that file
            // fail, even for a user whom permissions would not stop.
            if (!c.in_the_way.empty())
                std::filesystem::create_directory(dir.file(c.in_the_way));
            // The paths first, so that an option can be the last argument.
            std::vector<std::string> args = write_inputs(dir);
            // TREE stands for the path of a tree file. The path is not known until the directory
            // exists, so the file is written and the word replaced here.
            for (const std::string& option : c.options)
                args.push_back(option == "TREE" ? dir.write("in.nwk", "((0:0.1,1:0.1):0.1,2:0.1,3:0.1);") : option);
            const run_result r = run_mvgfit(args, dir.path());
            EXPECT_EQ(1, r.status) << c.name;
            EXPECT_EQ(c.err, r.err) << c.name;
            // In the last two cases the C path itself can be written and another output is at
            // fault. Even then no C file may be left behind.
            EXPECT_FALSE(dir.exists("c.matrix")) << c.name;
            if (c.out.empty())
                continue;
            // Only the part after the iterations is compared.
            const std::string tail = r.out.substr(r.out.find("\nlog likelihood"));
            EXPECT_EQ(c.out, std::regex_replace(tail, std::regex("likelihood = [-0-9.e+]+"), "likelihood = L"))
                << c.name;
        }
    }

    /// The designed output comes first, byte for byte, and the files it
    /// writes are the same; the diagnostics only add to it.
    TEST(diagnostics_cli, the_designed_output_is_unchanged_and_only_followed_by_the_diagnostics)
    {
        // A tree with both output files, a tree with its results on standard output, and a free
        // fit with C written to a file. The checks further down look at which files exist to tell
        // these apart.
        const std::vector<std::vector<std::string>> modes = {
            {"-ti", "TREE", "-to", "t.nwk", "-co", "c.matrix"},
            {"-ti", "TREE"},
            {"-co", "c.matrix"},
        };
        for (const auto& mode : modes)
        {
            const temp_dir plain_dir;
            const temp_dir diag_dir;
            std::vector<run_result> runs;
            // The plain run comes first, so index 0 is the one without diagnostics. Separate
            // directories let both runs use the same file names, which keeps their messages
            // comparable.
            for (const temp_dir* dir : {&plain_dir, &diag_dir})
            {
                std::vector<std::string> args = {"-mi", "40"};
                for (const std::string& option : mode)
                    args.push_back(option == "TREE" ? dir->write("in.nwk", "((0:0.1,1:0.1):0.1,2:0.1,3:0.1);")
                                                    : option);
                if (dir == &diag_dir)
                    args.insert(args.end(), {"-ro", "r.txt", "-jk", "4"});
                for (const std::string& path : write_inputs(*dir))
                    args.push_back(path);
                runs.push_back(run_mvgfit(args, dir->path()));
                ASSERT_EQ(0, runs.back().status) << runs.back().err;
            }
            // Durations differ from one run to the next and are taken out before the comparison;
            // the remaining text has to match exactly.
            const std::string plain = tarn::test::without_durations(runs[0].out);
            const std::string diag = tarn::test::without_durations(runs[1].out);
            // If the second output is the shorter one, substr returns what there is and the
            // comparison fails, so the cut in the next line is not reached with a position past
            // the end.
            ASSERT_EQ(plain, diag.substr(0, plain.size())) << mode.size();
            const std::string added = diag.substr(plain.size());
            // Position 0 means that the added text begins with this. Nothing may stand between the
            // designed output and the first diagnostic.
            EXPECT_EQ(0u, added.find("Writing residuals to r.txt\n\n[Jackknife Standard Errors]\n"
                                     "parameter\tvalue\tstandard error\n"))
                << added;
            for (const char* file : {"c.matrix", "t.nwk"})
            {
                if (plain_dir.exists(file))
                {
                    EXPECT_EQ(plain_dir.read(file), diag_dir.read(file)) << file;
                }
            }
            if (plain_dir.exists("c.matrix"))
            {
                EXPECT_NE(added.find("Writing C matrix standard errors to c.matrix.se\n"), std::string::npos);
                // S's cells (1, 0) and (2, 0) are negative and C's cells must
                // be positive: the fit is held at that bound, and what moves
                // with it has no error (nan), in the table as in the file.
                std::istringstream in(diag_dir.read("c.matrix.se"));
                std::size_t height = 0;
                std::size_t width = 0;
                in >> height >> width;
                ASSERT_EQ(height, 3u);
                ASSERT_EQ(width, 3u);
                // The cells are kept as text because reading a double from a stream does not
                // reliably accept nan, while stod does.
                std::string cells[3][3];
                for (auto& row : cells)
                    for (std::string& cell : row)
                        in >> cell;
                EXPECT_EQ(cells[1][0], "nan");
                for (std::size_t i = 0; i < 3; ++i)
                {
                    for (std::size_t k = 0; k < 3; ++k)
                    {
                        // Both halves are written from the same errors, so even the text must
                        // agree, including nan, which would never compare equal as a number.
                        EXPECT_EQ(cells[i][k], cells[k][i]);
                        EXPECT_TRUE(cells[i][k] == "nan" || std::stod(cells[i][k]) > 0.0) << cells[i][k];
                    }
                }
                EXPECT_GT(std::stod(cells[0][0]), 0.0);
                // Of the modes that write c.matrix, just the free fit has two words; the tree mode
                // with files has six. The rows named after cells of C are looked for in that mode
                // alone.
                if (mode.size() == 2)
                {
                    // Cells are counted from 0 here. The parameter held at its bound has nan and a
                    // remark in a fourth column, while the free one in the next check ends after
                    // its standard error.
                    EXPECT_NE(added.find("\nC[1][0]\t2.235647e-02\tnan\tat bound\n"), std::string::npos) << added;
                    EXPECT_NE(added.find("\nC[2][1]\t9.678995e-02\t6.254736e-03\n"), std::string::npos) << added;
                }
            }
            if (plain_dir.exists("t.nwk"))
            {
                EXPECT_NE(added.find("Writing tree standard errors to t.nwk.se\n"), std::string::npos);
                const std::string table = diag_dir.read("t.nwk.se");
                EXPECT_EQ(0u, table.find("parameter\tvalue\tstandard error\nedge 0\t"));
                // The root of the file's tree lies between its two edges.
                EXPECT_NE(table.find("\nedge 2,3\t"), std::string::npos) << table;
            }
        }
    }

    TEST(diagnostics_cli, residuals_file_holds_s_as_defined_and_names_edges_fitted_by_their_sum)
    {
        const temp_dir dir;
        const std::vector<std::string> inputs = write_inputs(dir);
        // Both pairs hang from the root by an edge of their own. The data determine just the sum
        // of those two lengths, which is what the last block of the residuals file has to say.
        const run_result r = run_mvgfit({"-mi", "30", "-ti", dir.write("t.nwk", "((0:0.1,1:0.1):0.1,(2:0.1,3:0.1):0.1);"),
                                         "-ro", "r.txt", inputs[0], inputs[1]},
                                        dir.path());
        ASSERT_EQ(0, r.status) << r.err;
        const std::string text = dir.read("r.txt");

        // S from the files by the definition; mu from the genotypes as the
        // fit computes it (the mean of the counts of the allele coded 0
        // twice, over 2 I alleles).
        tarn::matrix f;
        f.read(inputs[1].c_str());
        const int g[3][12] = {{0, 1, 2, 1, 0, 1, 2, 0, 1, 1, 0, 2},
                              {1, 0, 1, 2, 1, 0, 1, 1, 2, 0, 1, 1},
                              {2, 1, 0, 1, 1, 2, 1, 0, 1, 1, 2, 0}};
        double s[3][3] = {};
        for (std::size_t j = 0; j < 12; ++j)
        {
            double count = 0.0;
            // Genotypes count the other allele, so the allele coded 0 occurs 2 - g times. The
            // first marker has 0, 1 and 2, which gives 2 + 1 + 0 = 3 of 6 alleles and a mu of 0.5.
            // No marker here has a mu of 0 or 1, which would make the division below one by zero.
            for (std::size_t i = 0; i < 3; ++i)
                count += 2.0 - g[i][j];
            const double mu = count / 6.0;
            // Each cell is the mean over the 12 markers of the product of two differences from
            // component 0, scaled by mu * (1 - mu). For the first cell, the first marker adds 0.08
            // * 0.08 / 0.25 / 12, about 0.00213.
            for (std::size_t a = 0; a < 3; ++a)
                for (std::size_t b = 0; b < 3; ++b)
                    s[a][b] += (f(a + 1, j) - f(0, j)) * (f(b + 1, j) - f(0, j)) / (mu * (1.0 - mu)) / 12.0;
        }
        std::istringstream in(text);
        std::string heading;
        std::getline(in, heading);
        ASSERT_EQ("[S]", heading);
        tarn::matrix read_s;
        // The matrix is read from the same stream just after its heading, so its size line has to
        // follow directly.
        read_s.read(in);
        for (std::size_t a = 0; a < 3; ++a)
            for (std::size_t b = 0; b < 3; ++b)
                EXPECT_NEAR(read_s(a, b), s[a][b], 1e-12 * (1.0 + s[a][b]));

        // Each search starts where the previous block was found, so the blocks must appear in this
        // order. If one is missing, the position becomes npos and the searches after it fail as
        // well.
        std::size_t at = 0;
        for (const char* block : {"[S]\n", "[C]\n", "[S - C]\n", "[Standard Error of S]\n",
                                  "[(S - C) / Standard Error of S]\n", "[Variance Explained]\n",
                                  "[Fitted Only By Their Sum]\nedge 2,3 = above 0,1 + above 2,3\n"})
        {
            const std::size_t next = text.find(block, at);
            EXPECT_NE(next, std::string::npos) << block;
            at = next;
        }
    }

    TEST(diagnostics_cli, nonnegative_keeps_every_written_length_at_or_above_zero)
    {
        const temp_dir dir;
        const std::vector<std::string> inputs = write_inputs(dir);
        // A wrong topology for these frequencies pulls lengths below zero
        // when they are free.
        const std::string tree = dir.write("t.nwk", "((0:0.1,3:0.1):0.1,(1:0.1,2:0.1):0.1);");
        // The run without the option is the control: it must produce a negative length, or the run
        // with it would prove nothing about the bound.
        for (const bool nonnegative : {false, true})
        {
            std::vector<std::string> args = {"-mi", "400", "-ti", tree, "-to", "out.nwk"};
            if (nonnegative)
                args.push_back("-nn");
            args.insert(args.end(), inputs.begin(), inputs.end());
            const run_result r = run_mvgfit(args, dir.path());
            ASSERT_EQ(0, r.status) << r.err;
            const std::string fitted = dir.read("out.nwk");
            // In Newick a length follows a colon, so a colon and a minus sign mark a negative one.
            // The expected answer flips with the option, and a length written as -0 would count as
            // negative too.
            EXPECT_EQ(!nonnegative, fitted.find(":-") != std::string::npos) << fitted;
        }
    }
}
