#ifndef TARN_POPGEN_POPULATION_GRAPH_HPP
#define TARN_POPGEN_POPULATION_GRAPH_HPP

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "tarn/error.hpp"
#include "popgen/graph_model.hpp"
#include "popgen/tree_topology.hpp"

namespace tarn
{
    /// A rooted population graph with its fitted values: a tree placed on a
    /// root, and the admixture events added to it. Nodes 0 .. K-1 are the
    /// populations; node v's drift edge to its parent is length parameter
    /// length_of[v]; an admixed node also has a pulse edge from its source
    /// and a weight.
    ///
    /// The two edges below the root enter C only through their sum while
    /// the graph is a tree; they are kept apart because an event may hang
    /// on either.
    template <typename T>
    class basic_population_graph
    {
    public:
        typedef typename basic_graph_model<T>::node node;

        std::vector<node> nodes;
        std::vector<T> lengths;
        std::vector<T> weights;
        std::size_t populations = 0;
        /// The population the graph was rooted on, or -1 (midpoint).
        int outgroup_population = -1;

        /// The tree rooted on its edge between nodes x and y (adjacent in
        /// the tree), the root at distance from_x along it from x.
        static basic_population_graph from_tree(const tree_topology& tree, const std::vector<T>& tree_lengths, int x,
                                                int y, T from_x)
        {
            const std::size_t count = tree.get_nodes();
            std::vector<std::vector<std::pair<int, T>>> adjacent(count);
            for (std::size_t v = 1; v < count; ++v)
            {
                const int p = tree.get_parent(static_cast<int>(v));
                if (p < 0)
                    continue;
                const T length = tree_lengths[static_cast<std::size_t>(tree.edge_parameter(static_cast<int>(v)))];
                adjacent[v].push_back({p, length});
                adjacent[static_cast<std::size_t>(p)].push_back({static_cast<int>(v), length});
            }
            T total = T(0);
            for (const auto& next : adjacent[static_cast<std::size_t>(x)])
                if (next.first == y)
                    total = next.second;
            basic_population_graph graph;
            graph.populations = tree.get_populations();
            graph.nodes.resize(count + 1);
            const int root = static_cast<int>(count);
            graph._hang(adjacent, x, y, root, std::max(from_x, T(0)));
            graph._hang(adjacent, y, x, root, std::max(total - from_x, T(0)));
            return graph;
        }

        /// Rooted on the edge of population outgroup.
        static basic_population_graph outgroup(const tree_topology& tree, const std::vector<T>& tree_lengths,
                                               int outgroup)
        {
            int other = tree.get_parent(outgroup);
            if (other < 0)
                for (std::size_t v = 1; v < tree.get_nodes(); ++v)
                    if (tree.get_parent(static_cast<int>(v)) == outgroup)
                        other = static_cast<int>(v);
            const T length = _edge_length(tree, tree_lengths, outgroup, other);
            basic_population_graph graph = from_tree(tree, tree_lengths, outgroup, other, length / T(2));
            graph.outgroup_population = outgroup;
            return graph;
        }

        /// Rooted at the middle of the longest path between two populations.
        static basic_population_graph midpoint(const tree_topology& tree, const std::vector<T>& tree_lengths)
        {
            const std::size_t n = tree.get_populations();
            T longest = -T(1);
            std::vector<int> best_path;
            for (std::size_t a = 0; a < n; ++a)
                for (std::size_t b = a + 1; b < n; ++b)
                {
                    std::vector<int> path = _path(tree, static_cast<int>(a), static_cast<int>(b));
                    T length = T(0);
                    for (std::size_t i = 0; i + 1 < path.size(); ++i)
                        length += _edge_length(tree, tree_lengths, path[i], path[i + 1]);
                    if (length > longest)
                    {
                        longest = length;
                        best_path = path;
                    }
                }
            T walked = T(0);
            for (std::size_t i = 0; i + 1 < best_path.size(); ++i)
            {
                const T length = _edge_length(tree, tree_lengths, best_path[i], best_path[i + 1]);
                if (walked + length >= longest / T(2) || i + 2 == best_path.size())
                    return from_tree(tree, tree_lengths, best_path[i], best_path[i + 1], longest / T(2) - walked);
                walked += length;
            }
            return outgroup(tree, tree_lengths, 0);
        }

        int get_root() const
        {
            for (std::size_t v = 0; v < nodes.size(); ++v)
                if (nodes[v].parent < 0)
                    return static_cast<int>(v);
            return -1;
        }

        /// The children of v along drift edges, by the first population
        /// below each, except that the outgroup comes first: one order for
        /// one rooted shape, however its nodes are numbered.
        std::vector<int> children(int v) const
        {
            std::vector<std::pair<std::size_t, int>> order;
            for (std::size_t u = 0; u < nodes.size(); ++u)
                if (nodes[u].parent == v)
                {
                    const int below = static_cast<int>(u);
                    const bool first = outgroup_population >= 0 && below == outgroup_population;
                    order.push_back({first ? 0 : static_cast<std::size_t>(_first_population(below)) + 1, below});
                }
            std::sort(order.begin(), order.end());
            std::vector<int> out;
            for (const auto& entry : order)
                out.push_back(entry.second);
            return out;
        }

        std::size_t events() const { return weights.size(); }

        std::vector<T> params() const
        {
            std::vector<T> out = lengths;
            out.insert(out.end(), weights.begin(), weights.end());
            return out;
        }

        void set_params(const std::vector<T>& values)
        {
            std::copy(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(lengths.size()), lengths.begin());
            std::copy(values.begin() + static_cast<std::ptrdiff_t>(lengths.size()), values.end(), weights.begin());
        }

        basic_graph_model<T> model() const
        {
            std::vector<int> leaf_of;
            for (std::size_t p = 0; p < populations; ++p)
                leaf_of.push_back(static_cast<int>(p));
            return basic_graph_model<T>(nodes, leaf_of, lengths.size(), weights.size());
        }

        /// Whether a pulse from the drift edge above source into the drift
        /// edge above target keeps the graph free of cycles.
        bool admits(int source, int target) const
        {
            if (source == target || nodes[static_cast<std::size_t>(source)].parent < 0 ||
                nodes[static_cast<std::size_t>(target)].parent < 0)
                return false;
            return !model().is_below(source, target);
        }

        /// The nodes whose drift edge can carry an end of a pulse.
        std::vector<int> drift_edges() const
        {
            std::vector<int> out;
            for (std::size_t v = 0; v < nodes.size(); ++v)
                if (nodes[v].parent >= 0)
                    out.push_back(static_cast<int>(v));
            return out;
        }

        /// The graph with a pulse of weight w from the middle of the edge
        /// above source into the middle of the edge above target, the pulse's
        /// own edge starting at pulse_length.
        basic_population_graph with_event(int source, int target, T w, T pulse_length) const
        {
            basic_population_graph out = *this;
            const int a = out._split(source);
            const int m = out._split(target);
            node& admixed = out.nodes[static_cast<std::size_t>(m)];
            admixed.source = a;
            admixed.source_length = static_cast<int>(out.lengths.size());
            out.lengths.push_back(pulse_length);
            admixed.weight = static_cast<int>(out.weights.size());
            out.weights.push_back(w);
            return out;
        }

        /// The populations below node v along drift edges only (the tree
        /// part), as names joined by commas: how events name their edges.
        std::string describe(int v, const std::vector<std::string>& names) const
        {
            std::vector<std::string> below;
            _collect(v, names, below);
            std::sort(below.begin(), below.end());
            std::string text;
            for (const std::string& name : below)
                text += (text.empty() ? "" : ",") + name;
            return text;
        }

        /// A node's name in the written graph: the population's, or "n" and
        /// its number.
        std::string node_name(int v, const std::vector<std::string>& names) const
        {
            return static_cast<std::size_t>(v) < populations ? names[static_cast<std::size_t>(v)]
                                                              : "n" + std::to_string(v);
        }

    private:
        /// The lowest-numbered population below v along drift edges.
        int _first_population(int v) const
        {
            int best = static_cast<std::size_t>(v) < populations ? v : std::numeric_limits<int>::max();
            for (std::size_t u = 0; u < nodes.size(); ++u)
                if (nodes[u].parent == v)
                    best = std::min(best, _first_population(static_cast<int>(u)));
            return best;
        }

        void _collect(int v, const std::vector<std::string>& names, std::vector<std::string>& below) const
        {
            if (static_cast<std::size_t>(v) < populations)
                below.push_back(names[static_cast<std::size_t>(v)]);
            for (std::size_t u = 0; u < nodes.size(); ++u)
                if (nodes[u].parent == v)
                    _collect(static_cast<int>(u), names, below);
        }

        /// A new node in the middle of the drift edge above v; returns it.
        int _split(int v)
        {
            const int mid = static_cast<int>(nodes.size());
            node added;
            node& below = nodes[static_cast<std::size_t>(v)];
            added.parent = below.parent;
            const std::size_t e = static_cast<std::size_t>(below.length);
            lengths[e] /= T(2);
            added.length = static_cast<int>(lengths.size());
            lengths.push_back(lengths[e]);
            below.parent = mid;
            nodes.push_back(added);
            return mid;
        }

        /// Orients the part of the tree reached from v (coming from "from")
        /// away from parent, v hanging from parent by length.
        void _hang(const std::vector<std::vector<std::pair<int, T>>>& adjacent, int v, int from, int parent, T length)
        {
            node& n = nodes[static_cast<std::size_t>(v)];
            n.parent = parent;
            n.length = static_cast<int>(lengths.size());
            lengths.push_back(length);
            for (const auto& next : adjacent[static_cast<std::size_t>(v)])
                if (next.first != from)
                    _hang(adjacent, next.first, v, v, next.second);
        }

        static T _edge_length(const tree_topology& tree, const std::vector<T>& tree_lengths, int a, int b)
        {
            const int below = tree.get_parent(a) == b ? a : b;
            return tree_lengths[static_cast<std::size_t>(tree.edge_parameter(below))];
        }

        /// The nodes from a to b.
        static std::vector<int> _path(const tree_topology& tree, int a, int b)
        {
            std::vector<int> up_a;
            for (int x = a; x >= 0; x = tree.get_parent(x))
                up_a.push_back(x);
            std::vector<int> up_b;
            for (int x = b; x >= 0; x = tree.get_parent(x))
                up_b.push_back(x);
            while (up_a.size() > 1 && up_b.size() > 1 && up_a[up_a.size() - 2] == up_b[up_b.size() - 2])
            {
                up_a.pop_back();
                up_b.pop_back();
            }
            // up_a and up_b now end at their lowest common node.
            std::vector<int> path(up_a.begin(), up_a.end());
            for (std::size_t i = up_b.size() - 1; i-- > 0;)
                path.push_back(up_b[i]);
            return path;
        }
    };
}

#endif
