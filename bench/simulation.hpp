#ifndef BENCH_SIMULATION_HPP
#define BENCH_SIMULATION_HPP

// Genotype data of any size from a known Q and F, shared by the simulator
// program and the benchmarks.
//
//   Q rows are Dirichlet(alpha, ..., alpha).
//   F follows the Balding-Nichols model: an ancestral frequency p_j uniform
//   on [p_min, p_max], then F_kj ~ Beta(p (1 - Fst) / Fst, (1 - p) (1 - Fst) / Fst),
//   kept within [1e-4, 1 - 1e-4].
//   G_ij counts the copies of the F allele in two draws with probability
//   (Q F)_ij; a fraction of cells can be made missing ('3').
//
// Given a rooted covariance C [(K-1) x (K-1)], F is instead built as rooted
// frequencies for mvgfit: row 0 is p_j and row k is p_j + x_kj with
// x_j ~ N(0, p_j (1 - p_j) C), so mvgfit should find C back.
//
// Every draw comes from std::mt19937_64 turned into numbers by hand, never
// through the standard distributions, so the same seed gives the same data
// with any standard library.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tarn/error.hpp"
#include "tarn/matrix.hpp"

namespace tarn::bench
{
    class basic_rng
    {
    public:
        explicit basic_rng(std::uint64_t seed) : _engine(seed) {}

        /// Uniform on [0, 1) from the top 53 bits of one step.
        double uniform() { return double(_engine() >> 11) * (1.0 / 9007199254740992.0); }

        /// Uniform on (0, 1): safe for logarithms.
        double open_uniform()
        {
            double u;
            do
                u = uniform();
            while (u == 0.0);
            return u;
        }

        /// Box-Muller, one value per call (the second is dropped for simplicity).
        double normal()
        {
            const double u = open_uniform();
            const double v = uniform();
            return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
        }

        /// Marsaglia and Tsang; shapes below 1 are boosted by U^(1/shape).
        double gamma(double shape)
        {
            if (shape < 1.0)
                return gamma(shape + 1.0) * std::pow(open_uniform(), 1.0 / shape);
            const double d = shape - 1.0 / 3.0;
            const double c = 1.0 / std::sqrt(9.0 * d);
            for (;;)
            {
                double x, v;
                do
                {
                    x = normal();
                    v = 1.0 + c * x;
                } while (v <= 0.0);
                v = v * v * v;
                const double u = open_uniform();
                if (std::log(u) < 0.5 * x * x + d - d * v + d * std::log(v))
                    return d * v;
            }
        }

        double beta(double a, double b)
        {
            const double x = gamma(a);
            const double y = gamma(b);
            return x / (x + y);
        }

    private:
        std::mt19937_64 _engine;
    };

    /// Minimal Newick reader for the simulator: leaves are component
    /// numbers, every branch may carry ":length". Only the pairwise leaf
    /// distances are kept.
    class basic_tree_distances
    {
    public:
        static basic_matrix<double> create_c(const std::string& text, std::size_t k)
        {
            basic_tree_distances t(text);
            t._parse_subtree(std::size_t(-1), 0);
            t._skip_blanks();
            if (t._pos < t._text.size() && t._text[t._pos] == ';')
                ++t._pos;
            t._skip_blanks();
            if (t._pos != t._text.size())
                throw basic_error<char>() << "unexpected text at offset " << t._pos << " of the tree";
            std::vector<std::size_t> leaf_node(k, std::size_t(-1));
            for (std::size_t n = 0; n < t._label.size(); ++n)
            {
                if (t._label[n].empty())
                    continue;
                char* end = nullptr;
                const unsigned long leaf = std::strtoul(t._label[n].c_str(), &end, 10);
                if (*end != '\0' || leaf >= k)
                    throw basic_error<char>() << "tree leaf '" << t._label[n] << "' is not a component below " << k;
                if (leaf_node[leaf] != std::size_t(-1))
                    throw basic_error<char>() << "tree leaf " << leaf << " appears twice";
                leaf_node[leaf] = n;
            }
            for (std::size_t leaf = 0; leaf < k; ++leaf)
                if (leaf_node[leaf] == std::size_t(-1))
                    throw basic_error<char>() << "tree has no leaf " << leaf;
            // Rooted at leaf 0, the covariance of leaves k and l is the
            // length of the path they share from leaf 0.
            basic_matrix<double> c(k - 1, k - 1);
            for (std::size_t a = 1; a < k; ++a)
                for (std::size_t b = 1; b < k; ++b)
                    c(a - 1, b - 1) = 0.5 * (t._distance(leaf_node[0], leaf_node[a]) +
                                             t._distance(leaf_node[0], leaf_node[b]) -
                                             t._distance(leaf_node[a], leaf_node[b]));
            return c;
        }

    private:
        explicit basic_tree_distances(const std::string& text) : _text(text) {}

        void _skip_blanks()
        {
            while (_pos < _text.size() && std::isspace(static_cast<unsigned char>(_text[_pos])))
                ++_pos;
        }

        std::size_t _parse_subtree(std::size_t parent, std::size_t depth)
        {
            if (depth > 1000)
                throw basic_error<char>("tree nested too deeply");
            const std::size_t node = _parent.size();
            _parent.push_back(parent);
            _length.push_back(0.0);
            _label.emplace_back();
            _skip_blanks();
            if (_pos < _text.size() && _text[_pos] == '(')
            {
                do
                {
                    ++_pos;
                    _parse_subtree(node, depth + 1);
                    _skip_blanks();
                } while (_pos < _text.size() && _text[_pos] == ',');
                if (_pos >= _text.size() || _text[_pos] != ')')
                    throw basic_error<char>("missing ')' in the tree");
                ++_pos;
                _skip_blanks();
                while (_pos < _text.size() && std::strchr(":,);", _text[_pos]) == nullptr)
                    ++_pos; // inner labels are ignored
            }
            else
            {
                const std::size_t start = _pos;
                while (_pos < _text.size() && std::strchr(":,); \t\n", _text[_pos]) == nullptr)
                    ++_pos;
                _label[node] = _text.substr(start, _pos - start);
                if (_label[node].empty())
                    throw basic_error<char>() << "missing leaf label at offset " << start << " of the tree";
            }
            _skip_blanks();
            if (_pos < _text.size() && _text[_pos] == ':')
            {
                ++_pos;
                const char* begin = _text.c_str() + _pos;
                char* end = nullptr;
                _length[node] = std::strtod(begin, &end);
                if (end == begin || !(_length[node] >= 0.0))
                    throw basic_error<char>() << "invalid branch length at offset " << _pos << " of the tree";
                _pos += std::size_t(end - begin);
            }
            return node;
        }

        double _distance(std::size_t a, std::size_t b) const
        {
            std::vector<double> up(_parent.size(), -1.0);
            double d = 0.0;
            for (std::size_t n = a; n != std::size_t(-1); n = _parent[n])
            {
                up[n] = d;
                d += _length[n];
            }
            d = 0.0;
            for (std::size_t n = b; n != std::size_t(-1); n = _parent[n])
            {
                if (up[n] >= 0.0)
                    return d + up[n];
                d += _length[n];
            }
            return d;
        }

        std::string _text;
        std::size_t _pos = 0;
        std::vector<std::size_t> _parent;
        std::vector<double> _length;
        std::vector<std::string> _label;
    };

    template <typename T>
    class basic_simulation
    {
    public:
        struct options
        {
            std::size_t individuals = 500;
            std::size_t markers = 10000;
            std::size_t components = 3;
            std::uint64_t seed = 1;
            T alpha = 0.5;
            T fst = 0.1;
            T p_min = 0.05;
            T p_max = 0.95;
            T missing = 0.0;
            basic_matrix<T> c; ///< empty, or the rooted covariance for mvgfit data
        };

        struct data
        {
            basic_matrix<T> q;
            basic_matrix<T> f;
            basic_matrix<char> g;
        };

        static data create(const options& opts)
        {
            if (opts.individuals == 0 || opts.markers == 0 || opts.components == 0)
                throw basic_error<char>("individuals, markers and components must be positive");
            if (!(opts.alpha > 0.0) || !(opts.fst > 0.0 && opts.fst < 1.0) ||
                !(opts.p_min > 0.0 && opts.p_min <= opts.p_max && opts.p_max < 1.0) ||
                !(opts.missing >= 0.0 && opts.missing <= 1.0))
                throw basic_error<char>("a model parameter is out of range");
            const basic_matrix<T>& c = opts.c;
            const bool rooted = !c.is_empty();
            if (rooted && (c.get_height() + 1 != opts.components || c.get_width() + 1 != opts.components))
                throw basic_error<char>() << "C " << c.get_size_str() << " does not fit " << opts.components
                                          << " components";
            data d;
        basic_rng rng(opts.seed);

        basic_matrix<T>& q = d.q;
        q = basic_matrix<T>(opts.individuals, opts.components);
        for (std::size_t i = 0; i < opts.individuals; ++i)
        {
            double sum = 0.0;
            for (std::size_t c2 = 0; c2 < opts.components; ++c2)
                sum += (q(i, c2) = rng.gamma(opts.alpha));
            for (std::size_t c2 = 0; c2 < opts.components; ++c2)
                q(i, c2) /= sum;
        }

        basic_matrix<T>& f = d.f;
        f = basic_matrix<T>(opts.components, opts.markers);
        if (!rooted)
        {
            const double scale = (1.0 - opts.fst) / opts.fst;
            for (std::size_t j = 0; j < opts.markers; ++j)
            {
                const double p = opts.p_min + (opts.p_max - opts.p_min) * rng.uniform();
                for (std::size_t r = 0; r < opts.components; ++r)
                {
                    double value = rng.beta(p * scale, (1.0 - p) * scale);
                    f(r, j) = std::min(std::max(value, 1e-4), 1.0 - 1e-4);
                }
            }
        }
        else
        {
            // Lower Cholesky factor of C, by hand: C is tiny.
            const std::size_t rk = opts.components - 1;
            basic_matrix<T> l(rk, rk);
            for (std::size_t r = 0; r < rk; ++r)
            {
                for (std::size_t s = 0; s <= r; ++s)
                {
                    double v = c(r, s);
                    for (std::size_t t = 0; t < s; ++t)
                        v -= l(r, t) * l(s, t);
                    if (r == s)
                    {
                        if (!(v > 0.0))
                            throw basic_error<char>("C is not positive definite");
                        l(r, r) = std::sqrt(v);
                    }
                    else
                        l(r, s) = v / l(s, s);
                }
            }
            std::vector<double> z(rk);
            for (std::size_t j = 0; j < opts.markers; ++j)
            {
                const double p = opts.p_min + (opts.p_max - opts.p_min) * rng.uniform();
                const double sd = std::sqrt(p * (1.0 - p));
                f(0, j) = p;
                for (std::size_t r = 0; r < rk; ++r)
                    z[r] = rng.normal();
                for (std::size_t r = 0; r < rk; ++r)
                {
                    double x = 0.0;
                    for (std::size_t t = 0; t <= r; ++t)
                        x += l(r, t) * z[t];
                    f(r + 1, j) = std::min(std::max(p + sd * x, 1e-4), 1.0 - 1e-4);
                }
            }
        }

        basic_matrix<char>& g = d.g;
        g = basic_matrix<char>(opts.individuals, opts.markers);
        for (std::size_t i = 0; i < opts.individuals; ++i)
        {
            for (std::size_t j = 0; j < opts.markers; ++j)
            {
                double p = 0.0;
                for (std::size_t r = 0; r < opts.components; ++r)
                    p += q(i, r) * f(r, j);
                const int copies = (rng.uniform() < p) + (rng.uniform() < p);
                const bool is_missing = opts.missing > 0.0 && rng.uniform() < opts.missing;
                g(i, j) = is_missing ? '3' : char('0' + copies);
            }
        }

            return d;
        }
    };
}

#endif
