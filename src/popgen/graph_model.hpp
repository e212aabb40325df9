#ifndef TARN_POPGEN_GRAPH_MODEL_HPP
#define TARN_POPGEN_GRAPH_MODEL_HPP

#include <cstddef>
#include <string>
#include <vector>

#include "tarn/error.hpp"
#include "tarn/matrix.hpp"

namespace tarn
{
    /// A population graph: a rooted network of drift edges whose leaves are
    /// the populations, each edge adding independent drift of variance
    /// length x c_j, each admixed node taking its frequency as the mix
    /// (1 - w) parent + w source. A node's frequency is then
    /// f_root + sum_e a[e] delta_e with coefficients a that are products of
    /// weights along its paths, and with x = f_p - f_0 (p = 1 .. K-1) the
    /// covariance is C = B diag(length) B' with B[p-1][e] = a_p[e] - a_0[e].
    ///
    /// A tree is the graph without admixed nodes; rooted at population 0
    /// itself it is the parametrisation of the tree mode of the covariance
    /// fit (C[i][k] the length that the paths from population 0 to i+1 and
    /// k+1 share).
    ///
    /// Parameters: the edge lengths first (edge e is parameter e), then the
    /// admixture weights. An edge with no parameter (length -1) is fixed at
    /// zero drift.
    template <typename T>
    class basic_graph_model
    {
    public:
        struct node
        {
            int parent = -1;
            int length = -1;
            /// The second parent of an admixed node, its edge and its weight
            /// parameter index (among the weights), or -1.
            int source = -1;
            int source_length = -1;
            int weight = -1;
        };

        basic_graph_model() = default;

        /// nodes in any order; population p is node leaf_of[p]. lengths and
        /// weights are the parameter counts.
        basic_graph_model(std::vector<node> nodes, std::vector<int> leaf_of, std::size_t lengths, std::size_t weights)
            : _nodes(std::move(nodes))
            , _leaf_of(std::move(leaf_of))
            , _lengths(lengths)
            , _weights(weights)
        {
            _order = _topological_order();
            _coef.assign(_nodes.size() * _lengths, T(0));
        }

        std::size_t get_populations() const { return _leaf_of.size(); }
        std::size_t get_rk() const { return _leaf_of.empty() ? 0 : _leaf_of.size() - 1; }
        std::size_t get_lengths() const { return _lengths; }
        std::size_t get_weights() const { return _weights; }
        std::size_t get_parameters() const { return _lengths + _weights; }
        const std::vector<node>& get_nodes() const { return _nodes; }
        const std::vector<int>& get_leaf_of() const { return _leaf_of; }

        /// B [rk x lengths] for the weights in params (the lengths are not
        /// read). Allocation-free once b has its size.
        void coefficients(const T* params, basic_matrix<T>& b)
        {
            const std::size_t e_size = _lengths;
            b.resize(get_rk(), e_size);
            const T* weights = params + _lengths;
            for (const int v : _order)
            {
                T* a = &_coef[static_cast<std::size_t>(v) * e_size];
                const node& n = _nodes[static_cast<std::size_t>(v)];
                for (std::size_t e = 0; e < e_size; ++e)
                    a[e] = T(0);
                if (n.parent < 0)
                    continue;
                const T w = n.weight >= 0 ? weights[n.weight] : T(0);
                const T* up = &_coef[static_cast<std::size_t>(n.parent) * e_size];
                for (std::size_t e = 0; e < e_size; ++e)
                    a[e] = (T(1) - w) * up[e];
                if (n.length >= 0)
                    a[n.length] += T(1) - w;
                if (n.source >= 0)
                {
                    const T* side = &_coef[static_cast<std::size_t>(n.source) * e_size];
                    for (std::size_t e = 0; e < e_size; ++e)
                        a[e] += w * side[e];
                    if (n.source_length >= 0)
                        a[n.source_length] += w;
                }
            }
            const T* a0 = &_coef[static_cast<std::size_t>(_leaf_of[0]) * e_size];
            for (std::size_t p = 1; p < _leaf_of.size(); ++p)
            {
                const T* ap = &_coef[static_cast<std::size_t>(_leaf_of[p]) * e_size];
                for (std::size_t e = 0; e < e_size; ++e)
                    b(p - 1, e) = ap[e] - a0[e];
            }
        }

        /// The coefficient of drift on edge e (a length parameter) in the
        /// frequency of every node, after coefficients(); row v is node v.
        const T* node_coefficients(std::size_t v) const { return &_coef[v * _lengths]; }

        /// Whether node u lies below node v (or is v) along any path.
        bool is_below(int u, int v) const
        {
            if (u == v)
                return true;
            const node& n = _nodes[static_cast<std::size_t>(u)];
            return (n.parent >= 0 && is_below(n.parent, v)) || (n.source >= 0 && is_below(n.source, v));
        }

    private:
        /// Parents before children; a cycle or a dangling parent is a
        /// defect of the caller, reported rather than looped on.
        std::vector<int> _topological_order() const
        {
            const std::size_t n = _nodes.size();
            std::vector<int> order;
            std::vector<char> state(n, 0);
            for (std::size_t v = 0; v < n; ++v)
                _visit(static_cast<int>(v), state, order);
            return order;
        }

        void _visit(int v, std::vector<char>& state, std::vector<int>& order) const
        {
            if (v < 0 || static_cast<std::size_t>(v) >= _nodes.size())
                throw basic_error<char>("population graph: a node refers to a node that does not exist");
            char& s = state[static_cast<std::size_t>(v)];
            if (s == 2)
                return;
            if (s == 1)
                throw basic_error<char>("population graph: the edges form a cycle");
            s = 1;
            const node& n = _nodes[static_cast<std::size_t>(v)];
            if (n.parent >= 0)
                _visit(n.parent, state, order);
            if (n.source >= 0)
                _visit(n.source, state, order);
            s = 2;
            order.push_back(v);
        }

        std::vector<node> _nodes;
        std::vector<int> _leaf_of;
        std::size_t _lengths = 0;
        std::size_t _weights = 0;
        std::vector<int> _order;
        std::vector<T> _coef;
    };
}

#endif
