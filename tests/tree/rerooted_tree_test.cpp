/*
 * Checks the tree rerooted at leaf 0 and the paths that lead from each other leaf up to that new
 * root. The path at index k - 1 belongs to the leaf labelled k, and its nodes, keyed by number,
 * have lengths that add up to the distance between leaf 0 and leaf k in the input. Expected sums
 * come from hand calculation or from distance, which uses only the parent links of the input.
 * Invalid leaf labels must be rejected by the constructor with an exact message.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cli/run_program.hpp"
#include "mvgfit/rerooted_tree.hpp"

namespace
{
    using tarn::newick_node;
    using tarn::test::temp_dir;
    typedef tarn::basic_rerooted_tree<double> rerooted_tree;

    newick_node::pointer read_text(const temp_dir& dir, const std::string& text)
    {
        return newick_node::read(dir.write("tree.nwk", text));
    }

    // The numbers come out in the order of the container, which is ascending in the expected lists
    // and not the order from leaf to root. Each key must also match the number of the node it
    // points to.
    std::vector<int> path_ids(const tarn::basic_tree_path<double>& path)
    {
        std::vector<int> ids;
        for (const auto& entry : path.get_nodes())
        {
            EXPECT_EQ(entry.first, entry.second->get_id());
            ids.push_back(entry.first);
        }
        return ids;
    }

    double path_sum(const tarn::basic_tree_path<double>& path)
    {
        double sum = 0.0;
        for (const auto& entry : path.get_nodes())
            sum += entry.second->get_length();
        return sum;
    }

    TEST(rerooted_tree, worked_example)
    {
        temp_dir dir;
        const newick_node::pointer tree = read_text(dir, "((0:1,1:2)x:3,2:4);");
        const rerooted_tree rerooted(*tree);
        EXPECT_EQ(2u, rerooted.get_size());
        ASSERT_NE(nullptr, rerooted.get_root());
        EXPECT_EQ("((1:2,(2:4):3)x:1)0;", rerooted.get_root()->str());
        // The input stays as it was.
        EXPECT_EQ("((0:1,1:2)x:3,2:4);", tree->str());

        // Numbers: old root 1, x 2, leaf 0 3, leaf 1 4, leaf 2 5.
        ASSERT_EQ(2u, rerooted.get_paths().size());
        // Leaf 1 has length 2 and x now carries the 1 of leaf 0, which gives 3. The second path
        // adds leaf 2 with 4, the old root with the 3 taken over from x, and x with 1, which gives
        // 8.
        EXPECT_EQ((std::vector<int>{2, 4}), path_ids(rerooted.get_paths()[0]));
        EXPECT_EQ((std::vector<int>{1, 2, 5}), path_ids(rerooted.get_paths()[1]));
        EXPECT_EQ(3.0, path_sum(rerooted.get_paths()[0]));
        EXPECT_EQ(8.0, path_sum(rerooted.get_paths()[1]));
    }

    TEST(rerooted_tree, paths_point_into_the_owned_copy_and_survive_a_move)
    {
        temp_dir dir;
        const newick_node::pointer tree = read_text(dir, "((0:1,1:2)x:3,2:4);");
        rerooted_tree first(*tree);
        const newick_node* root = first.get_root();
        rerooted_tree second(std::move(first));
        // The root keeps its address through the move, which is what keeps the node pointers in
        // the paths valid.
        EXPECT_EQ(root, second.get_root());
        rerooted_tree third;
        EXPECT_EQ(0u, third.get_size());
        EXPECT_EQ(nullptr, third.get_root());
        EXPECT_TRUE(third.get_paths().empty());
        third = std::move(second);

        for (const auto& path : third.get_paths())
            for (const auto& entry : path.get_nodes())
                EXPECT_EQ(entry.second, third.get_root()->find_id(entry.first));
        third.get_root()->find_name("x")->set_length(10.0);
        // The paths refer to the nodes and hold no copies of the lengths, so the change to x shows
        // in both sums: 2 + 10 is 12 and 4 + 3 + 10 is 17.
        EXPECT_EQ(12.0, path_sum(third.get_paths()[0]));
        EXPECT_EQ(17.0, path_sum(third.get_paths()[1]));
    }

    TEST(rerooted_tree, single_leaf_has_no_paths)
    {
        temp_dir dir;
        // The input tree is a temporary that ends with this statement, so the checks below depend
        // on the copy. With leaf 0 alone there is no other leaf to start a path from.
        const rerooted_tree rerooted(*read_text(dir, "0:2;"));
        EXPECT_EQ(0u, rerooted.get_size());
        EXPECT_TRUE(rerooted.get_paths().empty());
        EXPECT_EQ("0:2;", rerooted.get_root()->str());
    }

    /// Distance between two leaves of the input, from its parent links alone.
    double distance(const newick_node& root, const std::string& a, const std::string& b)
    {
        std::map<const newick_node*, double> up;
        double sum = 0.0;
        // Records for a and each of its ancestors how far above a they are. The length of the root
        // is not added, since no branch leads up from it.
        for (const newick_node* p = root.find_name(a); p != nullptr; p = p->get_parent())
        {
            up[p] = sum;
            sum += p->get_parent() != nullptr ? p->get_length() : 0.0;
        }
        sum = 0.0;
        // Both leaves must be in the tree, because only a common ancestor ends this loop. For
        // leaves 0 and 2 of ((0:1,1:2)x:3,2:4); the root is recorded with 1 + 3, and leaf 2
        // reaches it after 4, so the result is 8.
        for (const newick_node* p = root.find_name(b);; p = p->get_parent())
        {
            if (up.count(p) != 0)
                return sum + up[p];
            sum += p->get_length();
        }
    }

    TEST(rerooted_tree, every_path_keeps_its_length_sum)
    {
        const char* const trees[] = {
            "(((0:1.5,3:0.25)a:2,(4:3,(1:0.5,6:1)b:0.75)c:1)d:0.5,(2:4,5:2.5)e:1.25,7:0.125)r:9;",
            "(7:0.125,(2:4,5:2.5)e:1.25,((4:3,(1:0.5,6:1)b:0.75)c:1,(3:0.25,0:1.5)a:2)d:0.5);",
            "(1:1,(2:2,(3:3,(4:4,(0:5,5:6):7):8):9):10);",
            "(0:1,1:2,2:3,3:4);",
        };
        temp_dir dir;
        for (const char* text : trees)
        {
            const newick_node::pointer tree = read_text(dir, text);
            const rerooted_tree rerooted(*tree);
            ASSERT_EQ(rerooted.get_size(), rerooted.get_paths().size());
            for (std::size_t k = 1; k <= rerooted.get_size(); ++k)
            {
                const auto& path = rerooted.get_paths()[k - 1];
                EXPECT_DOUBLE_EQ(distance(*tree, "0", std::to_string(k)), path_sum(path)) << text << " leaf " << k;
                // The path starts at the leaf of k and ends below the new root.
                const newick_node* leaf = rerooted.get_root()->find_name(std::to_string(k));
                EXPECT_EQ(1u, path.get_nodes().count(leaf->get_id()));
                // The new root takes over the length of the old one, such as the 9 of the first
                // tree, and counting it would spoil the sums.
                EXPECT_EQ(0u, path.get_nodes().count(rerooted.get_root()->get_id()));
            }
        }
    }

    struct invalid_case
    {
        std::string tree;
        std::string message;
    };

    TEST(rerooted_tree, validation_messages)
    {
        // A tree with n leaves needs the labels 0 to n - 1, compared as text, so "00" and "+1" do
        // not stand for 0 and 1. White space around a label is dropped before duplicates are
        // looked for. Inner labels do not count: ((0,1)2,3); has three leaves and still lacks a
        // leaf 2.
        const invalid_case cases[] = {
            {"(0,,1);", "invalid Newick tree: at least one leaf node has no name"},
            {"();", "invalid Newick tree: at least one leaf node has no name"},
            {"(0,1,1);", "invalid Newick tree; duplicate leaf node name '1'"},
            {"((0, 2),2 );", "invalid Newick tree; duplicate leaf node name '2'"},
            {"(0,2);", "invalid Newick tree: missing leaf named '1'"},
            {"(00,1);", "invalid Newick tree: missing leaf named '0'"},
            {"(0,+1);", "invalid Newick tree: missing leaf named '1'"},
            {"(1,2);", "invalid Newick tree: missing leaf named '0'"},
            {"(0,1 2);", "invalid Newick tree: missing leaf named '1'"},
            {"((0,1)2,3);", "invalid Newick tree: missing leaf named '2'"},
            {"a;", "invalid Newick tree: missing leaf named '0'"},
        };
        temp_dir dir;
        for (const invalid_case& c : cases)
        {
            const newick_node::pointer tree = read_text(dir, c.tree);
            try
            {
                rerooted_tree rerooted(*tree);
                ADD_FAILURE() << "no error for " << c.tree;
            }
            catch (const tarn::error& e)
            {
                EXPECT_EQ(c.message, e.what()) << c.tree;
            }
        }
    }

    TEST(rerooted_tree, inner_labels_are_not_examined)
    {
        temp_dir dir;
        const rerooted_tree rerooted(*read_text(dir, "((0:1, 1 :2)5:3,2:4)x;"));
        EXPECT_EQ(2u, rerooted.get_size());
        EXPECT_EQ(3.0, path_sum(rerooted.get_paths()[0]));
        EXPECT_EQ(8.0, path_sum(rerooted.get_paths()[1]));
    }

    TEST(rerooted_tree, an_inner_label_equal_to_a_component_does_not_replace_its_leaf)
    {
        // Support values written as inner labels often read "1".
        temp_dir dir;
        // In post-order the inner node labelled 1 comes before the leaf labelled 1, so a search by
        // name alone would stop at the wrong node. The right path gives 1 + 0.5 + 1, which is 2.5.
        const rerooted_tree rerooted(*read_text(dir, "((0:1,2:1)1:0.5,1:1);"));
        ASSERT_EQ(2u, rerooted.get_size());
        EXPECT_EQ(2.5, path_sum(rerooted.get_paths()[0]));
        EXPECT_EQ(2.0, path_sum(rerooted.get_paths()[1]));
        // The same clash at the new root: leaf 0 has to be chosen over the inner 0, and the path
        // to leaf 1 is then 2 + 0.5 + 1.
        const rerooted_tree inner_zero(*read_text(dir, "((1:1,2:1)0:0.5,0:2);"));
        EXPECT_EQ(3.5, path_sum(inner_zero.get_paths()[0]));
    }
}
