/*
 * Checks the tree controller without running a fit: the order of its parameters, the C it decodes
 * from them, the trees its constructor refuses and the results it prints. tree_settings turns a
 * tree text into settings by writing it and matching inputs to a temp_dir, and each controller is
 * built from such settings. decode then takes edge lengths to the lower triangle of C, while emit
 * passes a chosen point through a simplex to emit_results and returns the captured standard
 * output. Expected values are worked by hand or, for the larger trees, taken from leaf distances.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "mvgfit/simplex.hpp"
#include "mvgfit/tree_controller.hpp"
#include "tree_test_util.hpp"

namespace
{
    using tarn::matrix;
    using tarn::newick_node;
    using tarn::test::temp_dir;
    typedef tarn::basic_tree_controller<double> tree_controller;
    typedef tarn::basic_simplex<double> simplex;

    /// Settings for a tree run over k components, the tree given as text.
    std::unique_ptr<tarn::basic_settings<double>> tree_settings(const temp_dir& dir, std::size_t k,
                                                                const std::string& tree,
                                                                std::vector<std::string> extra = {})
    {
        // The arguments follow the order of a command line: the tree, further options, then the
        // input files. The inputs are made for k components whatever the tree says, so a test can
        // make the two disagree.
        std::vector<std::string> command{"--tin", dir.write("tree.nwk", tree)};
        command.insert(command.end(), extra.begin(), extra.end());
        for (const std::string& path : tarn::test::write_small_inputs(dir, k))
            command.push_back(path);
        return tarn::test::make_settings(command);
    }

    // C has one row fewer than there are components, since leaf 0 serves as the root. The fill
    // value marks cells the decoder leaves alone; a test that reads the upper triangle must expect
    // it there.
    matrix decode(tree_controller& controller, const std::vector<double>& params, double fill = -7.0)
    {
        const std::size_t rk = controller.get_rk();
        matrix c(rk, rk);
        c.fill(fill);
        EXPECT_TRUE(controller._decode_lower(c, params));
        return c;
    }

    TEST(tree_controller, worked_example)
    {
        temp_dir dir;
        const auto settings = tree_settings(dir, 3, "((0:1,1:2)x:3,2:4);");
        tree_controller controller(*settings);
        // The lengths come in the order in which a walk from leaf 0 meets the edges, which for
        // this tree is also the order in the text.
        EXPECT_EQ((std::vector<double>{1, 2, 3, 4}), controller.init_parameters());

        const matrix c = decode(controller, {1, 2, 3, 4});
        // Leaf 1 is reached from 0 over 1 + 2 = 3 and leaf 2 over 1 + 3 + 4 = 8. The two paths
        // share only the edge of leaf 0, hence 1 in cell (1,0).
        EXPECT_EQ(3.0, c(0, 0));
        EXPECT_EQ(1.0, c(1, 0));
        EXPECT_EQ(8.0, c(1, 1));
        // Only the lower triangle is written.
        EXPECT_EQ(-7.0, c(0, 1));
    }

    TEST(tree_controller, each_edge_enters_the_cells_whose_paths_share_it)
    {
        temp_dir dir;
        const auto settings = tree_settings(dir, 3, "((0:1,1:2)x:3,2:4);");
        tree_controller controller(*settings);
        // Parameters: edge 0-x, edge 1-x, edge x-root, edge 2-root. Cells: (0,0), (1,0), (1,1).
        const double expected[4][3] = {{1, 1, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 1}};
        // Every cell is a sum of edge lengths, so setting one length to 1 and the rest to 0 shows
        // which cells that edge enters. The edge of leaf 0 is on both paths and enters all three;
        // the last two edges both lie only on the path to leaf 2 and give equal rows.
        for (std::size_t p = 0; p < 4; ++p)
        {
            std::vector<double> unit(4, 0.0);
            unit[p] = 1.0;
            const matrix c = decode(controller, unit);
            EXPECT_EQ(expected[p][0], c(0, 0)) << "parameter " << p;
            EXPECT_EQ(expected[p][1], c(1, 0)) << "parameter " << p;
            EXPECT_EQ(expected[p][2], c(1, 1)) << "parameter " << p;
        }
        // Negative and zero lengths are not the controller's business.
        const matrix c = decode(controller, {-1, 0, 2, -5});
        // The same sums with signs: -1 + 0 = -1 for leaf 1, -1 for the shared edge, and -1 + 2 - 5
        // = -4 for leaf 2.
        EXPECT_EQ(-1.0, c(0, 0));
        EXPECT_EQ(-1.0, c(1, 0));
        EXPECT_EQ(-4.0, c(1, 1));
    }

    TEST(tree_controller, bifurcating_root_gives_two_parameters_whose_sum_counts)
    {
        temp_dir dir;
        const auto settings = tree_settings(dir, 4, "((0:1,1:2)x:3,(2:4,3:5)y:6);");
        tree_controller controller(*settings);
        // Rooted at 0: x, then 1, the old root (edge x-root), y (edge root-y), 2 and 3.
        EXPECT_EQ((std::vector<double>{1, 2, 3, 6, 4, 5}), controller.init_parameters());
        const matrix expected = decode(controller, {1, 2, 3, 6, 4, 5});
        // The sums for these lengths: leaf 2 is at 1 + 3 + 6 + 4 = 14, leaf 3 at 1 + 3 + 6 + 5 =
        // 15, and their paths share 1 + 3 + 6 = 10. The zeros above the diagonal only fill the
        // array and are not compared.
        const double lower[3][3] = {{3, 0, 0}, {1, 14, 0}, {1, 10, 15}};
        for (std::size_t i = 0; i < 3; ++i)
            for (std::size_t j = 0; j <= i; ++j)
                EXPECT_EQ(lower[i][j], expected(i, j)) << i << "," << j;
        // Moves length from one side of the old root to the other. The pair 3 and 6 becomes 1 and
        // 8, 3.5 and 5.5, or 11 and -2, always with the sum 9. These values are exact in binary,
        // so the cells can be compared for equality.
        for (double t : {-2.0, 0.5, 8.0})
        {
            const matrix moved = decode(controller, {1, 2, 3 + t, 6 - t, 4, 5});
            for (std::size_t i = 0; i < 3; ++i)
                for (std::size_t j = 0; j <= i; ++j)
                    EXPECT_EQ(expected(i, j), moved(i, j)) << "t " << t;
        }
    }

    /// Distance between two leaves, from the parent links of the input tree.
    double distance(const newick_node& root, const std::string& a, const std::string& b)
    {
        // Distance from a to itself and to each node above it, the root included. The root's own
        // length is never added, as no edge lies above it.
        std::map<const newick_node*, double> up;
        double sum = 0.0;
        for (const newick_node* p = root.find_name(a); p != nullptr; p = p->get_parent())
        {
            up[p] = sum;
            if (p->get_parent() != nullptr)
                sum += p->get_length();
        }
        sum = 0.0;
        // Ends at the first node shared with the path from a. Both labels must be in the tree: the
        // root is then in the map, and the climb cannot run past it.
        for (const newick_node* p = root.find_name(b);; p = p->get_parent())
        {
            if (up.count(p) != 0)
                return sum + up[p];
            sum += p->get_length();
        }
    }

    TEST(tree_controller, c_agrees_with_leaf_distances_on_a_larger_tree)
    {
        // Rooted at 0, the shared part of the paths to i and j is
        // (d(0,i) + d(0,j) - d(i,j)) / 2, whatever the shape of the tree.
        const char* const trees[] = {
            "(((0:1.5,3:0.25)a:2,(4:3,(1:0.5,6:1)b:0.75)c:1)d:0.5,(2:4,5:2.5)e:1.25,7:0.125)r:9;",
            "(1:1,(2:2,(3:3,(4:4,(0:5,5:6):7):8):9):10);",
            "(3:0.5,(0:1,2:1.5)5:2,1:3);",
        };
        // The first tree has a root with three children and a length of its own, which must not
        // count. In the second, leaf 0 lies at the bottom of a chain. In the third, an inner node
        // is labelled 5, a number that is not a leaf there.
        for (const char* text : trees)
        {
            temp_dir dir;
            // A separate copy read from the same text. It supplies the component count and the
            // distances, so the expected values do not depend on the controller's tree.
            const newick_node::pointer tree = newick_node::read(dir.write("copy.nwk", text));
            const std::size_t k = tree->find_leafs().size();
            const auto settings = tree_settings(dir, k, text);
            tree_controller controller(*settings);
            const std::vector<double> params = controller.init_parameters();
            std::size_t nodes = 0;
            tree->for_each([&nodes](const newick_node&) { ++nodes; });
            // A tree of n nodes has n - 1 edges, each with one parameter. The first tree has 8
            // leaves and 6 inner nodes, root included, so 13 parameters.
            EXPECT_EQ(nodes - 1, params.size()) << text;

            const matrix c = decode(controller, params);
            for (std::size_t i = 0; i + 1 < k; ++i)
            {
                const std::string li = std::to_string(i + 1);
                for (std::size_t j = 0; j <= i; ++j)
                {
                    const std::string lj = std::to_string(j + 1);
                    const double shared =
                        (distance(*tree, "0", li) + distance(*tree, "0", lj) - distance(*tree, li, lj)) / 2.0;
                    // In the third tree, d(0,2) = 2.5, d(0,1) = 6 and d(2,1) = 6.5, so cell (1,0)
                    // is (2.5 + 6 - 6.5) / 2 = 1, the edge of leaf 0. The tolerance allows for the
                    // two sides adding the lengths in a different order.
                    EXPECT_NEAR(shared, c(i, j), 1e-12) << text << " cell " << i << "," << j;
                }
            }
        }
    }

    TEST(tree_controller, missing_lengths_start_at_zero)
    {
        temp_dir dir;
        const auto settings = tree_settings(dir, 3, "((0,1:2)x,2);");
        tree_controller controller(*settings);
        // Only leaf 1 has a length, and its edge is the second one met from leaf 0; the other
        // three edges still get their parameters.
        EXPECT_EQ((std::vector<double>{0, 2, 0, 0}), controller.init_parameters());
    }

    // A tree the constructor must refuse for k components, with the complete message of the error.
    struct refusal_case
    {
        std::size_t k;
        std::string tree;
        std::string message;
    };

    TEST(tree_controller, construction_refuses_bad_trees)
    {
        const refusal_case cases[] = {
            {3, "((0:1,1:2)x:3,2:4,3:1);", "inconsistent component sizes 4 and 3 in Newick tree and F matrix"},
            {3, "(0:1,1:2);", "inconsistent component sizes 2 and 3 in Newick tree and F matrix"},
            {2, "0;", "inconsistent component sizes 1 and 2 in Newick tree and F matrix"},
            {3, "(0,1,1);", "invalid Newick tree; duplicate leaf node name '1'"},
            {3, "(0,2,3);", "invalid Newick tree: missing leaf named '1'"},
            {3, "(0,1,);", "invalid Newick tree: at least one leaf node has no name"},
            {3, "(0,1,2); x", "expected end of stream but encountered  'x'"},
            {3, "(0,1,2)", "expected symbol ';' but encountered end of stream"},
        };
        for (const refusal_case& c : cases)
        {
            temp_dir dir;
            // Made outside the try block: the settings must accept even a malformed tree, since
            // the refusal is expected from the constructor. An error thrown here would fail the
            // test.
            const auto settings = tree_settings(dir, c.k, c.tree);
            try
            {
                tree_controller controller(*settings);
                ADD_FAILURE() << "no error for " << c.tree;
            }
            catch (const tarn::error& e)
            {
                EXPECT_EQ(c.message, e.what()) << c.tree;
            }
        }
    }

    /// Runs emit_results on a simplex whose best vertex is the given point,
    /// and returns what went to standard output.
    std::string emit(tree_controller& controller, const tarn::basic_options<double>& options,
                     const std::vector<double>& best)
    {
        // The sum is smallest at the start: every other vertex adds one unit.
        const auto objective = [](const std::vector<double>& p) {
            // The value at the best point is also what the summary shows with its sign turned: 0.5
            // + 0.25 + 2 + 1.5 = 4.25 is printed as -4.25.
            double s = 0.0;
            for (double x : p)
                s += x;
            return s;
        };
        const simplex::options opts(best);
        simplex s(objective, opts);
        // No iteration is run, so the vertices are those made at construction. This confirms that
        // the given point leads them; otherwise the lengths written would not be the ones the
        // caller expects.
        EXPECT_EQ(best, s.get_vertices().front()->point);

        std::ostringstream captured;
        std::streambuf* old = std::cout.rdbuf(captured.rdbuf());
        // Format and precision are saved along with the buffer, because printing C may leave the
        // stream in scientific format, and a later call expects the default one.
        const std::ios::fmtflags flags = std::cout.flags();
        const std::streamsize precision = std::cout.precision();
        try
        {
            tarn::basic_result_set<char> results;
            controller.emit_results(options, s, simplex::exit_condition::iterations, results);
            // Kept inside the try block, so that a failure here restores the stream just as one in
            // emit_results does.
            results.commit();
        }
        catch (...)
        {
            // captured ends with this function. Left in place, its buffer would be used by later
            // output after it was destroyed.
            std::cout.rdbuf(old);
            std::cout.flags(flags);
            std::cout.precision(precision);
            throw;
        }
        std::cout.rdbuf(old);
        std::cout.flags(flags);
        std::cout.precision(precision);
        return captured.str();
    }

    TEST(tree_controller, results_put_fitted_lengths_on_the_input_tree)
    {
        temp_dir dir;
        const std::string tout = dir.file("out.nwk");
        const auto settings = tree_settings(dir, 3, "((0:1,1:2)x:3,2:4);", {"--tout", tout});
        tree_controller controller(*settings);
        const std::string out = emit(controller, settings->options, {0.5, 0.25, 2, 1.5});
        // Leaf 1 is at 0.5 + 0.25 = 0.75, leaf 2 at 0.5 + 2 + 1.5 = 4, and they share 0.5. The
        // matrix is printed in full, with the upper cell equal to the lower one.
        EXPECT_EQ("\nlog likelihood = -4.25\n[C Matrix]\n2 2\n"
                  "7.5000000000000000e-01\t5.0000000000000000e-01\n"
                  "5.0000000000000000e-01\t4.0000000000000000e+00\n\n"
                  "Writing tree to " + tout + "\n",
                  out);
        // The input's shape, order and labels; the root has no length.
        EXPECT_EQ("((0:0.5,1:0.25)x:2,2:1.5);\n", dir.read("out.nwk"));
    }

    TEST(tree_controller, results_on_standard_output_follow_its_format)
    {
        temp_dir dir;
        // The root has a length here. It belongs to no edge and is no parameter, so it must come
        // back as 9 beside the fitted lengths.
        const auto settings = tree_settings(dir, 3, "((0:1,1:2)x:3,2:4)r:9;");
        tree_controller controller(*settings);
        const std::string out = emit(controller, settings->options, {0.5, 0.25, 2, 1.5});
        // Cuts off the summary and C. If the title is absent, substr throws and the test fails.
        const std::string tree = out.substr(out.find("\n[Tree]\n"));
        EXPECT_EQ("\n[Tree]\n((0:5.0000000000000000e-01,1:2.5000000000000000e-01)x:2.0000000000000000e+00,"
                  "2:1.5000000000000000e+00)r:9.0000000000000000e+00;\n",
                  tree);

        // With C in a file, standard output keeps its default format.
        const auto to_file = tree_settings(dir, 3, "((0:1,1:2)x:3,2:4)r:9;", {"--cout", dir.file("c.matrix")});
        tree_controller second(*to_file);
        EXPECT_EQ("\nlog likelihood = -4.25\nWriting C matrix to " + dir.file("c.matrix") +
                      "\n\n[Tree]\n((0:0.5,1:0.25)x:2,2:1.5)r:9;\n",
                  emit(second, to_file->options, {0.5, 0.25, 2, 1.5}));
    }

    TEST(tree_controller, results_give_lengths_to_edges_that_had_none)
    {
        temp_dir dir;
        const std::string tout = dir.file("out.nwk");
        const auto settings = tree_settings(dir, 4, "((0,1)x,(2,3)y)r;", {"--tout", tout});
        tree_controller controller(*settings);
        // Rooted at 0: x, 1, root (edge x-r), y (edge r-y), 2, 3.
        emit(controller, settings->options, {1, 2, 3, 6, 4, 5});
        // Seen from leaf 0, the edge between x and r runs the other way, yet its length 3 must
        // return to x, the lower end in the input. The lengths 3 and 6 differ, so a swap between x
        // and y would show.
        EXPECT_EQ("((0:1,1:2)x:3,(2:4,3:5)y:6)r;\n", dir.read("out.nwk"));
    }

    TEST(tree_controller, results_to_an_uncreatable_path_fail_after_the_c_matrix)
    {
        temp_dir dir;
        const std::string tout = dir.file("missing/out.nwk");
        const auto settings = tree_settings(dir, 3, "((0:1,1:2)x:3,2:4);", {"--tout", tout});
        tree_controller controller(*settings);
        try
        {
            emit(controller, settings->options, {0.5, 0.25, 2, 1.5});
            ADD_FAILURE() << "no error";
        }
        catch (const tarn::error& e)
        {
            // The captured text is lost with the exception, so the message is all there is to
            // compare. It quotes the path as it was given.
            EXPECT_EQ("failed to create tree '" + tout + "'", std::string(e.what()));
        }
    }
}
