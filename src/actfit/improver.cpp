// actfit's side of the improver seam: every row of Q and every column of F is
// its own quadratic program, handed to the active-set solver.

#include "qf/improver.hpp"

#include <cstddef>

#include "actfit/active_set_step.hpp"
#include "qf/forced_grouping.hpp"
#include "tarn/genotype_matrix.hpp"
#include "tarn/model_kernels.hpp"
#include "tarn/tuning.hpp"

namespace tarn
{
    template <>
    basic_matrix<double> basic_improver<double>::improve_q(const basic_genotype_matrix<double>& g,
                                                           const basic_matrix<double>& q,
                                                           const basic_matrix<double>& f,
                                                           const basic_matrix<double>& fb,
                                                           const basic_matrix<double>& qfa,
                                                           const basic_matrix<double>& qfb,
                                                           const basic_forced_grouping<double>* forced_grouping)
    {
        typedef basic_active_set_step<double> step;
        const std::size_t height = q.get_height();
        const std::size_t k_count = q.get_width();
        basic_matrix<double> out(height, k_count);
        basic_matrix<double> v(k_count, 1);
        basic_matrix<double> gradient(k_count, 1);
        basic_matrix<double> hessian(k_count, k_count);
        for (std::size_t i = 0; i < height; ++i)
        {
            for (std::size_t k = 0; k < k_count; ++k)
                v[k] = q(i, k);
            g.compute_derivatives_q(q, f, fb, qfa, qfb, i, gradient, hessian);
            const basic_matrix<double>* bounds = forced_grouping == nullptr
                ? nullptr
                : &forced_grouping->b_vectors[forced_grouping->assignments[i]];
            const basic_matrix<double> next = step::step_q(v, gradient, hessian, bounds);
            for (std::size_t k = 0; k < k_count; ++k)
                out(i, k) = next[k];
        }
        return out;
    }

    template <>
    basic_matrix<double> basic_improver<double>::improve_f(const basic_genotype_matrix<double>& g,
                                                           const basic_matrix<double>& q,
                                                           const basic_matrix<double>& f,
                                                           const basic_matrix<double>& fb,
                                                           const basic_matrix<double>& qfa,
                                                           const basic_matrix<double>& qfb,
                                                           const basic_matrix<double>* fin_force,
                                                           bool frequency_bounds)
    {
        typedef basic_active_set_step<double> step;
        const std::size_t k_count = f.get_height();
        const std::size_t width = f.get_width();
        const std::size_t forced_rows = fin_force == nullptr ? 0 : fin_force->get_height();
        const std::size_t individuals = g.get_height();
        basic_matrix<double> out(k_count, width);
        basic_matrix<double> v(k_count, 1);
        basic_matrix<double> gradient(k_count, 1);
        basic_matrix<double> hessian(k_count, k_count);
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
                for (std::size_t k = 0; k < k_count; ++k)
                    v[k] = f(k, j);
                basic_model_kernels<double>::extract_column(gradients.get_data(), hessians.get_data(), k_count,
                                                            j1 - j0, j - j0, gradient.get_data(),
                                                            hessian.get_data());
                const basic_matrix<double> next =
                    step::step_f(v, gradient, hessian, forced_rows, frequency_bounds, individuals);
                for (std::size_t k = 0; k < k_count; ++k)
                    out(k, j) = next[k];
            }
        }
        return out;
    }
}
