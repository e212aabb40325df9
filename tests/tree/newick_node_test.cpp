/*
 * Parses short Newick texts from files in a temporary directory and compares the written text,
 * node numbers, links and lengths with values worked out by hand. The reader numbers nodes from 1
 * in the order they open, a parent before its children, while for_each and the searches visit
 * children first, and the expected lists rely on both orders. Failures are checked by their full
 * message. The rerooting tests compare a copy with its source, first as text and then through
 * distances taken from the parent links.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/run_program.hpp"
#include "mvgfit/newick_node.hpp"
#include "tarn/tuning.hpp"

namespace
{
    using tarn::newick_node;
    using tarn::test::temp_dir;

    newick_node::pointer read_text(const temp_dir& dir, const std::string& text)
    {
        return newick_node::read(dir.write("tree.nwk", text));
    }

    // Only tarn::error is caught, so an exception of another type escapes and fails the test. The
    // fallback text equals none of the expected messages, so input accepted by mistake shows up as
    // a mismatch.
    std::string read_error(const temp_dir& dir, const std::string& text)
    {
        try
        {
            read_text(dir, text);
        }
        catch (const tarn::error& e)
        {
            return e.what();
        }
        return "no error";
    }

    // A node is visited after all its children, so the number of the root is the last entry.
    std::vector<int> post_order_ids(const newick_node& root)
    {
        std::vector<int> ids;
        root.for_each([&ids](const newick_node& node) { ids.push_back(node.get_id()); });
        return ids;
    }

    /// Every parent pointer must lead back to the node that lists the child.
    void expect_linked(const newick_node& node)
    {
        // The parent of the starting node is not looked at, so callers check separately that a
        // root has none.
        for (const newick_node* child : node.get_children())
        {
            EXPECT_EQ(&node, child->get_parent());
            expect_linked(*child);
        }
    }

    // An input, the text expected from str() and the expected numbers in post-order. The rerooting
    // cases leave the numbers empty because they compare text only.
    struct read_case
    {
        std::string input;
        std::string written;
        std::vector<int> ids;
    };

    TEST(newick_node, reads_the_grammar)
    {
        // White space around a label is dropped and white space inside it stays. Empty parentheses
        // still hold one unnamed child, hence two numbers for "();". White space before the
        // decimal point of a length is skipped, so "1 .5" reads as 1.5. In the nested case g is 1,
        // a 2, f 3, b 4, e 5, c 6 and d 7, which gives 2, 4, 6, 7, 5, 3, 1 in post-order.
        const read_case cases[] = {
            {"(0:1,1:2);", "(0:1,1:2);", {2, 3, 1}},
            {"((0,1)x:0.5,2)r:1;", "((0,1)x:0.5,2)r:1;", {3, 4, 2, 5, 1}},
            {"( my leaf :1 , b );", "(my leaf:1,b);", {2, 3, 1}},
            {"();", "();", {2, 1}},
            {"(,);", "(,);", {2, 3, 1}},
            {"a;", "a;", {1}},
            {";", ";", {1}},
            {"  (a , b)\n;\n\n\t ", "(a,b);", {2, 3, 1}},
            {"(a\tb:1,c);", "(a\tb:1,c);", {2, 3, 1}},
            {"('x y'[&&],\"q\");", "('x y'[&&],\"q\");", {2, 3, 1}},
            {"(a:-1.5,b:.25,c:5.);", "(a:-1.5,b:0.25,c:5);", {2, 3, 4, 1}},
            {"(a:1 .5,b\n:\n2);", "(a:1.5,b:2);", {2, 3, 1}},
            {"(a,(b,(c,d)e)f)g;", "(a,(b,(c,d)e)f)g;", {2, 4, 6, 7, 5, 3, 1}},
            {"(a:0,b:-0)r:0;", "(a:0,b:-0)r:0;", {2, 3, 1}},
            {"(\r\n a\r\n\t:1,\vb\f)\r\n;\r\n", "(a:1,b);", {2, 3, 1}},
        };
        temp_dir dir;
        for (const read_case& c : cases)
        {
            const newick_node::pointer root = read_text(dir, c.input);
            EXPECT_EQ(c.written, root->str()) << c.input;
            EXPECT_EQ(c.ids, post_order_ids(*root)) << c.input;
            EXPECT_EQ(nullptr, root->get_parent());
            expect_linked(*root);
        }
    }

    TEST(newick_node, reads_fields_of_each_node)
    {
        temp_dir dir;
        const newick_node::pointer root = read_text(dir, "((0,1)x:0.5,2)r:1;");
        EXPECT_EQ("r", root->get_name());
        EXPECT_TRUE(root->has_length());
        EXPECT_EQ(1.0, root->get_length());
        const newick_node* x = root->get_children()[0];
        EXPECT_EQ("x", x->get_name());
        EXPECT_EQ(2, x->get_id());
        EXPECT_EQ(0.5, x->get_length());
        const newick_node* leaf = x->get_children()[0];
        EXPECT_EQ("0", leaf->get_name());
        // A node without a length also returns 0 from get_length, so only has_length tells a
        // missing length from a written 0.
        EXPECT_FALSE(leaf->has_length());
        EXPECT_EQ(0.0, leaf->get_length());

        const newick_node::pointer empty = read_text(dir, "();");
        ASSERT_EQ(1u, empty->get_children().size());
        const newick_node* child = empty->get_children()[0];
        EXPECT_EQ("", child->get_name());
        EXPECT_FALSE(child->has_length());
        EXPECT_FALSE(empty->has_length());
    }

    TEST(newick_node, default_node_is_empty)
    {
        const newick_node node;
        EXPECT_TRUE(node.get_children().empty());
        EXPECT_FALSE(node.has_length());
        EXPECT_EQ(0, node.get_id());
        EXPECT_EQ(0.0, node.get_length());
        EXPECT_EQ("", node.get_name());
        EXPECT_EQ(nullptr, node.get_parent());
    }

    struct error_case
    {
        std::string input;
        std::string message;
    };

    TEST(newick_node, read_failures)
    {
        // The message names what the parser needs where it stops. Exponents are not read, so in
        // 1e-3 the length ends after the 1 and the e stands where ')' is due. Text after the final
        // ';' is quoted up to the next white space, so "x y" reports only 'x'. A '-' without
        // digits has its own message because the sign is taken before the digits are looked for.
        const error_case cases[] = {
            {"(a,b)", "expected symbol ';' but encountered end of stream"},
            {"", "expected symbol ';' but encountered end of stream"},
            {"(a,b); (c);", "expected end of stream but encountered  '(c);'"},
            {"(a,b);\n\nx y", "expected end of stream but encountered  'x'"},
            {"(a,b);;", "expected end of stream but encountered  ';'"},
            {"(a:1e-3,b);", "expected symbol ')' but encountered symbol 'e'"},
            {"(a:,b);", "expected a floating-point value but did not encounter any digits"},
            {"(a:-,b);", "expected a length but encountered '-'"},
            {"(a:+1,b);", "expected a floating-point value but did not encounter any digits"},
            {"(a,b", "expected symbol ')' but encountered end of stream"},
            {"(a,b));", "expected symbol ';' but encountered symbol ')'"},
            {"(a;b);", "expected symbol ')' but encountered symbol ';'"},
            {"a:1:2;", "expected symbol ';' but encountered symbol ':'"},
            {"(a,b)c(d);", "expected symbol ';' but encountered symbol '('"},
            {"(a:1\x02,b);", "expected symbol ')' but encountered ASCII code 2"},
        };
        temp_dir dir;
        for (const error_case& c : cases)
            EXPECT_EQ(c.message, read_error(dir, c.input)) << c.input;
    }

    TEST(newick_node, unreadable_file_reads_as_empty)
    {
        temp_dir dir;
        try
        {
            // Nothing creates this file. A file that cannot be opened acts like an empty stream,
            // so the error is about the missing ';' and not about the file.
            newick_node::read(dir.file("missing.nwk"));
            ADD_FAILURE() << "no error";
        }
        catch (const tarn::error& e)
        {
            EXPECT_STREQ("expected symbol ';' but encountered end of stream", e.what());
        }
    }

    TEST(newick_node, nesting_is_limited_before_the_stack_runs_out)
    {
        const std::size_t limit = tarn::tuning::newick_max_depth;
        temp_dir dir;

        // At the limit the tree is read, copied, written and freed as usual.
        const std::string deepest = std::string(limit, '(') + "0:1" + std::string(limit, ')') + "1;";
        const newick_node::pointer root = read_text(dir, deepest);
        const newick_node* leaf = root->find_name("0");
        ASSERT_NE(nullptr, leaf);
        // Each '(' opens one node and the leaf comes last, so the leaf has the highest number.
        // With a limit of 3, (((0:1)))1; would number the root 1, the inner nodes 2 and 3, and the
        // leaf 4.
        EXPECT_EQ(static_cast<int>(limit) + 1, leaf->get_id());
        EXPECT_EQ(deepest, root->str());
        const newick_node::pointer rerooted = leaf->reroot();
        // Number 1 is still the old root, now at the far end of the chain, so rerooting there has
        // to undo the first reroot.
        EXPECT_EQ(deepest, rerooted->find_id(1)->reroot()->str());

        const std::string message = "invalid Newick tree: parentheses nested deeper than " +
                                    std::to_string(limit) + " levels";
        EXPECT_EQ(message, read_error(dir, std::string(limit + 1, '(') + "0" + std::string(limit + 1, ')') + ";"));
        // Hostile input far beyond the limit fails the same way, without a crash.
        EXPECT_EQ(message, read_error(dir, std::string(1000000, '(')));
    }

    TEST(newick_node, writes_in_the_default_number_format)
    {
        temp_dir dir;
        read_text(dir, "( a : 1 , b : 2 ) ;")->write(dir.file("out.nwk"));
        EXPECT_EQ("(a:1,b:2);\n", dir.read("out.nwk"));

        // An existing file is replaced, not appended to.
        read_text(dir, "(a:0.123456789,b:0.0000001,c:2,d:1234567)r;")->write(dir.file("out.nwk"));
        // Six significant digits are kept, as in a default stream, so writing can lose precision:
        // 1234567 comes out as 1.23457e+06.
        EXPECT_EQ("(a:0.123457,b:1e-07,c:2,d:1.23457e+06)r;\n", dir.read("out.nwk"));

        // The reader has no exponents, so such a file does not read back.
        EXPECT_EQ("expected symbol ')' but encountered symbol 'e'", read_error(dir, dir.read("out.nwk")));
    }

    TEST(newick_node, write_round_trip_keeps_the_tree)
    {
        // The lengths have few enough digits to pass through the default format unchanged, and the
        // texts have no spare white space. That is why the file can be compared with the input
        // itself.
        const char* const trees[] = {
            "((0:1,1:2)x:3,2:4);",
            "(((0:1.5,3:0.25)a:2,(4:3,(1:0.5,6:1)b:0.75)c:1)d:0.5,(2:4,5:2.5)e:1.25,7:0.125)r:9;",
            "(,(,));",
            "(my leaf:1,(b c,d:0)e);",
        };
        temp_dir dir;
        for (const char* tree : trees)
        {
            const newick_node::pointer first = read_text(dir, tree);
            first->write(dir.file("round.nwk"));
            const newick_node::pointer second = newick_node::read(dir.file("round.nwk"));
            EXPECT_EQ(first->str(), second->str()) << tree;
            EXPECT_EQ(post_order_ids(*first), post_order_ids(*second)) << tree;
            EXPECT_EQ(std::string(tree) + "\n", dir.read("round.nwk"));
        }
    }

    TEST(newick_node, write_to_a_stream_keeps_its_format)
    {
        temp_dir dir;
        const newick_node::pointer root = read_text(dir, "(0:0.5,1:2);");
        std::ostringstream out;
        // The flags and precision set by the caller must be used, not the default format. Sixteen
        // digits after the point make 17 significant ones, enough to identify a double.
        out.setf(std::ios::scientific, std::ios::floatfield);
        out.precision(16);
        root->write(out);
        EXPECT_EQ("(0:5.0000000000000000e-01,1:2.0000000000000000e+00);\n", out.str());
    }

    TEST(newick_node, write_to_an_uncreatable_path_fails)
    {
        temp_dir dir;
        const newick_node::pointer root = read_text(dir, "(0,1);");
        // The directory in this path does not exist and write does not create it, so the file
        // cannot be opened.
        const std::string path = dir.file("missing/out.nwk");
        try
        {
            root->write(path);
            ADD_FAILURE() << "no error";
        }
        catch (const tarn::error& e)
        {
            EXPECT_EQ("failed to create tree '" + path + "'", std::string(e.what()));
        }
    }

    TEST(newick_node, write_failure_is_reported)
    {
        temp_dir dir;
        const newick_node::pointer root = read_text(dir, "(0,1);");
        try
        {
            // On Linux this device can be opened, but writing to it fails for lack of space. A
            // text this short may sit in a buffer until it is flushed, so the error has to be
            // looked for after that.
            root->write("/dev/full");
            ADD_FAILURE() << "no error";
        }
        catch (const tarn::error& e)
        {
            EXPECT_STREQ("failed to write tree '/dev/full'", e.what());
        }
    }

    TEST(newick_node, searches_in_post_order)
    {
        temp_dir dir;
        // The numbers are root x 1, inner x 2, leaf x 3, y 4, w 5, z 6 and the last leaf x 7. The
        // root, y, z and w have no length.
        const newick_node::pointer root = read_text(dir, "((x:1,y)x:2,(z,x:3)w)x;");
        // The leaf below the inner node of the same label comes first.
        const newick_node* found = root->find_name("x");
        ASSERT_NE(nullptr, found);
        EXPECT_EQ(3, found->get_id());
        EXPECT_EQ(1.0, found->get_length());
        EXPECT_EQ(nullptr, root->find_name("X"));
        EXPECT_EQ(nullptr, root->find_name(""));
        EXPECT_EQ("w", root->find_id(5)->get_name());
        EXPECT_EQ(root.get(), root->find_id(1));
        EXPECT_EQ(nullptr, root->find_id(9));

        // Post-order meets leaf x with 1 and y with 0 before inner x with 2, so node 2 is found
        // and not the later leaf with 3.
        const newick_node* first_long = root->find_first([](const newick_node& n) { return n.get_length() > 1.5; });
        ASSERT_NE(nullptr, first_long);
        EXPECT_EQ(2, first_long->get_id());

        std::vector<std::string> names;
        root->for_each([&names](const newick_node& n) { names.push_back(n.get_name()); });
        EXPECT_EQ((std::vector<std::string>{"x", "y", "x", "z", "x", "w", "x"}), names);

        std::set<std::string> leaf_names;
        for (const newick_node* leaf : root->find_leafs())
        {
            EXPECT_TRUE(leaf->is_leaf());
            // Labels repeat in this tree, so the number is added to keep the leaves apart. The set
            // leaves the order of find_leafs open.
            leaf_names.insert(leaf->get_name() + std::to_string(leaf->get_id()));
        }
        EXPECT_EQ((std::set<std::string>{"x3", "y4", "z6", "x7"}), leaf_names);
        EXPECT_EQ(3u, root->find_all([](const newick_node& n) { return n.get_name() == "x" && n.has_length(); }).size());
    }

    TEST(newick_node, for_each_can_change_lengths)
    {
        temp_dir dir;
        const newick_node::pointer root = read_text(dir, "(a:1,(b,c:2)d);");
        // The root has no branch above it and is skipped. set_length also marks a length as
        // present, so b and d, which had none, are now written with 10.
        root->for_each([](newick_node& n) {
            if (n.get_parent() != nullptr)
                n.set_length(n.get_length() + 10);
        });
        EXPECT_EQ("(a:11,(b:10,c:12)d:10);", root->str());
        root->find_name("d")->set_length(0.0, false);
        EXPECT_EQ("(a:11,(b:10,c:12)d);", root->str());
    }

    TEST(newick_node, reroot_at_a_leaf)
    {
        temp_dir dir;
        const newick_node::pointer root = read_text(dir, "((0:1,1:2)x:3,2:4);");
        // A length belongs to the branch above its node. Between the new root and the old one each
        // branch turns round, so its length moves to the former parent: the 1 of leaf 0 goes to x
        // and the 3 of x to the old root. The old root had no length, so the new root has none.
        const newick_node::pointer rerooted = root->find_name("0")->reroot();
        EXPECT_EQ("((1:2,(2:4):3)x:1)0;", rerooted->str());
        EXPECT_EQ(nullptr, rerooted->get_parent());
        expect_linked(*rerooted);
        // Numbers travel with their nodes: 0 was 3, x 2, 1 4, the old root 1, 2 was 5.
        EXPECT_EQ((std::vector<int>{4, 5, 1, 2, 3}), post_order_ids(*rerooted));

        // The copy is independent of its source.
        rerooted->find_name("x")->set_length(7.0);
        EXPECT_EQ("((0:1,1:2)x:3,2:4);", root->str());
        root->find_name("1")->set_length(9.0);
        EXPECT_EQ("((1:2,(2:4):3)x:7)0;", rerooted->str());
    }

    TEST(newick_node, reroot_moves_the_root_length_and_keeps_child_order)
    {
        // The former parent is added after the children that remain, so d lists b and c and then
        // r. The length of the root itself goes to the new root: in the second case a gets the 5
        // while its own 1 moves to r.
        const read_case cases[] = {
            // Rerooting the root itself copies the tree.
            {"((0:1,1:2)x:3,2:4)r:5;", "((0:1,1:2)x:3,2:4)r:5;", {}},
            {"(a:1,b:2)r:5;", "((b:2)r:1)a:5;", {}},
            {"(a:1,(b:2,c:3)d:4,e:5)r;", "(b:2,c:3,(a:1,e:5)r:4)d;", {}},
        };
        temp_dir dir;
        for (const read_case& c : cases)
        {
            const newick_node::pointer root = read_text(dir, c.input);
            // The new root's label follows the last ')' of the expected text. Only one character
            // is taken, so the labels of new roots in these cases must be a single letter.
            const std::string at = c.written.substr(c.written.rfind(')') + 1, 1);
            EXPECT_EQ(c.written, root->find_name(at)->reroot()->str()) << c.input;
        }
    }

    /// Distances between every two labelled nodes, computed from the parent
    /// links alone; the labels of the test tree are unique.
    std::map<std::pair<std::string, std::string>, double> node_distances(const newick_node& root)
    {
        std::map<const newick_node*, double> depth;
        std::vector<const newick_node*> named;
        root.for_each([&depth, &named](const newick_node& n) {
            double sum = 0.0;
            // The walk stops at the root without adding its length, so the root has depth 0.
            for (const newick_node* p = &n; p->get_parent() != nullptr; p = p->get_parent())
                sum += p->get_length();
            depth[&n] = sum;
            named.push_back(&n);
        });
        std::map<std::pair<std::string, std::string>, double> distances;
        for (const newick_node* a : named)
        {
            // This holds a and its ancestors. The first member met on the way up from b is the
            // lowest common ancestor, and the root, which is always in the set, ends that walk.
            std::set<const newick_node*> above;
            for (const newick_node* p = a; p != nullptr; p = p->get_parent())
                above.insert(p);
            for (const newick_node* b : named)
            {
                const newick_node* common = b;
                while (above.count(common) == 0)
                    common = common->get_parent();
                // Both depths contain the stretch from the root to the common node, so it is taken
                // off twice. In the tree below, leaves 0 and 3 have depths 4 and 2.75 and meet at
                // a with 2.5, which gives 1.75, the sum of 1.5 and 0.25.
                distances[{a->get_name(), b->get_name()}] = depth[a] + depth[b] - 2.0 * depth[common];
            }
        }
        return distances;
    }

    TEST(newick_node, reroot_anywhere_keeps_every_leaf_distance)
    {
        temp_dir dir;
        const newick_node::pointer root = read_text(
            dir, "(((0:1.5,3:0.25)a:2,(4:3,(1:0.5,6:1)b:0.75)c:1)d:0.5,(2:4,5:2.5)e:1.25,7:0.125)r:9;");
        const auto expected = node_distances(*root);
        // Eight leaves and six inner nodes. A repeated label would merge entries of the map and
        // make it smaller.
        ASSERT_EQ(14u * 14u, expected.size());
        EXPECT_DOUBLE_EQ(1.5 + 2 + 0.5 + 1.25 + 4, (expected.at({"0", "2"})));
        EXPECT_DOUBLE_EQ(0.75 + 1 + 0.5 + 1.25, (expected.at({"b", "e"})));

        std::vector<int> ids = post_order_ids(*root);
        std::sort(ids.begin(), ids.end());
        for (int id : ids)
        {
            const newick_node::pointer copy = root->find_id(id)->reroot();
            EXPECT_EQ(id, copy->get_id());
            EXPECT_EQ(nullptr, copy->get_parent());
            expect_linked(*copy);
            EXPECT_TRUE(copy->has_length());
            // The 9 written at the old root has to sit on whichever node is the root now.
            EXPECT_EQ(9.0, copy->get_length());
            std::vector<int> copy_ids = post_order_ids(*copy);
            std::sort(copy_ids.begin(), copy_ids.end());
            EXPECT_EQ(ids, copy_ids);
            const auto distances = node_distances(*copy);
            ASSERT_EQ(expected.size(), distances.size());
            for (const auto& d : expected)
                EXPECT_DOUBLE_EQ(d.second, distances.at(d.first)) << "rerooted at " << id;
            // Rerooting back at the old root puts every length on its old node.
            const newick_node::pointer back = copy->find_id(1)->reroot();
            for (int n : ids)
            {
                // Lengths are compared exactly here because rerooting moves them without
                // arithmetic. The distances above are sums taken in a different order and need the
                // tolerance of EXPECT_DOUBLE_EQ.
                EXPECT_EQ(root->find_id(n)->has_length(), back->find_id(n)->has_length());
                EXPECT_EQ(root->find_id(n)->get_length(), back->find_id(n)->get_length());
                EXPECT_EQ(root->find_id(n)->get_name(), back->find_id(n)->get_name());
            }
        }
    }
}
