#ifndef BENCH_TREE_DISTANCES_HPP
#define BENCH_TREE_DISTANCES_HPP

#include <cstddef>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "mvgfit/newick_node.hpp"
#include "mvgfit/rerooted_tree.hpp"
#include "tarn/error.hpp"
#include "tarn/matrix.hpp"

namespace tarn::bench
{
    /// The rooted covariance C that a tree gives the simulator, read as
    /// mvgfit reads its --tin tree: the same text is then a valid start for
    /// mvgfit, and anything mvgfit refuses is refused here too.
    class basic_tree_distances
    {
    public:
        /// C [(k-1) x (k-1)] from a Newick text whose leaves are the k
        /// components. Rooted at leaf 0, C(a-1, b-1) is the length of the
        /// path that leaves a and b share from leaf 0; an edge without a
        /// length counts as 0, and the root's own length not at all.
        static basic_matrix<double> create_c(const std::string& text, std::size_t k)
        {
            std::istringstream in(text);
            const newick_node::pointer root = newick_node::read(in);
            // Checks that the leaves are named 0 to their count minus one.
            const basic_rerooted_tree<double> components(*root);
            if (components.get_size() + 1 != k)
                throw basic_error<char>() << "a tree of " << components.get_size() + 1 << " leaves does not fit " << k
                                          << " components";
            root->for_each([](const newick_node& node) {
                if (node.get_length() < 0.0)
                    throw basic_error<char>() << "negative branch length " << node.get_length() << " in the tree";
            });
            std::vector<const newick_node*> leaf(k);
            for (std::size_t l = 0; l < k; ++l)
                leaf[l] = root->find_leaf(std::to_string(l));
            basic_matrix<double> c(k - 1, k - 1);
            for (std::size_t a = 1; a < k; ++a)
                for (std::size_t b = 1; b < k; ++b)
                    c(a - 1, b - 1) = 0.5 * (_distance(*leaf[0], *leaf[a]) + _distance(*leaf[0], *leaf[b]) -
                                             _distance(*leaf[a], *leaf[b]));
            return c;
        }

    private:
        /// The length of the path between two nodes, added up in the order
        /// that the data already simulated from trees depends on: b's side
        /// upwards from b, then a's side as summed upwards from a.
        static double _distance(const newick_node& a, const newick_node& b)
        {
            std::vector<std::pair<const newick_node*, double>> up;
            double d = 0.0;
            for (const newick_node* n = &a; n != nullptr; n = n->get_parent())
            {
                up.emplace_back(n, d);
                d += n->get_length();
            }
            d = 0.0;
            for (const newick_node* n = &b; n != nullptr; n = n->get_parent())
            {
                for (const auto& above_a : up)
                    if (above_a.first == n)
                        return d + above_a.second;
                d += n->get_length();
            }
            return d;
        }
    };
}

#endif
