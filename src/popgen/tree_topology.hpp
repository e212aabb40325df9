#ifndef TARN_POPGEN_TREE_TOPOLOGY_HPP
#define TARN_POPGEN_TREE_TOPOLOGY_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tarn/error.hpp"
#include "popgen/graph_model.hpp"

namespace tarn
{
    /// An unrooted binary tree on populations 0 .. n-1, held rooted at
    /// population 0: the likelihood of a tree does not depend on where its
    /// root is (the two edges at a root enter C only through their sum), so
    /// the search runs over unrooted shapes and the root is placed
    /// afterwards.
    ///
    /// Nodes 0 .. n-1 are the populations, n .. 2n-3 the inner nodes. Node 0
    /// has no parent; every other node present has one, and its edge to it
    /// is length parameter (node - 1). A population not yet inserted (during
    /// stepwise addition) has parent absent.
    class tree_topology
    {
    public:
        static constexpr int absent = -2;
        typedef std::vector<std::uint64_t> key_type;

        /// The tree of populations 0, first and second joined at one inner
        /// node; the others are absent.
        tree_topology(std::size_t n, int first, int second)
            : _n(n)
            , _parent(n < 2 ? n : 2 * n - 2, absent)
        {
            if (n > 64)
                throw basic_error<char>() << "at most 64 populations can form a tree, not " << n;
            _parent[0] = -1;
            if (n == 2)
            {
                _parent[1] = 0;
                return;
            }
            const int inner = _new_inner();
            _parent[static_cast<std::size_t>(inner)] = 0;
            _parent[static_cast<std::size_t>(first)] = inner;
            _parent[static_cast<std::size_t>(second)] = inner;
        }

        std::size_t get_populations() const { return _n; }
        std::size_t get_nodes() const { return _parent.size(); }
        int get_parent(int v) const { return _parent[static_cast<std::size_t>(v)]; }
        bool is_present(int v) const { return _parent[static_cast<std::size_t>(v)] != absent; }

        /// The nodes whose edge to their parent can take a new population.
        std::vector<int> edges() const
        {
            std::vector<int> out;
            for (std::size_t v = 1; v < _parent.size(); ++v)
                if (_parent[v] >= 0)
                    out.push_back(static_cast<int>(v));
            return out;
        }

        /// Hangs population p onto the edge above node v.
        void insert(int p, int v)
        {
            const int inner = _new_inner();
            _parent[static_cast<std::size_t>(inner)] = _parent[static_cast<std::size_t>(v)];
            _parent[static_cast<std::size_t>(v)] = inner;
            _parent[static_cast<std::size_t>(p)] = inner;
        }

        /// The children of every node present.
        std::vector<std::vector<int>> children() const
        {
            std::vector<std::vector<int>> out(_parent.size());
            for (std::size_t v = 1; v < _parent.size(); ++v)
                if (_parent[v] >= 0)
                    out[static_cast<std::size_t>(_parent[v])].push_back(static_cast<int>(v));
            return out;
        }

        bool is_below(int u, int v) const
        {
            for (int x = u; x >= 0; x = _parent[static_cast<std::size_t>(x)])
                if (x == v)
                    return true;
            return false;
        }

        /// Every tree one subtree move away: the subtree below v (whose
        /// parent is an inner node) is cut out with its parent and hung onto
        /// the edge above any node t outside it. Moves onto an edge next to
        /// the cut give back the same tree and are left out; different moves
        /// may still give the same tree (compare keys).
        std::vector<tree_topology> neighbours() const
        {
            std::vector<tree_topology> out;
            const int n = static_cast<int>(_n);
            for (std::size_t vi = 1; vi < _parent.size(); ++vi)
            {
                const int v = static_cast<int>(vi);
                const int p = _parent[vi];
                if (p < n)
                    continue;
                const int g = _parent[static_cast<std::size_t>(p)];
                int s = -1;
                for (std::size_t u = 1; u < _parent.size(); ++u)
                    if (_parent[u] == p && static_cast<int>(u) != v)
                        s = static_cast<int>(u);
                for (std::size_t ti = 1; ti < _parent.size(); ++ti)
                {
                    const int t = static_cast<int>(ti);
                    if (_parent[ti] < 0 || t == p || t == s || is_below(t, v))
                        continue;
                    tree_topology moved(*this);
                    moved._parent[static_cast<std::size_t>(s)] = g;
                    moved._parent[static_cast<std::size_t>(p)] = moved._parent[ti];
                    moved._parent[ti] = p;
                    out.push_back(std::move(moved));
                }
            }
            return out;
        }

        /// The splits of the tree that part at least two populations from at
        /// least two, each as the populations on the side away from
        /// population 0, sorted: equal for equal unrooted shapes.
        key_type key() const
        {
            std::vector<std::uint64_t> below(_parent.size(), 0);
            _fill_below(below);
            key_type out;
            for (std::size_t v = _n; v < _parent.size(); ++v)
            {
                const std::size_t size = static_cast<std::size_t>(__builtin_popcountll(below[v]));
                if (_parent[v] >= 0 && size >= 2 && size + 2 <= _n)
                    out.push_back(below[v]);
            }
            std::sort(out.begin(), out.end());
            return out;
        }

        /// The populations below every node (bit p for population p).
        std::vector<std::uint64_t> populations_below() const
        {
            std::vector<std::uint64_t> below(_parent.size(), 0);
            _fill_below(below);
            return below;
        }

        /// The model of the tree on the populations present, in the order of
        /// present (population 0 first): node 0 is the root, the edge above
        /// node v is length parameter v - 1 among the nodes present.
        template <typename T>
        basic_graph_model<T> model(const std::vector<int>& present) const
        {
            std::vector<int> index(_parent.size(), -1);
            int count = 0;
            for (std::size_t v = 0; v < _parent.size(); ++v)
                if (_parent[v] != absent)
                    index[v] = count++;
            std::vector<typename basic_graph_model<T>::node> nodes(static_cast<std::size_t>(count));
            for (std::size_t v = 1; v < _parent.size(); ++v)
            {
                if (_parent[v] == absent)
                    continue;
                auto& node = nodes[static_cast<std::size_t>(index[v])];
                node.parent = index[static_cast<std::size_t>(_parent[v])];
                node.length = index[v] - 1;
            }
            std::vector<int> leaf_of;
            for (const int p : present)
                leaf_of.push_back(index[static_cast<std::size_t>(p)]);
            return basic_graph_model<T>(std::move(nodes), std::move(leaf_of), static_cast<std::size_t>(count - 1), 0);
        }

        /// The length parameter of the edge above node v in model(present).
        int edge_parameter(int v) const
        {
            int count = 0;
            for (int u = 0; u < v; ++u)
                if (_parent[static_cast<std::size_t>(u)] != absent)
                    ++count;
            return count - 1;
        }

        /// Every unrooted binary tree on all n populations, each once: the
        /// populations 3 .. n-1 inserted in turn onto every edge.
        static std::vector<tree_topology> all(std::size_t n)
        {
            std::vector<tree_topology> out;
            if (n < 3)
            {
                out.emplace_back(n, 1, n > 2 ? 2 : 1);
                return out;
            }
            _extend(tree_topology(n, 1, 2), 3, out);
            return out;
        }

    private:
        static void _extend(const tree_topology& tree, std::size_t next, std::vector<tree_topology>& out)
        {
            if (next == tree._n)
            {
                out.push_back(tree);
                return;
            }
            for (const int v : tree.edges())
            {
                tree_topology grown(tree);
                grown.insert(static_cast<int>(next), v);
                _extend(grown, next + 1, out);
            }
        }

        int _new_inner()
        {
            for (std::size_t v = _n; v < _parent.size(); ++v)
                if (_parent[v] == absent)
                    return static_cast<int>(v);
            throw basic_error<char>("tree topology: no inner node left");
        }

        void _fill_below(std::vector<std::uint64_t>& below) const
        {
            for (std::size_t p = 0; p < _n; ++p)
            {
                if (_parent[p] == absent)
                    continue;
                for (int x = static_cast<int>(p); x >= 0; x = _parent[static_cast<std::size_t>(x)])
                    below[static_cast<std::size_t>(x)] |= std::uint64_t(1) << p;
            }
        }

        std::size_t _n;
        std::vector<int> _parent;
    };
}

#endif
