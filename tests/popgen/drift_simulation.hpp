#ifndef TARN_TESTS_POPGEN_DRIFT_SIMULATION_HPP
#define TARN_TESTS_POPGEN_DRIFT_SIMULATION_HPP

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "mvgfit/moments.hpp"
#include "mvgfit/newick_node.hpp"
#include "popgen/graph_model.hpp"
#include "popgen/tree_data.hpp"
#include "tarn/matrix.hpp"

namespace tarn_test
{
    using tarn::basic_graph_model;
    using tarn::basic_matrix;

    /// A graph read from a Newick text with named leaves (the populations,
    /// in the order of names) and lengths on every edge, plus optional
    /// pulses: the drift model in which the simulations below draw.
    struct drift_graph
    {
        basic_graph_model<double> model;
        std::vector<double> params;
    };

    /// A pulse of weight w from the edge above the node whose leaves are
    /// from (a comma list of names, as in the tree) into the edge above to;
    /// each edge is split in the middle, and the pulse's own edge has length
    /// source_length.
    struct drift_pulse
    {
        std::string from;
        std::string to;
        double weight;
        double source_length;
    };

    inline drift_graph make_drift_graph(const std::string& newick, const std::vector<std::string>& names,
                                        const std::vector<drift_pulse>& pulses = {})
    {
        typedef tarn::basic_newick_node<double> node_type;
        std::istringstream in(newick);
        const auto root = node_type::read(in);
        typedef basic_graph_model<double>::node node;
        std::vector<node> nodes;
        std::vector<double> lengths;
        std::map<const node_type*, int> index;
        std::map<std::string, int> by_leaves;
        std::vector<int> leaf_of(names.size(), -1);
        // Pre-order: parents first.
        std::vector<const node_type*> stack{root.get()};
        std::vector<const node_type*> order;
        while (!stack.empty())
        {
            const node_type* x = stack.back();
            stack.pop_back();
            order.push_back(x);
            for (auto it = x->get_children().rbegin(); it != x->get_children().rend(); ++it)
                stack.push_back(*it);
        }
        for (const node_type* x : order)
        {
            const int v = static_cast<int>(nodes.size());
            index[x] = v;
            node n;
            if (x->get_parent() != nullptr)
            {
                n.parent = index.at(x->get_parent());
                n.length = static_cast<int>(lengths.size());
                lengths.push_back(x->get_length());
            }
            nodes.push_back(n);
            std::vector<std::string> leaves;
            for (const node_type* leaf : x->find_leafs())
                leaves.push_back(leaf->get_name());
            std::sort(leaves.begin(), leaves.end());
            std::string key;
            for (const std::string& leaf : leaves)
                key += (key.empty() ? "" : ",") + leaf;
            by_leaves[key] = v;
            for (std::size_t p = 0; p < names.size(); ++p)
                if (x->is_leaf() && x->get_name() == names[p])
                    leaf_of[p] = v;
        }
        std::vector<double> weights;
        for (const drift_pulse& pulse : pulses)
        {
            // Split both edges in the middle with new nodes a (source side)
            // and m (admixed), m taking the pulse from a.
            auto split = [&](int below) {
                const int v = static_cast<int>(nodes.size());
                node mid;
                mid.parent = nodes[static_cast<std::size_t>(below)].parent;
                const int e = nodes[static_cast<std::size_t>(below)].length;
                lengths[static_cast<std::size_t>(e)] *= 0.5;
                mid.length = static_cast<int>(lengths.size());
                lengths.push_back(lengths[static_cast<std::size_t>(e)]);
                nodes.push_back(mid);
                nodes[static_cast<std::size_t>(below)].parent = v;
                return v;
            };
            const int a = split(by_leaves.at(pulse.from));
            const int m = split(by_leaves.at(pulse.to));
            node& admixed = nodes[static_cast<std::size_t>(m)];
            admixed.source = a;
            admixed.source_length = static_cast<int>(lengths.size());
            lengths.push_back(pulse.source_length);
            admixed.weight = static_cast<int>(weights.size());
            weights.push_back(pulse.weight);
        }
        drift_graph out{basic_graph_model<double>(nodes, leaf_of, lengths.size(), weights.size()), lengths};
        out.params.insert(out.params.end(), weights.begin(), weights.end());
        return out;
    }

    /// Population frequencies drawn along the graph: each marker's root
    /// frequency mu_j uniform in [0.1, 0.9], every edge adding Gaussian
    /// drift of variance length x mu_j (1 - mu_j). Returns frequencies
    /// [K x J] and mu [J x 1] (the root's frequency).
    struct drift_sample
    {
        basic_matrix<double> frequencies;
        basic_matrix<double> mu;
    };

    inline drift_sample simulate_drift(drift_graph& graph, std::size_t markers, std::uint64_t seed)
    {
        basic_graph_model<double>& model = graph.model;
        const std::size_t k = model.get_populations();
        const std::size_t e_size = model.get_lengths();
        basic_matrix<double> b;
        model.coefficients(graph.params.data(), b);
        std::mt19937_64 random(seed);
        std::uniform_real_distribution<double> uniform(0.1, 0.9);
        std::normal_distribution<double> normal(0.0, 1.0);
        drift_sample out{basic_matrix<double>(k, markers), basic_matrix<double>(markers, 1)};
        std::vector<double> drift(e_size);
        for (std::size_t j = 0; j < markers; ++j)
        {
            const double mu = uniform(random);
            const double c = mu * (1 - mu);
            for (std::size_t e = 0; e < e_size; ++e)
                drift[e] = normal(random) * std::sqrt(graph.params[e] * c);
            out.mu[j] = mu;
            for (std::size_t p = 0; p < k; ++p)
            {
                const double* a = model.node_coefficients(static_cast<std::size_t>(model.get_leaf_of()[p]));
                double f = mu;
                for (std::size_t e = 0; e < e_size; ++e)
                    f += a[e] * drift[e];
                out.frequencies(p, j) = f;
            }
        }
        return out;
    }

    /// The fit's data of a sample, in blocks of equal size, without noise.
    inline tarn::basic_tree_data<double> sample_data(const drift_sample& sample, const std::vector<std::string>& names,
                                                     std::size_t blocks)
    {
        const std::size_t markers = sample.mu.get_height();
        return tarn::basic_tree_data<double>::make(names, sample.frequencies, sample.mu, basic_matrix<double>(),
                                                   tarn::basic_moments<double>::even_blocks(blocks, markers));
    }

    /// The fit's data of markers drawn along newick (and pulses) in blocks.
    inline tarn::basic_tree_data<double> simulated_data(const std::string& newick, const std::vector<std::string>& names,
                                                        const std::vector<drift_pulse>& pulses, std::size_t markers,
                                                        std::uint64_t seed, std::size_t blocks)
    {
        drift_graph graph = make_drift_graph(newick, names, pulses);
        return sample_data(simulate_drift(graph, markers, seed), names, blocks);
    }
}

#endif
