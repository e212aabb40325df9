#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <set>
#include <sstream>
#include <vector>

#include "popgen/event_search.hpp"
#include "popgen/graph_fit.hpp"
#include "popgen/graph_writer.hpp"
#include "popgen/population_graph.hpp"
#include "popgen/tree_search.hpp"
#include "popgen/tree_topology.hpp"
#include "drift_simulation.hpp"

namespace
{
    using tarn::basic_event_search;
    using tarn::basic_population_graph;
    using tarn::basic_tree_data;
    using tarn::basic_tree_search;
    using tarn::tree_topology;
    using tarn_test::drift_pulse;
    using tarn_test::make_drift_graph;
    using tarn_test::sample_data;
    using tarn_test::simulate_drift;

    /// The splits of a Newick tree on names, in the form of
    /// tree_topology::key (the side away from names[0]).
    tree_topology::key_type newick_key(const std::string& newick, const std::vector<std::string>& names)
    {
        typedef tarn::basic_newick_node<double> node_type;
        std::istringstream in(newick);
        const auto root = node_type::read(in);
        const std::size_t n = names.size();
        const std::uint64_t all = (n == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << n) - 1);
        tree_topology::key_type key;
        root->for_each([&](const node_type& node) {
            std::uint64_t mask = 0;
            for (const node_type* leaf : node.find_leafs())
                for (std::size_t p = 0; p < n; ++p)
                    if (leaf->get_name() == names[p])
                        mask |= std::uint64_t(1) << p;
            if (mask & 1)
                mask = all & ~mask;
            const std::size_t size = static_cast<std::size_t>(__builtin_popcountll(mask));
            if (size >= 2 && size + 2 <= n && std::find(key.begin(), key.end(), mask) == key.end())
                key.push_back(mask);
        });
        std::sort(key.begin(), key.end());
        return key;
    }

    basic_tree_search<double> search_of(const basic_tree_data<double>& data, std::size_t threads)
    {
        return basic_tree_search<double>(data.s(data.moments.get_blocks()), static_cast<double>(data.get_markers()),
                                         data.noise, threads);
    }

    std::vector<std::string> names_of(std::size_t n)
    {
        std::vector<std::string> names;
        for (std::size_t p = 0; p < n; ++p)
            names.push_back(std::string(1, static_cast<char>('A' + p)));
        return names;
    }

    TEST(TreeTopology, CountsEveryUnrootedShapeOnce)
    {
        // (2n - 5)!! unrooted binary trees on n leaves.
        struct count_case
        {
            std::size_t n;
            std::size_t trees;
        };
        for (const count_case& c : {count_case{3, 1}, count_case{4, 3}, count_case{5, 15}, count_case{6, 105},
                                    count_case{7, 945}, count_case{8, 10395}})
        {
            const std::vector<tree_topology> trees = tree_topology::all(c.n);
            EXPECT_EQ(trees.size(), c.trees);
            std::set<tree_topology::key_type> keys;
            for (const tree_topology& tree : trees)
                keys.insert(tree.key());
            EXPECT_EQ(keys.size(), c.trees) << c.n << " leaves";
        }
    }

    // Every tree on 6 leaves is a few subtree moves from any other: the
    // neighbourhoods connect the whole space.
    TEST(TreeTopology, SubtreeMovesReachEveryShape)
    {
        const std::vector<tree_topology> trees = tree_topology::all(6);
        std::set<tree_topology::key_type> reached{trees.front().key()};
        std::vector<tree_topology> frontier{trees.front()};
        while (!frontier.empty())
        {
            std::vector<tree_topology> next;
            for (const tree_topology& tree : frontier)
                for (const tree_topology& moved : tree.neighbours())
                    if (reached.insert(moved.key()).second)
                        next.push_back(moved);
            frontier.swap(next);
        }
        EXPECT_EQ(reached.size(), trees.size());
    }

    const std::string eight = "((((A:0.05,B:0.08):0.04,C:0.1):0.06,D:0.12):0.05,(((E:0.07,F:0.03):0.05,G:0.09):0.04,"
                              "H:0.11):0.05);";

    // On 8 populations drawn along a tree, the exhaustive search and the
    // hill-climb end on the same tree, which is the simulating one.
    TEST(TreeSearch, ExhaustiveAndHillClimbAgreeOnEightPopulations)
    {
        const std::vector<std::string> names = names_of(8);
        const basic_tree_data<double> data = tarn_test::simulated_data(eight, names, {}, 20000, 7, 50);
        basic_tree_search<double> search = search_of(data, 2);
        const auto exhaustive = search.exhaustive();
        EXPECT_TRUE(exhaustive.exhaustive);
        EXPECT_EQ(exhaustive.trees_fitted, 10395u);
        const auto climb = search.climb(4, 1);
        EXPECT_EQ(climb.best.tree.key(), exhaustive.best.tree.key());
        EXPECT_NEAR(climb.best.value, exhaustive.best.value, 1e-6 * std::fabs(exhaustive.best.value));
        EXPECT_GE(climb.starts_reaching_best, 1u);
        EXPECT_EQ(exhaustive.best.tree.key(), newick_key(eight, names));
    }

    // Threads change nothing: the same tree and the same digits.
    TEST(TreeSearch, ResultDoesNotDependOnThreads)
    {
        const std::vector<std::string> names = names_of(8);
        const basic_tree_data<double> data = tarn_test::simulated_data(eight, names, {}, 5000, 3, 20);
        basic_tree_search<double> one = search_of(data, 1);
        basic_tree_search<double> four = search_of(data, 4);
        const auto a = one.climb(3, 5);
        const auto b = four.climb(3, 5);
        EXPECT_EQ(a.best.tree.key(), b.best.tree.key());
        EXPECT_EQ(a.best.value, b.best.value);
        EXPECT_EQ(a.best.params, b.best.params);
        EXPECT_EQ(a.starts_reaching_best, b.starts_reaching_best);
    }

    const std::string ten = "(((((A:0.05,B:0.08):0.04,C:0.1):0.06,D:0.12):0.05,J:0.1):0.03,(((E:0.07,F:0.03):0.05,"
                            "(G:0.09,I:0.04):0.03):0.04,H:0.11):0.05);";

    TEST(TreeSearch, HillClimbRecoversTenPopulations)
    {
        const std::vector<std::string> names = names_of(10);
        const basic_tree_data<double> data = tarn_test::simulated_data(ten, names, {}, 20000, 11, 50);
        basic_tree_search<double> search = search_of(data, 2);
        const auto found = search.run(5, 1);
        EXPECT_FALSE(found.exhaustive);
        EXPECT_EQ(found.best.tree.key(), newick_key(ten, names));
    }

    // One pulse into a tree: the search finds the tree, and one event finds
    // the pulse's source and target, its weight within two standard errors.
    TEST(EventSearch, FindsASimulatedPulse)
    {
        const std::vector<std::string> names = names_of(8);
        // The pulse is small enough, and B's ancestry with A old enough, that
        // the best tree is still the simulating one: a greedy event search
        // can only find a pulse on the right tree.
        const std::string tree_text = "((((A:0.05,B:0.08):0.08,C:0.1):0.06,D:0.12):0.05,(((E:0.07,F:0.03):0.05,"
                                      "G:0.09):0.04,H:0.11):0.05);";
        const basic_tree_data<double> data =
            tarn_test::simulated_data(tree_text, names, {drift_pulse{"G", "B", 0.2, 0.01}}, 40000, 5, 100);
        basic_tree_search<double> search = search_of(data, 4);
        const auto found = search.run(4, 1);
        ASSERT_EQ(found.best.tree.key(), newick_key(tree_text, names));
        // Rooted where the simulation's root is, between A-D and E-H: a pulse
        // is a statement about which way drift ran.
        const tree_topology& tree = found.best.tree;
        const std::vector<std::uint64_t> below = tree.populations_below();
        int v = -1;
        for (std::size_t u = 0; u < below.size(); ++u)
            if (below[u] == 0xF0u)
                v = static_cast<int>(u);
        ASSERT_GE(v, 0);
        const double length = found.best.params[static_cast<std::size_t>(tree.edge_parameter(v))];
        auto rooted = basic_population_graph<double>::from_tree(tree, found.best.params, v, tree.get_parent(v),
                                                                length / 2);
        basic_event_search<double> events(data, 4);
        const double before = events.fit(rooted);
        EXPECT_NEAR(before, found.best.value, 1e-6 * std::fabs(before));
        const auto step = events.add(rooted, before);
        ASSERT_GT(step.gain, 10.0) << step.value;
        EXPECT_EQ(rooted.describe(step.target, names), "B");
        EXPECT_EQ(rooted.describe(step.source, names), "G");
        const std::vector<double> errors = events.weight_errors(rooted);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_LT(std::fabs(rooted.weights[0] - 0.2), 2 * errors[0]) << rooted.weights[0] << " +- " << errors[0];
        EXPECT_LT(errors[0], 0.1);
    }

    // Rooting puts no negative length and one length on the root.
    TEST(PopulationGraph, RootingWritesOneIdentifiedLength)
    {
        const std::vector<std::string> names = names_of(8);
        const basic_tree_data<double> data = tarn_test::simulated_data(eight, names, {}, 5000, 3, 20);
        basic_tree_search<double> search = search_of(data, 2);
        const auto found = search.exhaustive();
        for (const auto& rooted : {basic_population_graph<double>::outgroup(found.best.tree, found.best.params, 7),
                                   basic_population_graph<double>::midpoint(found.best.tree, found.best.params)})
        {
            const std::string text = tarn::basic_graph_writer<double>::newick(rooted, names);
            EXPECT_EQ(text.find(":-"), std::string::npos) << text;
            EXPECT_EQ(text.find("e-"), std::string::npos) << text;
            // Both root edges: the first with the sum, the second bare.
            EXPECT_EQ(text.substr(text.size() - 3), ");\n");
            EXPECT_NE(text[text.size() - 4], ':');
            // The rooted graph fits as well as the unrooted tree.
            basic_event_search<double> events(data, 1);
            auto copy = rooted;
            EXPECT_NEAR(events.fit(copy), found.best.value, 1e-7 * std::fabs(found.best.value));
        }
        const auto out = basic_population_graph<double>::outgroup(found.best.tree, found.best.params, 7);
        const std::string text = tarn::basic_graph_writer<double>::newick(out, names);
        EXPECT_EQ(text.substr(0, 3), "(H:") << text;
    }
}
