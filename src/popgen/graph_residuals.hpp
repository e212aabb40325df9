#ifndef TARN_POPGEN_GRAPH_RESIDUALS_HPP
#define TARN_POPGEN_GRAPH_RESIDUALS_HPP

#include <cstddef>
#include <iomanip>
#include <ios>
#include <sstream>
#include <string>
#include <vector>

#include "tarn/matrix.hpp"
#include "mvgfit/jackknife.hpp"
#include "mvgfit/residuals.hpp"
#include "popgen/tree_data.hpp"

namespace tarn
{
    /// How far a fitted tree or graph is from the data, pair by pair. The
    /// rooted C depends on which population is first; the distance of a
    /// pair, d(a, b) = E[(f_a - f_b)^2 / c] (= V_aa + V_bb - 2 V_ab with
    /// population 0's row zero), does not, so residuals are given on it:
    /// observed (from S) minus fitted (from V = C + N), and that in units of
    /// the observed distance's block-jackknife standard error.
    template <typename T>
    class basic_graph_residuals
    {
    public:
        struct pair
        {
            std::size_t a;
            std::size_t b;
            T observed;
            T fitted;
            T error;
        };

        std::vector<pair> pairs;
        /// The share of the variation among S's cells that V explains, as the
        /// covariance fit's residuals give it.
        T explained;

        /// v is the fitted [K-1 x K-1] covariance including the noise.
        basic_graph_residuals(const basic_tree_data<T>& data, const basic_matrix<T>& v)
        {
            const std::size_t blocks = data.moments.get_blocks();
            const basic_matrix<T> s = data.s(blocks);
            explained = basic_residuals<T>::variance_explained(s, v);
            const std::vector<T> observed = distances(s);
            const std::vector<T> fitted = distances(v);
            std::vector<T> errors(observed.size(), std::numeric_limits<T>::quiet_NaN());
            if (blocks >= 2)
            {
                std::vector<std::vector<T>> left_out(blocks);
                std::vector<std::size_t> counts(blocks);
                for (std::size_t b = 0; b < blocks; ++b)
                {
                    left_out[b] = distances(data.s(b));
                    counts[b] = data.moments.get_count(b);
                }
                errors = basic_jackknife<T>::standard_errors(observed, left_out, counts, data.get_markers());
            }
            const std::size_t k = s.get_height() + 1;
            std::size_t n = 0;
            for (std::size_t a = 0; a < k; ++a)
                for (std::size_t b = a + 1; b < k; ++b, ++n)
                    pairs.push_back(pair{a, b, observed[n], fitted[n], errors[n]});
        }

        /// d(a, b) for a < b, in the order (0,1), (0,2), ..., (1,2), ...
        static std::vector<T> distances(const basic_matrix<T>& m)
        {
            const std::size_t k = m.get_height() + 1;
            auto cell = [&m](std::size_t a, std::size_t b) {
                return a == 0 || b == 0 ? T(0) : m(a - 1, b - 1);
            };
            std::vector<T> out;
            for (std::size_t a = 0; a < k; ++a)
                for (std::size_t b = a + 1; b < k; ++b)
                    out.push_back(cell(a, a) + cell(b, b) - T(2) * cell(a, b));
            return out;
        }

        /// The residuals table: a header comment, then population_a,
        /// population_b, observed, fitted, residual (observed - fitted),
        /// standard_error (of observed) and z (residual / standard_error).
        std::string table(const std::vector<std::string>& names) const
        {
            std::ostringstream out;
            out << "# pairwise distance d(a,b) = E[(f_a - f_b)^2 / (mu (1 - mu))], observed and fitted;\n"
                << "# z = residual / block-jackknife standard error of the observed distance\n"
                << "# variance explained\t" << std::setprecision(6) << explained << '\n';
            out << "population_a\tpopulation_b\tobserved\tfitted\tresidual\tstandard_error\tz\n";
            out << std::scientific << std::setprecision(6);
            for (const pair& p : pairs)
            {
                const T residual = p.observed - p.fitted;
                out << names[p.a] << '\t' << names[p.b] << '\t' << p.observed << '\t' << p.fitted << '\t' << residual
                    << '\t' << p.error << '\t' << residual / p.error << '\n';
            }
            return out.str();
        }
    };
}

#endif
