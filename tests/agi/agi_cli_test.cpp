#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "agi/agi_test_data.hpp"
#include "cli/output_text.hpp"
#include "cli/run_program.hpp"
#include "mvgfit/shunting_yard.hpp"

namespace
{
    namespace data = tarn::test::agi;
    using tarn::test::run_mvgfit;
    using tarn::test::temp_dir;

    /// The admixture graph block: everything after its heading, as name and
    /// value in printed order. Every line must have the block's shape.
    std::vector<std::pair<std::string, double>> read_block(const std::string& out)
    {
        const std::string heading = "\n\n[Admixture Graph Output]\n";
        const std::size_t at = out.find(heading);
        EXPECT_NE(std::string::npos, at) << out;
        std::vector<std::pair<std::string, double>> block;
        if (at == std::string::npos)
            return block;
        const std::regex shape("([A-Za-z][A-Za-z0-9_]*)\t(-?[0-9]\\.[0-9]{16}e[-+][0-9]{2,3})");
        for (const std::string& line : tarn::test::lines_of(out.substr(at + heading.size())))
        {
            std::smatch m;
            EXPECT_TRUE(std::regex_match(line, m, shape)) << "line '" << line << "'";
            if (m.size() == 3)
                block.emplace_back(m[1], std::stod(m[2]));
        }
        EXPECT_EQ('\n', out.back());
        return block;
    }

    std::vector<std::string> names_of(const std::vector<std::pair<std::string, double>>& block)
    {
        std::vector<std::string> names;
        for (const auto& entry : block)
            names.push_back(entry.first);
        return names;
    }

    /// The lower triangle of the "[C Matrix]" printed on standard output.
    std::vector<double> read_printed_c(const std::string& out)
    {
        const std::size_t at = out.find("[C Matrix]\n");
        EXPECT_NE(std::string::npos, at);
        std::istringstream in(out.substr(at + 11));
        std::size_t h = 0, w = 0;
        in >> h >> w;
        std::vector<double> cells(h * w);
        for (double& cell : cells)
            in >> cell;
        std::vector<double> lower;
        for (std::size_t r = 0; r < h; ++r)
            for (std::size_t k = 0; k <= r; ++k)
                lower.push_back(cells[r * w + k]);
        return lower;
    }
    struct example_files
    {
        temp_dir dir;
        std::string agi, g, f;

        explicit example_files(const std::string& graph = data::example_graph)
            : agi(dir.write("graph.agi", graph))
            , g(dir.write("g.dgm", data::small_g))
            , f(dir.write("f.matrix", data::small_f))
        {
        }
    };

    TEST(agi_cli, prints_the_table_the_results_and_the_block_in_order)
    {
        example_files in;
        const auto r = run_mvgfit({ "--ain", in.agi, "-mi", "4", in.g, in.f });
        ASSERT_EQ(0, r.status) << r.err;
        EXPECT_EQ("", r.err);

        const std::vector<std::string> lines = tarn::test::lines_of(r.out);
        ASSERT_GE(lines.size(), 20u) << r.out;
        EXPECT_EQ("iter\tduration\tdelta-lle\tlog-likelihood", lines[0]);
        const std::regex table_line("[1-4]\t[0-9]+\\.[0-9]{6}\t-?[0-9]\\.[0-9]{16}e[-+][0-9]{2,3}\t"
                                    "-?[0-9]\\.[0-9]{16}e[-+][0-9]{2,3}");
        for (std::size_t n = 1; n <= 4; ++n)
        {
            EXPECT_TRUE(std::regex_match(lines[n], table_line)) << lines[n];
            EXPECT_EQ(std::to_string(n), lines[n].substr(0, lines[n].find('\t')));
        }
        EXPECT_EQ("", lines[5]);
        EXPECT_EQ(0u, lines[6].find("log likelihood = ")) << lines[6];
        EXPECT_EQ("[C Matrix]", lines[7]);
        EXPECT_EQ("2 2", lines[8]);
        // The matrix rows, the blank line that ends the C output, the blank
        // line that opens the block, then its heading.
        EXPECT_EQ(2u, std::count(lines[9].begin(), lines[9].end(), '\t') + std::count(lines[10].begin(), lines[10].end(), '\t'));
        EXPECT_EQ("", lines[11]);
        EXPECT_EQ("", lines[12]);
        EXPECT_EQ("[Admixture Graph Output]", lines[13]);
        EXPECT_EQ(22u, lines.size());

        // Branch lengths first, each list in file order, although the
        // parameter vector holds the proportion first.
        const auto block = read_block(r.out);
        EXPECT_EQ((std::vector<std::string>{ "a", "b", "c", "d", "e", "f", "g", "p" }), names_of(block));

        // The printed values are the ones that gave the printed C.
        std::map<std::string, double> values(block.begin(), block.end());
        const std::vector<double> printed_c = read_printed_c(r.out);
        const char* const expressions[] = { "(1 - p) * (b + e + g + f + a) + p * (b + d + a)",
                                            "p * a + (1 - p) * (g + f + a)", "c + g + f + a" };
        ASSERT_EQ(3u, printed_c.size());
        for (std::size_t n = 0; n < 3; ++n)
            EXPECT_NEAR(printed_c[n], tarn::shunting_yard(expressions[n]).evaluate(values),
                        1e-14 * std::fabs(printed_c[n]))
                << expressions[n];
        for (const auto& entry : block)
        {
            EXPECT_GT(entry.second, 0.0) << entry.first;
            if (entry.first == "p")
            {
                EXPECT_LT(entry.second, 1.0);
            }
        }
    }

    TEST(agi_cli, follows_the_written_c_file_with_the_block)
    {
        example_files in;
        const std::string c_path = in.dir.file("c.matrix");
        const auto r = run_mvgfit({ "-ai", in.agi, "-co", c_path, "-mi", "2", in.g, in.f });
        ASSERT_EQ(0, r.status) << r.err;
        const std::string written = "\nWriting C matrix to " + c_path + "\n\n[Admixture Graph Output]\n";
        EXPECT_NE(std::string::npos, r.out.find(written)) << r.out;
        EXPECT_EQ(std::string::npos, r.out.find("[C Matrix]"));
        EXPECT_EQ(8u, read_block(r.out).size());
        EXPECT_EQ(0u, in.dir.read("c.matrix").find("2 2\n"));
    }

    TEST(agi_cli, describes_the_starting_point_when_no_iteration_runs)
    {
        // Every vertex but the start steps one parameter by 1; the steps of
        // the proportion (to 1.5) are refused, the others are worse or
        // better, but every printed value is 0.5 or 1.5 and p stays 0.5.
        example_files in;
        const auto r = run_mvgfit({ "--ain", in.agi, "--max-time", "0", in.g, in.f });
        ASSERT_EQ(0, r.status) << r.err;
        EXPECT_EQ(0u, r.out.find("iter\tduration\tdelta-lle\tlog-likelihood\n\nlog likelihood = ")) << r.out;
        int stepped = 0;
        for (const auto& entry : read_block(r.out))
        {
            EXPECT_TRUE(entry.second == 0.5 || entry.second == 1.5) << entry.first << " " << entry.second;
            stepped += entry.second == 1.5;
        }
        EXPECT_LE(stepped, 1);
        EXPECT_NE(std::string::npos, r.out.find("\np\t5.0000000000000000e-01\n")) << r.out;
    }

    TEST(agi_cli, ignores_declared_names_that_no_expression_uses)
    {
        // h and q are declared but unused: the run must be the very same run
        // as without them (a further parameter would change the simplex), and
        // they are not printed.
        const std::string with_unused = "a b c d e f g h\n"
                                        "q p\n"
                                        "3\n"
                                        "(1 - p) * (b + e + g + f + a) + p * (b + d + a)\n"
                                        "p * a + (1 - p) * (g + f + a)\n"
                                        "c + g + f + a\n";
        example_files plain;
        example_files extended(with_unused);
        const auto r1 = run_mvgfit({ "--ain", plain.agi, "-mi", "50", plain.g, plain.f });
        const auto r2 = run_mvgfit({ "--ain", extended.agi, "-mi", "50", extended.g, extended.f });
        ASSERT_EQ(0, r1.status) << r1.err;
        ASSERT_EQ(0, r2.status) << r2.err;
        EXPECT_EQ(tarn::test::without_durations(r1.out), tarn::test::without_durations(r2.out));
        EXPECT_EQ((std::vector<std::string>{ "a", "b", "c", "d", "e", "f", "g", "p" }), names_of(read_block(r2.out)));
    }

    TEST(agi_cli, reports_input_errors_with_exit_status_1)
    {
        example_files in;
        const std::string bad = in.dir.write("bad.agi", "a b\np\n3\na\nb\na + q\n");
        const std::string three_rows_k4 = in.dir.write("k4.agi", "a\np\n4\na\na\na\na\na\na\n");
        const std::string no_params = in.dir.write("constant.agi", "a\np\n3\n1\n0.5\n1\n");
        const std::string missing = in.dir.file("missing.agi");
        const std::string prefix = "error reading admixture graph input from file '";
        const struct
        {
            const char* what;
            std::vector<std::string> args;
            std::string err;
            std::string out;
        } cases[] = {
            { "undeclared name", { "--ain", bad, in.g, in.f },
              prefix + bad + "': undefined variable name 'q' in expression\n", "" },
            { "missing file", { "--ain", missing, in.g, in.f }, prefix + missing + "': unexpected end of file\n", "" },
            // The graph is read before the positional arguments are looked at.
            { "graph before positional arguments", { "--ain", bad }, prefix + bad + "': undefined variable name 'q' in expression\n", "" },
            { "graph before a bad G", { "--ain", missing, in.dir.file("none.dgm"), in.f },
              prefix + missing + "': unexpected end of file\n", "" },
            { "K differs from F", { "--ain", three_rows_k4, in.g, in.f },
              "inconsistent component sizes 4 and 3 in AGI file and F matrix.\n", "" },
            { "no positional arguments", { "--ain", in.agi }, "not enough arguments\n", "" },
            { "with --cin", { "--ain", in.agi, "--cin", in.f, in.g, in.f },
              "only one of --ain, --cin, and --tin options may be specified\n", "" },
            { "a graph without parameters", { "--ain", no_params, in.g, in.f },
              "invalid model: there are no parameters to fit\n", "iter\tduration\tdelta-lle\tlog-likelihood\n" },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.what);
            const auto r = run_mvgfit(c.args);
            EXPECT_EQ(1, r.status);
            EXPECT_EQ(c.err, r.err);
            EXPECT_EQ(c.out, r.out);
        }
    }

    TEST(agi_cli, fits_a_two_component_graph_given_as_a_megabyte_line)
    {
        // K = 2: one expression, C is [1x1]. The expression nests half a
        // million parentheses around a + b.
        const std::size_t depth = 1 << 19;
        temp_dir dir;
        const std::string agi =
            dir.write("graph.agi", "a b\n \n2\n" + std::string(depth, '(') + "a + b" + std::string(depth, ')') + "\n");
        const std::string g = dir.write("g.dgm", data::small_g);
        const std::string f = dir.write("f.matrix", "2 5\n0.5 0.4 0.6 0.3 0.55\n0.6 0.35 0.7 0.4 0.5\n");
        const auto r = run_mvgfit({ "--ain", agi, "-mi", "3", g, f });
        ASSERT_EQ(0, r.status) << r.err;
        EXPECT_NE(std::string::npos, r.out.find("[C Matrix]\n1 1\n")) << r.out;
        const auto block = read_block(r.out);
        ASSERT_EQ(2u, block.size());
        EXPECT_EQ("a", block[0].first);
        EXPECT_EQ("b", block[1].first);
        EXPECT_NEAR(block[0].second + block[1].second, read_printed_c(r.out).at(0), 1e-15);

        const std::string broken = dir.write("broken.agi", "a b\n \n2\n" + std::string(depth, '(') + "a + b\n");
        const auto e = run_mvgfit({ "--ain", broken, g, f });
        EXPECT_EQ(1, e.status);
        EXPECT_EQ("error reading admixture graph input from file '" + broken + "': mismatched parentheses\n", e.err);
    }

    TEST(agi_cli, recovers_the_admixture_proportion_of_simulated_data)
    {
        // D is admixed: a fraction p = 0.3 of it comes from the B side. With
        // J = 4000 markers the maximum-likelihood p of such data scatters
        // with a standard deviation of about 0.011 (0.016 at J = 2000, from
        // 100 simulated data sets), so 0.06 is more than five of them.
        //
        // The six cells of C determine the six parameters, so the maximum of
        // the likelihood is where C equals the sample covariance of the data;
        // the fit must reach that closed-form answer up to the simplex's own
        // precision, which is far finer than the sampling error.
        const data::graph_parameters truth{ 0.1, 0.2, 0.3, 0.1, 0.1, 0.3 };
        const data::simulated_data sim(truth, 4000, 20261217);
        const data::graph_parameters best = data::graph_parameters::from_covariance(sim.sample_c);
        ASSERT_GT(best.p, 0.0);
        ASSERT_LT(best.p, 1.0);
        for (const double length : { best.a, best.b, best.c, best.d, best.e })
            ASSERT_GT(length, 0.0);

        temp_dir dir;
        const std::string agi = dir.write("graph.agi", data::identifiable_graph);
        const std::string g = dir.write("g.dgm", sim.g_text);
        const std::string f = dir.write("f.matrix", sim.f_text);
        const auto r = run_mvgfit({ "--ain", agi, "--max-iterations", "4000", g, f });
        ASSERT_EQ(0, r.status) << r.err;

        const auto block = read_block(r.out);
        EXPECT_EQ((std::vector<std::string>{ "a", "b", "c", "d", "e", "p" }), names_of(block));
        std::map<std::string, double> fit(block.begin(), block.end());

        EXPECT_NEAR(truth.p, fit["p"], 0.06);
        EXPECT_NEAR(best.p, fit["p"], 1e-4);
        EXPECT_NEAR(best.a, fit["a"], 1e-4);
        EXPECT_NEAR(best.b, fit["b"], 1e-4);
        EXPECT_NEAR(best.c, fit["c"], 1e-4);
        EXPECT_NEAR(best.d, fit["d"], 1e-4);
        EXPECT_NEAR(best.e, fit["e"], 1e-4);

        const std::vector<double> printed_c = read_printed_c(r.out);
        const std::size_t lower[] = { 0, 3, 4, 6, 7, 8 };
        ASSERT_EQ(6u, printed_c.size());
        for (std::size_t n = 0; n < 6; ++n)
            EXPECT_NEAR(sim.sample_c[lower[n]], printed_c[n], 1e-5) << "cell " << n;
    }
}
