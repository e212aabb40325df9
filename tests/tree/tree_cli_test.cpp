#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/output_text.hpp"
#include "cli/run_program.hpp"
#include "mvgfit/newick_node.hpp"
#include "tarn/matrix.hpp"
#include "tarn/tuning.hpp"
#include "tree_test_util.hpp"

namespace
{
    using tarn::matrix;
    using tarn::newick_node;
    using tarn::test::run_mvgfit;
    using tarn::test::run_result;
    using tarn::test::temp_dir;

    // As the whole of standard output, this means the run failed after the table was begun but
    // before a first row. Failures in the options themselves print nothing at all.
    const std::string header = "iter\tduration\tdelta-lle\tlog-likelihood\n";

    /// Distance between two labelled nodes, from the parent links alone.
    double distance(const newick_node& root, const std::string& a, const std::string& b)
    {
        // Holds a and each of its ancestors, with the distance climbed from a. In
        // ((0:0.1,1:0.2)x:0.3,2:0.4)r, starting at 0, it gets 0 for the leaf, 0.1 for x and 0.4
        // for r.
        std::map<const newick_node*, double> up;
        double sum = 0.0;
        for (const newick_node* p = root.find_name(a); p != nullptr; p = p->get_parent())
        {
            up[p] = sum;
            // A length belongs to the edge above its node, so a length on the root is on no path
            // and is left out.
            if (p->get_parent() != nullptr)
                sum += p->get_length();
        }
        sum = 0.0;
        // Climbs from b to the first node that is also above a, or is a itself. From leaf 2 in the
        // example, 0.4 leads to r, which adds its 0.4 for a total of 0.8. There is no null test:
        // both names must exist in this tree, and then the root at the latest ends the loop.
        for (const newick_node* p = root.find_name(b);; p = p->get_parent())
        {
            if (up.count(p) != 0)
                return sum + up[p];
            sum += p->get_length();
        }
    }

    // One command line that must fail. The two expected texts are compared whole, including the
    // final newline of the error.
    struct failure_case
    {
        const char* name;
        std::size_t k;
        // When empty, no tree file is written and no --tin is added in front of the options.
        std::string tree;
        std::vector<std::string> options;
        std::string out;
        std::string err;
    };

    TEST(tree_cli, every_tree_failure_is_reported_with_status_1)
    {
        // The smallest depth that is refused. The message names the limit itself, one less than
        // this.
        const std::size_t deep = tarn::tuning::newick_max_depth + 1;
        const failure_case cases[] = {
            {"text after the tree", 3, "((0,1),2); (c);", {}, header,
             "expected end of stream but encountered  '(c);'\n"},
            {"missing final semicolon", 3, "((0,1),2)", {}, header,
             "expected symbol ';' but encountered end of stream\n"},
            {"unclosed list", 3, "((0,1),2;", {}, header,
             "expected symbol ')' but encountered symbol ';'\n"},
            {"control character", 3, "((0:1\x01,1),2);", {}, header,
             "expected symbol ')' but encountered ASCII code 1\n"},
            {"control character after the tree", 3, "((0,1),2);\x01", {}, header,
             "expected end of stream but encountered  '\x01'\n"},
            {"length with exponent", 3, "((0:1e-3,1),2);", {}, header,
             "expected symbol ')' but encountered symbol 'e'\n"},
            {"colon without length", 3, "((0:,1),2);", {}, header,
             "expected a floating-point value but did not encounter any digits\n"},
            {"sign without digits", 3, "((0:-,1),2);", {}, header,
             "expected a length but encountered '-'\n"},
            {"nesting too deep", 3, std::string(deep, '(') + "0,1,2" + std::string(deep, ')') + ";", {}, header,
             "invalid Newick tree: parentheses nested deeper than " +
                 std::to_string(tarn::tuning::newick_max_depth) + " levels\n"},
            {"leaf without name", 3, "((0,1),2,);", {}, header,
             "invalid Newick tree: at least one leaf node has no name\n"},
            {"duplicate leaf", 3, "((0,1),1);", {}, header, "invalid Newick tree; duplicate leaf node name '1'\n"},
            {"missing leaf", 3, "((0,3),2);", {}, header, "invalid Newick tree: missing leaf named '1'\n"},
            {"leading zero", 3, "((00,1),2);", {}, header, "invalid Newick tree: missing leaf named '0'\n"},
            {"too many leaves", 3, "((0,1),2,3);", {}, header,
             "inconsistent component sizes 4 and 3 in Newick tree and F matrix\n"},
            {"too few leaves", 3, "(0,1);", {}, header,
             "inconsistent component sizes 2 and 3 in Newick tree and F matrix\n"},
            {"single component", 1, "0;", {}, header, "invalid model: there are no parameters to fit\n"},
            {"--tout without --tin", 3, "", {"--tout", "out.nwk"}, "",
             "invalid specification of --tout option without --tin option\n"},
            {"--tin with --cin", 3, "((0,1),2);", {"--cin", "c.matrix"}, "",
             "only one of --ain, --cin, and --tin options may be specified\n"},
            {"--tin without its argument", 3, "", {"--tin"}, "", "missing argument for option --tin\n"},
        };
        for (const failure_case& c : cases)
        {
            temp_dir dir;
            // An iteration limit, so that a tree wrongly accepted cannot run forever.
            std::vector<std::string> args = c.options;
            // Inserting at the front twice gives the order --tin file, -mi 2, options. The case's
            // own options thus stay last, which the test for a trailing --tin below relies on.
            args.insert(args.begin(), {"-mi", "2"});
            if (!c.tree.empty())
                args.insert(args.begin(), {"--tin", dir.write("tree.nwk", c.tree)});
            const std::vector<std::string> inputs = tarn::test::write_small_inputs(dir, c.k);
            // A bare --tin must remain the last argument. Input paths added after it would be
            // taken as its argument, and the case would no longer test a missing one.
            if (args.back() != "--tin")
                args.insert(args.end(), inputs.begin(), inputs.end());
            const run_result r = run_mvgfit(args, dir.path());
            // These checks do not end the test, so one wrong case still lets the later ones run;
            // the name tells them apart.
            EXPECT_EQ(1, r.status) << c.name;
            EXPECT_EQ(c.out, r.out) << c.name;
            EXPECT_EQ(c.err, r.err) << c.name;
        }
    }

    TEST(tree_cli, missing_tree_file_reads_as_empty)
    {
        temp_dir dir;
        // Only the path is formed here; nothing is written to it.
        std::vector<std::string> args{"--tin", dir.file("absent.nwk")};
        for (const std::string& path : tarn::test::write_small_inputs(dir, 3))
            args.push_back(path);
        const run_result r = run_mvgfit(args);
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(header, r.out);
        // The same message as for a text that lacks its final semicolon: an absent file is not
        // reported by name.
        EXPECT_EQ("expected symbol ';' but encountered end of stream\n", r.err);
    }

    /// Runs three iterations on a small problem with the given output options.
    run_result run_small(const temp_dir& dir, std::vector<std::string> options)
    {
        // The inner node and the root have labels, so the written tree can be checked for them;
        // the root has no length, so none may appear there either. The limit of 3 is what gives
        // expect_table its three rows.
        std::vector<std::string> args{"--tin", dir.write("tree.nwk", "((0:0.1,1:0.2)x:0.3,2:0.4)r;"), "-mi", "3"};
        args.insert(args.end(), options.begin(), options.end());
        // Three rows for the three leaves 0 to 2, which makes C a 2 x 2 matrix, and four columns
        // to match the four of the genotype file.
        const std::string f = "3 4\n0.5 0.4 0.6 0.5\n0.6 0.3 0.7 0.35\n0.45 0.5 0.4 0.6\n";
        args.push_back(dir.write("g.dgm", "2 4\n0 1 2 1\n1 1 0 3\n"));
        args.push_back(dir.write("f.matrix", f));
        return run_mvgfit(args, dir.path());
    }

    void expect_table(const std::vector<std::string>& lines)
    {
        ASSERT_LE(4u, lines.size());
        EXPECT_EQ("iter\tduration\tdelta-lle\tlog-likelihood", lines[0]);
        // Durations and fitted values are checked for form only. Both scientific columns need 16
        // decimals and a two-digit exponent, so inf and nan do not match.
        const std::regex row("[1-3]\t[0-9]+\\.[0-9]{6}\t-?[0-9]\\.[0-9]{16}e[-+][0-9]{2}\t-?[0-9]\\.[0-9]{16}e[-+][0-9]{2}");
        for (std::size_t i = 1; i <= 3; ++i)
        {
            EXPECT_TRUE(std::regex_match(lines[i], row)) << lines[i];
            // The pattern takes 1, 2 or 3 in any row; this ties row i to iteration i.
            EXPECT_EQ(std::to_string(i), lines[i].substr(0, 1));
        }
        EXPECT_EQ("", lines[4]);
        // Finding the text at position 0 means the line starts with it; the value after it is left
        // open.
        EXPECT_EQ(0u, lines[5].find("log likelihood = "));
    }

    /// C as the tree's path lengths give it: the part shared by the paths
    /// from leaf 0 to leaves i+1 and j+1.
    matrix c_of_tree(const newick_node& tree, std::size_t rk)
    {
        matrix c(rk, rk);
        for (std::size_t i = 0; i < rk; ++i)
            for (std::size_t j = 0; j < rk; ++j)
            {
                const std::string a = std::to_string(i + 1);
                const std::string b = std::to_string(j + 1);
                // With lengths 0.1, 0.2, 0.3 and 0.4 for 0, 1, x and 2, the distances are d(0,1) =
                // 0.3, d(0,2) = 0.8 and d(1,2) = 0.9. Cell (1,0) is then (0.8 + 0.3 - 0.9) / 2 =
                // 0.1, the edge of leaf 0. On the diagonal d(a,a) is 0, which leaves d(0,a).
                c(i, j) = (distance(tree, "0", a) + distance(tree, "0", b) - distance(tree, a, b)) / 2.0;
            }
        return c;
    }

    TEST(tree_cli, results_to_files)
    {
        temp_dir dir;
        const run_result r = run_small(dir, {"--tout", "out.nwk", "--cout", "c.matrix"});
        ASSERT_EQ(0, r.status) << r.err;
        EXPECT_EQ("", r.err);
        const std::vector<std::string> lines = tarn::test::lines_of(r.out);
        expect_table(lines);
        // Six lines of table and summary plus two notices, so neither C nor the tree may also
        // appear on standard output.
        ASSERT_EQ(8u, lines.size());
        EXPECT_EQ("Writing C matrix to c.matrix", lines[6]);
        EXPECT_EQ("Writing tree to out.nwk", lines[7]);

        // The input's shape and labels, every edge with a length in the
        // default format, the root still without one.
        const std::string written = dir.read("out.nwk");
        // A minus sign is allowed: the form of the tree is tested here, not the sign of the fitted
        // lengths.
        const std::string number = "-?[0-9.]+(e[-+][0-9]+)?";
        EXPECT_TRUE(std::regex_match(written, std::regex("\\(\\(0:" + number + ",1:" + number + "\\)x:" + number +
                                                         ",2:" + number + "\\)r;\n")))
            << written;

        // The tree written carries the C written, to the tree's six digits.
        const newick_node::pointer tree = newick_node::read(dir.file("out.nwk"));
        matrix c;
        c.read(dir.file("c.matrix").c_str());
        const matrix expected = c_of_tree(*tree, 2);
        ASSERT_EQ(2u, c.get_height());
        // Rounding to six significant digits changes a length by at most 5 parts in a million. The
        // relative tolerance is twice that, and the small constant keeps a cell at or near zero
        // from needing an exact match.
        for (std::size_t i = 0; i < 2; ++i)
            for (std::size_t j = 0; j < 2; ++j)
                EXPECT_NEAR(expected(i, j), c(i, j), 1e-5 * std::fabs(c(i, j)) + 1e-12);
    }

    TEST(tree_cli, results_to_standard_output)
    {
        temp_dir dir;
        const run_result r = run_small(dir, {});
        ASSERT_EQ(0, r.status) << r.err;
        const std::vector<std::string> lines = tarn::test::lines_of(r.out);
        expect_table(lines);
        // The exact count makes the indexing below valid: 0 to 5 table and summary, 6 to 9 C with
        // its title and size, 10 and 11 blank, 12 and 13 the tree.
        ASSERT_EQ(14u, lines.size());
        EXPECT_EQ("[C Matrix]", lines[6]);
        EXPECT_EQ("2 2", lines[7]);
        // The first blank line closes the matrix block, the second opens the tree block; the
        // latter is there even when C goes to a file.
        EXPECT_EQ("", lines[10]);
        EXPECT_EQ("", lines[11]);
        EXPECT_EQ("[Tree]", lines[12]);
        // C went to standard output, so the tree takes its scientific format.
        const std::string tree = lines[13] + "\n";
        // Comparing with the end of the raw output shows that the tree comes last and ends in a
        // newline, which the split lines cannot show.
        EXPECT_EQ(tree, r.out.substr(r.out.size() - tree.size()));
        const std::string number = "-?[0-9]\\.[0-9]{16}e[-+][0-9]{2}";
        EXPECT_TRUE(std::regex_match(tree, std::regex("\\(\\(0:" + number + ",1:" + number + "\\)x:" + number +
                                                      ",2:" + number + "\\)r;\n")))
            << tree;
    }

    TEST(tree_cli, tree_to_standard_output_with_c_in_a_file)
    {
        temp_dir dir;
        const run_result r = run_small(dir, {"--cout", "c.matrix"});
        ASSERT_EQ(0, r.status) << r.err;
        const std::vector<std::string> lines = tarn::test::lines_of(r.out);
        expect_table(lines);
        ASSERT_EQ(10u, lines.size());
        EXPECT_EQ("Writing C matrix to c.matrix", lines[6]);
        EXPECT_EQ("", lines[7]);
        EXPECT_EQ("[Tree]", lines[8]);
        // Standard output keeps its default format: at most six digits.
        const std::string number = "-?[0-9]+(\\.[0-9]+)?(e[-+][0-9]+)?";
        EXPECT_TRUE(std::regex_match(lines[9], std::regex("\\(\\(0:" + number + ",1:" + number + "\\)x:" + number +
                                                          ",2:" + number + "\\)r;")))
            << lines[9];
        // The pattern alone would also accept a long form such as 1.0000000000000001e-01; a run of
        // seven zeros gives that away.
        EXPECT_EQ(std::string::npos, lines[9].find("0000000"));
    }

    TEST(tree_cli, tree_at_the_nesting_limit_runs_through)
    {
        // Leaf 0 at the bottom of a chain as deep as the reader allows: every
        // recursive step (reading, re-rooting twice, paths, decoding, writing)
        // meets the deepest tree the program accepts.
        std::string chain = "0:0.001";
        // Starts at 1 because the outer list below adds the last level. With a limit of 3 the loop
        // wraps twice, and the text becomes (((0:0.001):0.001):0.001,1:0.5);
        for (std::size_t level = 1; level < tarn::tuning::newick_max_depth; ++level)
            chain = "(" + chain + "):0.001";
        const std::string text = "(" + chain + ",1:0.5);";
        temp_dir dir;
        std::vector<std::string> args{"--tin", dir.write("tree.nwk", text), "--tout", "out.nwk", "-mi", "1"};
        for (const std::string& path : tarn::test::write_small_inputs(dir, 2))
            args.push_back(path);
        const run_result r = run_mvgfit(args, dir.path());
        ASSERT_EQ(0, r.status) << r.err;
        const newick_node::pointer fitted = newick_node::read(dir.file("out.nwk"));
        const newick_node::pointer input = newick_node::read(dir.file("tree.nwk"));
        // Ids in visiting order. Equal lists mean that the tree written and read again has as many
        // nodes, met in the same order, as the input.
        std::vector<int> fitted_ids, input_ids;
        fitted->for_each([&fitted_ids](const newick_node& n) { fitted_ids.push_back(n.get_id()); });
        input->for_each([&input_ids](const newick_node& n) { input_ids.push_back(n.get_id()); });
        EXPECT_EQ(input_ids, fitted_ids);
        // The path from the root down to leaf 0 has the root, one node for each pass of the loop
        // and the leaf: 4 nodes for a limit of 3, which is the id expected.
        EXPECT_EQ(static_cast<int>(tarn::tuning::newick_max_depth) + 1, fitted->find_name("0")->get_id());
    }

    TEST(tree_cli, uncreatable_tree_file_fails_before_the_fit)
    {
        temp_dir dir;
        // Nothing creates the directory "missing", so the tree file cannot be opened.
        const run_result r = run_small(dir, {"--tout", "missing/out.nwk", "--cout", "c.matrix"});
        EXPECT_EQ(1, r.status);
        EXPECT_EQ("failed to create tree 'missing/out.nwk'\n", r.err);
        // Not even the table header is printed, so the path is tried before the fit begins, and no
        // C matrix is left behind by the failed run.
        EXPECT_EQ("", r.out);
        EXPECT_FALSE(dir.exists("c.matrix"));
    }
}
