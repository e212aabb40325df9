#ifndef BENCH_SIMULATION_HPP
#define BENCH_SIMULATION_HPP

// Genotype data of any size from a known Q and F, for the simulator program,
// the benchmarks and the tests. Two models of Q and F, each chosen by its own
// options:
//
// options, the program's and the benchmarks' model:
//   Q rows are Dirichlet(alpha, ..., alpha).
//   F follows the Balding-Nichols model: an ancestral frequency p_j uniform
//   on [p_min, p_max], then F_kj ~ Beta(p (1 - Fst) / Fst, (1 - p) (1 - Fst) / Fst),
//   kept within [1e-4, 1 - 1e-4].
//   Given a rooted covariance C [(K-1) x (K-1)], F is instead built as rooted
//   frequencies for mvgfit: row 0 is p_j and row k is p_j + x_kj with
//   x_j ~ N(0, p_j (1 - p_j) C), so mvgfit should find C back.
//
// separated_options, the tests' model, whose components are clearly apart:
//   individual i belongs mainly to component i mod K with a share drawn from
//   [dominant_min, dominant_max]; the rest of its row is split over the other
//   components by normalised uniform weights. F cells are uniform on
//   [f_min, f_max].
//
// In both, G_ij counts the copies of the F allele in two draws with
// probability (Q F)_ij, the model's Hardy-Weinberg assumption, and a fraction
// of cells can be made missing ('3'). The draws (random_numbers.hpp) follow a
// fixed order, on which data written earlier depends: change it and the
// same seed no longer gives the same data.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/random_numbers.hpp"
#include "bench/text_sink.hpp"
#include "tarn/error.hpp"
#include "tarn/matrix.hpp"
#include "tarn/symmetric.hpp"

namespace tarn::bench
{
    template <typename T>
    class basic_simulation
    {
    public:
        /// What the two models share: the size of the data and the seed of
        /// its draws.
        struct sizes
        {
            std::size_t individuals;
            std::size_t markers;
            std::size_t components;
            std::uint64_t seed;
        };

        struct options : sizes
        {
            options() : sizes{500, 10000, 3, 1} {}

            T alpha = 0.5;
            T fst = 0.1;
            T p_min = 0.05;
            T p_max = 0.95;
            T missing = 0.0;
            basic_matrix<T> c; ///< empty, or the rooted covariance for mvgfit data
        };

        struct separated_options : sizes
        {
            separated_options() : sizes{60, 400, 3, 20261217} {}

            T dominant_min = 0.75;
            T dominant_max = 0.95;
            T f_min = 0.05;
            T f_max = 0.95;
            T missing_rate = 0.0;
        };

        struct data
        {
            basic_matrix<T> q;    ///< I x K, rows sum to 1
            basic_matrix<T> f;    ///< K x J
            basic_matrix<char> g; ///< I x J, '0', '1', '2' or '3' (missing)

            /// G as a discrete genotype matrix.
            template <typename TSink>
            void write_dgm(TSink& out) const
            {
                _write_rows(out, g.get_height(), g.get_width(), [this, &out](std::size_t i, std::size_t j) {
                    out.put(g(i, j));
                });
            }

            /// G as a likelihood genotype matrix: three blocks (no copy, one
            /// copy, two copies of the F allele), each wrong genotype with
            /// likelihood wrong and the observed one with 1 - 2 wrong, printed
            /// to that many significant digits; a missing cell gets 1 for all
            /// three, so it carries no information.
            template <typename TSink>
            void write_lgm(TSink& out, double wrong, int digits) const
            {
                for (int code = 0; code < 3; ++code)
                {
                    if (code > 0)
                        out.put('\n');
                    _write_rows(out, g.get_height(), g.get_width(), [&](std::size_t i, std::size_t j) {
                        const char cell = g(i, j);
                        double value = 1.0;
                        if (cell != '3')
                            value = (cell - '0' == code) ? 1.0 - 2.0 * wrong : wrong;
                        out.put_number(value, digits);
                    });
                }
            }

            /// Q, F or C in the matrix text format, at full precision.
            template <typename TSink>
            static void write_matrix(TSink& out, const basic_matrix<T>& m)
            {
                _write_rows(out, m.get_height(), m.get_width(),
                            [&](std::size_t r, std::size_t c) { out.put_number(m(r, c), 17); });
            }

            std::string dgm_text() const
            {
                basic_text_sink out;
                write_dgm(out);
                return out.str();
            }

            /// The likelihood text with error shared equally by the two wrong
            /// genotypes of each call.
            std::string lgm_text(T error = 0.0) const
            {
                basic_text_sink out;
                write_lgm(out, error / 2, 17);
                return out.str();
            }

            static std::string matrix_text(const basic_matrix<T>& m)
            {
                basic_text_sink out;
                write_matrix(out, m);
                return out.str();
            }

        private:
            /// The size line, then height lines of width cells apart by tabs.
            template <typename TSink, typename TCell>
            static void _write_rows(TSink& out, std::size_t height, std::size_t width, TCell cell)
            {
                out.put_size(height);
                out.put(' ');
                out.put_size(width);
                out.put('\n');
                for (std::size_t r = 0; r < height; ++r)
                {
                    for (std::size_t c = 0; c < width; ++c)
                    {
                        if (c > 0)
                            out.put('\t');
                        cell(r, c);
                    }
                    out.put('\n');
                }
            }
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
            d.q = basic_matrix<T>(opts.individuals, opts.components);
            for (std::size_t i = 0; i < opts.individuals; ++i)
            {
                double sum = 0.0;
                for (std::size_t k = 0; k < opts.components; ++k)
                    sum += (d.q(i, k) = rng.gamma(opts.alpha));
                for (std::size_t k = 0; k < opts.components; ++k)
                    d.q(i, k) /= sum;
            }
            d.f = basic_matrix<T>(opts.components, opts.markers);
            if (rooted)
                _draw_rooted_f(opts, rng, d.f);
            else
                _draw_balding_nichols_f(opts, rng, d.f);
            // Without missing cells no draw is spent on them.
            _draw_genotypes(d, opts.missing, opts.missing > 0.0, rng);
            return d;
        }

        static data create(const separated_options& opts)
        {
            const std::size_t individuals = opts.individuals;
            const std::size_t components = opts.components;
            data d;
            basic_rng rng(opts.seed);
            d.q = basic_matrix<T>(individuals, components);
            for (std::size_t i = 0; i < individuals; ++i)
            {
                if (components == 1)
                {
                    d.q(i, 0) = 1;
                    continue;
                }
                const std::size_t main = i % components;
                const T share = opts.dominant_min + (opts.dominant_max - opts.dominant_min) * rng.uniform();
                T rest = 0;
                for (std::size_t k = 0; k < components; ++k)
                    if (k != main)
                        rest += (d.q(i, k) = rng.uniform() + T(0.01));
                for (std::size_t k = 0; k < components; ++k)
                    d.q(i, k) = (k == main) ? share : d.q(i, k) / rest * (T(1) - share);
            }
            d.f = basic_matrix<T>(components, opts.markers);
            for (std::size_t k = 0; k < components; ++k)
                for (std::size_t j = 0; j < opts.markers; ++j)
                    d.f(k, j) = opts.f_min + (opts.f_max - opts.f_min) * rng.uniform();
            // Every cell draws whether it is missing, even at rate 0.
            _draw_genotypes(d, opts.missing_rate, true, rng);
            return d;
        }

    private:
        static void _draw_balding_nichols_f(const options& opts, basic_rng& rng, basic_matrix<T>& f)
        {
            const double scale = (1.0 - opts.fst) / opts.fst;
            for (std::size_t j = 0; j < opts.markers; ++j)
            {
                const double p = opts.p_min + (opts.p_max - opts.p_min) * rng.uniform();
                for (std::size_t k = 0; k < opts.components; ++k)
                {
                    const double value = rng.beta(p * scale, (1.0 - p) * scale);
                    f(k, j) = std::min(std::max(value, 1e-4), 1.0 - 1e-4);
                }
            }
        }

        static void _draw_rooted_f(const options& opts, basic_rng& rng, basic_matrix<T>& f)
        {
            const std::size_t rk = opts.components - 1;
            const basic_matrix<T> l = _cholesky_factor(opts.c);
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

        /// The lower Cholesky factor of C.
        static basic_matrix<T> _cholesky_factor(const basic_matrix<T>& c)
        {
            basic_matrix<T> l = c;
            if (!basic_symmetric<T>::factor_lower(l))
                throw basic_error<char>("C is not positive definite");
            return l;
        }

        /// Two allele draws per cell, then, where draw_missing, a third that
        /// makes the cell missing with probability missing.
        static void _draw_genotypes(data& d, T missing, bool draw_missing, basic_rng& rng)
        {
            const std::size_t individuals = d.q.get_height();
            const std::size_t components = d.q.get_width();
            const std::size_t markers = d.f.get_width();
            d.g = basic_matrix<char>(individuals, markers);
            for (std::size_t i = 0; i < individuals; ++i)
            {
                for (std::size_t j = 0; j < markers; ++j)
                {
                    T p = 0;
                    for (std::size_t k = 0; k < components; ++k)
                        p += d.q(i, k) * d.f(k, j);
                    const int copies = (rng.uniform() < p) + (rng.uniform() < p);
                    const bool is_missing = draw_missing && rng.uniform() < missing;
                    d.g(i, j) = is_missing ? '3' : char('0' + copies);
                }
            }
        }
    };
}

#endif
