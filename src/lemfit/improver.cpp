// lemfit's Newton steps: every row of Q and every column of F is its own
// quadratic subproblem, solved by Lemke's method from the matrices the call
// received, so that no subproblem sees another's result.
#include "qf/improver.hpp"

#include <cstddef>

#include "lemfit/lemke_step.hpp"
#include "qf/forced_grouping.hpp"
#include "tarn/genotype_matrix.hpp"
#include "tarn/matrix.hpp"
#include "tarn/model_kernels.hpp"
#include "tarn/tuning.hpp"

namespace tarn
{
    template <>
    basic_matrix<double> basic_improver<double>::improve_q(
        const basic_genotype_matrix<double>& g, const basic_matrix<double>& q, const basic_matrix<double>& f,
        const basic_matrix<double>& fb, const basic_matrix<double>& qfa, const basic_matrix<double>& qfb,
        const basic_forced_grouping<double>* forced_grouping)
    {
        const std::size_t height = q.get_height();
        const std::size_t k = q.get_width();
        basic_matrix<double> result(height, k);
        basic_matrix<double> v(k, 1);
        basic_matrix<double> gradient(k, 1);
        basic_matrix<double> hessian(k, k);

        for (std::size_t i = 0; i < height; ++i)
        {
            for (std::size_t c = 0; c < k; ++c)
                v[c] = q(i, c);
            g.compute_derivatives_q(q, f, fb, qfa, qfb, i, gradient, hessian);
            const basic_matrix<double>* bounds =
                forced_grouping == nullptr ? nullptr
                                           : &forced_grouping->b_vectors[forced_grouping->assignments[i]];
            const basic_matrix<double> next = basic_lemke_step<double>::step_q(v, gradient, hessian, bounds);
            for (std::size_t c = 0; c < k; ++c)
                result(i, c) = next[c];
        }
        return result;
    }

    template <>
    basic_matrix<double> basic_improver<double>::improve_f(
        const basic_genotype_matrix<double>& g, const basic_matrix<double>& q, const basic_matrix<double>& f,
        const basic_matrix<double>& fb, const basic_matrix<double>& qfa, const basic_matrix<double>& qfb,
        const basic_matrix<double>* fin_force, bool frequency_bounds)
    {
        const std::size_t k = f.get_height();
        const std::size_t width = f.get_width();
        const std::size_t fixed_rows = fin_force == nullptr ? 0 : fin_force->get_height();
        // Frequency bounds only apply when no leading rows are pinned.
        const double bound = (frequency_bounds && fin_force == nullptr)
                                 ? 1.0 / (2.0 * static_cast<double>(g.get_height()) + 1.0)
                                 : 0.0;

        basic_matrix<double> result(k, width);
        basic_matrix<double> v(k, 1);
        basic_matrix<double> gradient(k, 1);
        basic_matrix<double> hessian(k, k);

        // The derivatives come a run of columns at a time: one pass over G's
        // rows per run is far cheaper than one strided pass per column.
        basic_matrix<double> gradients;
        basic_matrix<double> hessians;
        for (std::size_t j0 = 0; j0 < width; j0 += tuning::model_block)
        {
            const std::size_t j1 = width - j0 < tuning::model_block ? width : j0 + tuning::model_block;
            g.compute_derivatives_f_range(q, f, fb, qfa, qfb, j0, j1, gradients, hessians);
            for (std::size_t j = j0; j < j1; ++j)
            {
                for (std::size_t r = 0; r < k; ++r)
                    v[r] = f(r, j);
                basic_model_kernels<double>::extract_column(gradients.get_data(), hessians.get_data(), k, j1 - j0,
                                                            j - j0, gradient.get_data(), hessian.get_data());
                const basic_matrix<double> next =
                    basic_lemke_step<double>::step_f(v, gradient, hessian, fixed_rows, bound);
                for (std::size_t r = 0; r < k; ++r)
                    result(r, j) = next[r];
            }
        }
        return result;
    }
}
