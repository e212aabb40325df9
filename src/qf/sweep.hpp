#ifndef QF_SWEEP_HPP
#define QF_SWEEP_HPP

#include <cstddef>

#include "qf/forced_grouping.hpp"
#include "tarn/genotype_matrix.hpp"
#include "tarn/matrix.hpp"
#include "tarn/model_kernels.hpp"
#include "tarn/tuning.hpp"

namespace tarn
{
    /// The walk both programs' Newton steps share: every row of Q and every
    /// column of F is its own subproblem, built from the matrices of the call
    /// and stored into a fresh result, so that no subproblem sees another's
    /// result. The programs differ only in the step they pass in.
    template <typename T>
    class basic_sweep
    {
    public:
        /// step(v, gradient, hessian, bounds) returns the new row for current
        /// values v [K x 1]; bounds is the row's population range vector, or
        /// null without a forced grouping.
        template <typename TStep>
        static basic_matrix<T> over_q_rows(const basic_genotype_matrix<T>& g, const basic_matrix<T>& q,
                                           const basic_matrix<T>& f, const basic_matrix<T>& fb,
                                           const basic_matrix<T>& qfa, const basic_matrix<T>& qfb,
                                           const basic_forced_grouping<T>* forced_grouping, TStep step)
        {
            const std::size_t height = q.get_height();
            const std::size_t k_size = q.get_width();
            basic_matrix<T> result(height, k_size);
            basic_matrix<T> v(k_size, 1);
            basic_matrix<T> gradient(k_size, 1);
            basic_matrix<T> hessian(k_size, k_size);
            for (std::size_t i = 0; i < height; ++i)
            {
                for (std::size_t k = 0; k < k_size; ++k)
                    v[k] = q(i, k);
                g.compute_derivatives_q(q, f, fb, qfa, qfb, i, gradient, hessian);
                const basic_matrix<T>* bounds =
                    forced_grouping == nullptr ? nullptr
                                               : &forced_grouping->b_vectors[forced_grouping->assignments[i]];
                const basic_matrix<T> next = step(v, gradient, hessian, bounds);
                for (std::size_t k = 0; k < k_size; ++k)
                    result(i, k) = next[k];
            }
            return result;
        }

        /// step(v, gradient, hessian) returns the new column for current
        /// values v [K x 1].
        template <typename TStep>
        static basic_matrix<T> over_f_columns(const basic_genotype_matrix<T>& g, const basic_matrix<T>& q,
                                              const basic_matrix<T>& f, const basic_matrix<T>& fb,
                                              const basic_matrix<T>& qfa, const basic_matrix<T>& qfb, TStep step)
        {
            const std::size_t k_size = f.get_height();
            const std::size_t width = f.get_width();
            basic_matrix<T> result(k_size, width);
            basic_matrix<T> v(k_size, 1);
            basic_matrix<T> gradient(k_size, 1);
            basic_matrix<T> hessian(k_size, k_size);

            // The derivatives come a run of columns at a time: one pass over G's
            // rows per run is far cheaper than one strided pass per column.
            basic_matrix<T> gradients;
            basic_matrix<T> hessians;
            for (std::size_t j0 = 0; j0 < width; j0 += tuning::model_block)
            {
                const std::size_t j1 = width - j0 < tuning::model_block ? width : j0 + tuning::model_block;
                g.compute_derivatives_f_range(q, f, fb, qfa, qfb, j0, j1, gradients, hessians);
                for (std::size_t j = j0; j < j1; ++j)
                {
                    for (std::size_t k = 0; k < k_size; ++k)
                        v[k] = f(k, j);
                    basic_model_kernels<T>::extract_column(gradients.get_data(), hessians.get_data(), k_size,
                                                           j1 - j0, j - j0, gradient.get_data(),
                                                           hessian.get_data());
                    const basic_matrix<T> next = step(v, gradient, hessian);
                    for (std::size_t k = 0; k < k_size; ++k)
                        result(k, j) = next[k];
                }
            }
            return result;
        }
    };
}

#endif
