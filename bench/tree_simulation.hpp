#ifndef BENCH_TREE_SIMULATION_HPP
#define BENCH_TREE_SIMULATION_HPP

// Populations drawn along a known tree, optionally with admixture pulses,
// for the simulator's --tree mode and the tests of the tree search.
//
// Each marker j has a root frequency mu_j uniform on [p_min, p_max]. Every
// edge adds Gaussian drift of variance length x mu_j (1 - mu_j), the root's
// binomial variance, so that (f - mu) / sqrt(mu (1 - mu)) has exactly the
// covariance the tree's shared path lengths give: the model the tree search
// fits. A pulse splits its source edge and its target edge in the middle;
// the node on the target edge takes (1 - w) of its frequency from above and
// w from the node on the source edge plus the drift of the pulse's own edge.
// Leaf frequencies are clamped into [1e-4, 1 - 1e-4] like the simulator's
// other models before individuals are drawn from them (two allele draws
// each, Hardy-Weinberg).
//
// An edge is named by the node below it: its label in the Newick text (a
// leaf's name, or an inner node's label such as "AB" in "((A,B)AB:0.1,C)"),
// or its leaves joined by '+' in any order ("A+B").

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/random_numbers.hpp"
#include "mvgfit/newick_node.hpp"
#include "tarn/error.hpp"
#include "tarn/matrix.hpp"

namespace tarn::bench
{
    template <typename T>
    class basic_tree_simulation
    {
    public:
        /// A pulse of weight w from the source edge into the target edge,
        /// whose own edge drifts by length.
        struct pulse
        {
            std::string source;
            std::string target;
            T weight = T(0);
            T length = T(0);

            /// SOURCE,TARGET,WEIGHT[,LENGTH] (LENGTH 0 when left out).
            static pulse parse(const std::string& text)
            {
                std::vector<std::string> fields;
                std::string field;
                std::istringstream in(text);
                while (std::getline(in, field, ','))
                    fields.push_back(field);
                if (!text.empty() && text.back() == ',')
                    fields.push_back(std::string());
                if (fields.size() < 3 || fields.size() > 4 || fields[0].empty() || fields[1].empty())
                    throw basic_error<char>() << "invalid --pulse '" << text
                                              << "': expected SOURCE,TARGET,WEIGHT[,LENGTH]";
                pulse p;
                p.source = fields[0];
                p.target = fields[1];
                p.weight = _number(fields[2], text);
                p.length = fields.size() == 4 ? _number(fields[3], text) : T(0);
                if (!(p.weight > T(0) && p.weight < T(1)))
                    throw basic_error<char>() << "invalid --pulse '" << text << "': the weight must be in (0, 1)";
                if (!(p.length >= T(0)))
                    throw basic_error<char>() << "invalid --pulse '" << text << "': the length must be at least 0";
                return p;
            }
        };

        /// Frequencies of the populations [K x J] as drawn (drift, before
        /// clamping: f = mu + drift) and as used (clamped), and mu [J].
        struct sample
        {
            basic_matrix<T> drift;
            basic_matrix<T> frequencies;
            std::vector<T> mu;
        };

        basic_tree_simulation(const std::string& newick, const std::vector<pulse>& pulses)
        {
            std::istringstream in(newick);
            const auto root = basic_newick_node<T>::read(in);
            _add(*root, -1);
            if (_names.size() < 2)
                throw basic_error<char>("the --tree has fewer than 2 leaves");
            for (const pulse& p : pulses)
                _add_pulse(p);
            _coefficients.assign(_nodes.size(), std::vector<T>());
            std::vector<char> done(_nodes.size(), 0);
            for (std::size_t v = 0; v < _nodes.size(); ++v)
                _coefficient(static_cast<int>(v), done);
        }

        /// The populations (the leaves, in the order of the Newick text).
        const std::vector<std::string>& get_names() const { return _names; }

        /// The covariance [K x K] of the leaves' drift over mu (1 - mu), from
        /// the root.
        basic_matrix<T> covariance() const
        {
            const std::size_t k = _names.size();
            basic_matrix<T> c(k, k);
            for (std::size_t a = 0; a < k; ++a)
                for (std::size_t b = 0; b < k; ++b)
                {
                    const std::vector<T>& x = _coefficients[static_cast<std::size_t>(_leaves[a])];
                    const std::vector<T>& y = _coefficients[static_cast<std::size_t>(_leaves[b])];
                    T sum = T(0);
                    for (std::size_t e = 0; e < _lengths.size(); ++e)
                        sum += x[e] * y[e] * _lengths[e];
                    c(a, b) = sum;
                }
            return c;
        }

        /// The covariance rooted at the first population [K-1 x K-1], the
        /// form mvgfit and the simulator's --cin take.
        basic_matrix<T> rooted_covariance() const
        {
            const basic_matrix<T> c = covariance();
            const std::size_t k = _names.size();
            basic_matrix<T> r(k - 1, k - 1);
            for (std::size_t a = 1; a < k; ++a)
                for (std::size_t b = 1; b < k; ++b)
                    r(a - 1, b - 1) = c(a, b) - c(a, 0) - c(0, b) + c(0, 0);
            return r;
        }

        /// Draws markers' frequencies: per marker mu, then one normal per
        /// drift edge in a fixed order.
        sample draw(std::size_t markers, T p_min, T p_max, basic_rng& rng) const
        {
            const std::size_t k = _names.size();
            sample out{basic_matrix<T>(k, markers), basic_matrix<T>(k, markers), std::vector<T>(markers)};
            std::vector<T> z(_lengths.size());
            for (std::size_t j = 0; j < markers; ++j)
            {
                const T mu = p_min + (p_max - p_min) * T(rng.uniform());
                const T sd = std::sqrt(mu * (T(1) - mu));
                for (std::size_t e = 0; e < z.size(); ++e)
                    z[e] = T(rng.normal()) * std::sqrt(_lengths[e]) * sd;
                out.mu[j] = mu;
                for (std::size_t p = 0; p < k; ++p)
                {
                    const std::vector<T>& a = _coefficients[static_cast<std::size_t>(_leaves[p])];
                    T d = T(0);
                    for (std::size_t e = 0; e < z.size(); ++e)
                        d += a[e] * z[e];
                    out.drift(p, j) = d;
                    out.frequencies(p, j) = std::min(std::max(mu + d, T(1e-4)), T(1) - T(1e-4));
                }
            }
            return out;
        }

        /// Genotypes [I x J] ('0', '1', '2' copies of the frequencies'
        /// allele): sizes[p] individuals of population p, population by
        /// population.
        static basic_matrix<char> genotypes(const basic_matrix<T>& frequencies, const std::vector<std::size_t>& sizes,
                                            basic_rng& rng)
        {
            std::size_t individuals = 0;
            for (const std::size_t n : sizes)
                individuals += n;
            const std::size_t markers = frequencies.get_width();
            basic_matrix<char> g(individuals, markers);
            std::size_t i = 0;
            for (std::size_t p = 0; p < sizes.size(); ++p)
                for (std::size_t n = 0; n < sizes[p]; ++n, ++i)
                    for (std::size_t j = 0; j < markers; ++j)
                    {
                        const T f = frequencies(p, j);
                        const int copies = (T(rng.uniform()) < f ? 1 : 0) + (T(rng.uniform()) < f ? 1 : 0);
                        g(i, j) = static_cast<char>('0' + copies);
                    }
            return g;
        }

    private:
        struct _node
        {
            int parent = -1;
            int length = -1; ///< its edge's drift variable
            int source = -1; ///< the pulse's source node, when admixed
            int source_length = -1;
            T weight = T(0);
        };

        std::vector<_node> _nodes;
        std::vector<T> _lengths;
        std::vector<std::string> _names;
        std::vector<int> _leaves;
        std::map<std::string, int> _by_name;
        std::vector<std::set<std::string>> _below;
        std::vector<std::vector<T>> _coefficients;

        static T _number(const std::string& field, const std::string& text)
        {
            std::istringstream in(field);
            T value;
            in >> value;
            if (in.fail() || !in.eof())
                throw basic_error<char>() << "invalid --pulse '" << text << "': '" << field << "' is not a number";
            return value;
        }

        int _add(const basic_newick_node<T>& x, int parent)
        {
            const int v = static_cast<int>(_nodes.size());
            _node n;
            n.parent = parent;
            if (parent >= 0)
            {
                if (!x.has_length() || !(x.get_length() >= T(0)) || !std::isfinite(x.get_length()))
                    throw basic_error<char>() << "every edge of the --tree needs a length of at least 0 (the edge above '"
                                              << (x.is_leaf() ? x.get_name() : _leaf_list(x)) << "')";
                n.length = static_cast<int>(_lengths.size());
                _lengths.push_back(x.get_length());
            }
            _nodes.push_back(n);
            _below.emplace_back();
            if (x.is_leaf())
            {
                if (x.get_name().empty())
                    throw basic_error<char>("every leaf of the --tree needs a name (its population)");
                if (x.get_name().find_first_of("+,") != std::string::npos)
                    throw basic_error<char>() << "the --tree leaf '" << x.get_name() << "' contains '+' or ','";
                if (_by_name.count(x.get_name()) != 0)
                    throw basic_error<char>() << "the --tree names '" << x.get_name() << "' twice";
                _names.push_back(x.get_name());
                _leaves.push_back(v);
                _below[static_cast<std::size_t>(v)].insert(x.get_name());
            }
            else
            {
                if (x.get_children().size() == 1)
                    throw basic_error<char>("an inner node of the --tree has a single child");
                for (const auto* child : x.get_children())
                {
                    const int c = _add(*child, v);
                    const std::set<std::string> leaves = _below[static_cast<std::size_t>(c)];
                    _below[static_cast<std::size_t>(v)].insert(leaves.begin(), leaves.end());
                }
                if (!x.get_name().empty() && _by_name.count(x.get_name()) != 0)
                    throw basic_error<char>() << "the --tree names '" << x.get_name() << "' twice";
            }
            if (!x.get_name().empty())
                _by_name[x.get_name()] = v;
            return v;
        }

        static std::string _leaf_list(const basic_newick_node<T>& x)
        {
            std::string out;
            for (const auto* leaf : x.find_leafs())
                out += (out.empty() ? "" : "+") + leaf->get_name();
            return out;
        }

        /// The node below the named edge.
        int _find(const std::string& name, const std::string& role) const
        {
            const auto named = _by_name.find(name);
            int v = named == _by_name.end() ? -1 : named->second;
            if (v < 0)
            {
                std::set<std::string> wanted;
                std::istringstream in(name);
                std::string leaf;
                while (std::getline(in, leaf, '+'))
                    wanted.insert(leaf);
                for (std::size_t u = 0; u < _below.size() && v < 0; ++u)
                    if (_below[u] == wanted)
                        v = static_cast<int>(u);
            }
            if (v < 0)
                throw basic_error<char>() << "the pulse's " << role << " '" << name
                                          << "' names no edge of the --tree (a node's label, or its leaves joined by '+')";
            // A set of leaves names the lowest edge above them; splitting a
            // named edge leaves its name on the lower half.
            if (_nodes[static_cast<std::size_t>(v)].parent < 0)
                throw basic_error<char>() << "the pulse's " << role << " '" << name << "' is the root, which has no edge";
            return v;
        }

        int _split(int below)
        {
            const int v = static_cast<int>(_nodes.size());
            _node& lower = _nodes[static_cast<std::size_t>(below)];
            _node mid;
            mid.parent = lower.parent;
            const std::size_t e = static_cast<std::size_t>(lower.length);
            _lengths[e] *= T(0.5);
            mid.length = static_cast<int>(_lengths.size());
            _lengths.push_back(_lengths[e]);
            lower.parent = v;
            _nodes.push_back(mid);
            _below.push_back(_below[static_cast<std::size_t>(below)]);
            return v;
        }

        bool _is_above(int upper, int v) const
        {
            for (; v >= 0; v = _nodes[static_cast<std::size_t>(v)].parent)
                if (v == upper)
                    return true;
            return false;
        }

        void _add_pulse(const pulse& p)
        {
            const int source = _find(p.source, "source");
            const int target = _find(p.target, "target");
            if (source == target || _is_above(target, source))
                throw basic_error<char>() << "the pulse's source '" << p.source << "' is at or below its target '"
                                          << p.target << "': the graph would have a cycle";
            const int a = _split(source);
            const int m = _split(target);
            _node& admixed = _nodes[static_cast<std::size_t>(m)];
            admixed.source = a;
            admixed.source_length = static_cast<int>(_lengths.size());
            admixed.weight = p.weight;
            _lengths.push_back(p.length);
        }

        /// Coefficients of every drift variable in node v's frequency.
        void _coefficient(int v, std::vector<char>& done)
        {
            const std::size_t vi = static_cast<std::size_t>(v);
            if (done[vi] == 2)
                return;
            if (done[vi] == 1)
                throw basic_error<char>("the pulses make a cycle: a node would descend from itself");
            done[vi] = 1;
            const _node n = _nodes[vi];
            std::vector<T> up(_lengths.size(), T(0));
            if (n.parent >= 0)
            {
                _coefficient(n.parent, done);
                up = _coefficients[static_cast<std::size_t>(n.parent)];
                up[static_cast<std::size_t>(n.length)] += T(1);
            }
            if (n.source >= 0)
            {
                _coefficient(n.source, done);
                std::vector<T> side = _coefficients[static_cast<std::size_t>(n.source)];
                side[static_cast<std::size_t>(n.source_length)] += T(1);
                for (std::size_t e = 0; e < up.size(); ++e)
                    up[e] = (T(1) - n.weight) * up[e] + n.weight * side[e];
            }
            _coefficients[vi] = up;
            done[vi] = 2;
        }
    };
}

#endif
