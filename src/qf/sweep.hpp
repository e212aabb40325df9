#ifndef QF_SWEEP_HPP
#define QF_SWEEP_HPP

#include <cstddef>
#include <memory>

#include "qf/forced_grouping.hpp"
#include "qf/workspace.hpp"
#include "tarn/discrete_genotype_matrix.hpp"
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
    ///
    /// A workspace watched for cancellation (the front command's Ctrl-C)
    /// drops the items not yet started and throws run_cancelled; the inputs
    /// are untouched.
    ///
    /// The subproblems run on the workspace's threads (Q by rows, F by runs
    /// of columns), each in a thread's own buffers; without a workspace, on
    /// the calling thread alone. The step is called from several threads at
    /// once and must keep no state of its own.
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
                                           const basic_forced_grouping<T>* forced_grouping, TStep step,
                                           basic_workspace<T>* workspace = nullptr)
        {
            const std::size_t height = q.get_height();
            const std::size_t k_size = q.get_width();
            basic_matrix<T> result(height, k_size);
            std::unique_ptr<basic_workspace<T>> own;
            basic_workspace<T>& ws = _workspace(workspace, k_size, own);
            const auto row_step = [&](std::size_t i, typename basic_workspace<T>::slot& s) {
                for (std::size_t k = 0; k < k_size; ++k)
                    s.v[k] = q(i, k);
                const basic_matrix<T>* bounds =
                    forced_grouping == nullptr ? nullptr
                                               : &forced_grouping->b_vectors[forced_grouping->assignments[i]];
                const basic_matrix<T> next = step(s.v, s.gradient, s.hessian, bounds);
                for (std::size_t k = 0; k < k_size; ++k)
                    result(i, k) = next[k];
            };
            // Hard calls form the derivatives of the rows that share a byte
            // together, bitwise as one row at a time.
            if (const basic_discrete_genotype_matrix<T>* calls = g.as_dgm())
            {
                const std::size_t group = basic_discrete_genotype_matrix<T>::row_group;
                ws.team().for_ranges(height, group, [&](std::size_t i0, std::size_t i1, std::size_t thread) {
                    if (ws.is_cancelled())
                        return;
                    typename basic_workspace<T>::slot& s = ws.get_slot(thread);
                    calls->compute_derivatives_q_rows(q, f, fb, i0, i1 - i0, s.gradients, s.hessians);
                    for (std::size_t i = i0; i < i1; ++i)
                    {
                        basic_model_kernels<T>::extract_column(s.gradients.get_data(), s.hessians.get_data(), k_size,
                                                               group, i - i0, s.gradient.get_data(),
                                                               s.hessian.get_data());
                        row_step(i, s);
                    }
                });
                ws.throw_if_cancelled();
                return result;
            }
            ws.team().for_each(height, [&](std::size_t i, std::size_t thread) {
                if (ws.is_cancelled())
                    return;
                typename basic_workspace<T>::slot& s = ws.get_slot(thread);
                g.compute_derivatives_q(q, f, fb, i, s.gradient, s.hessian);
                row_step(i, s);
            });
            ws.throw_if_cancelled();
            return result;
        }

        /// step(v, gradient, hessian) returns the new column for current
        /// values v [K x 1].
        template <typename TStep>
        static basic_matrix<T> over_f_columns(const basic_genotype_matrix<T>& g, const basic_matrix<T>& q,
                                              const basic_matrix<T>& f, const basic_matrix<T>& fb, TStep step,
                                              basic_workspace<T>* workspace = nullptr)
        {
            const std::size_t k_size = f.get_height();
            const std::size_t width = f.get_width();
            basic_matrix<T> result(k_size, width);
            std::unique_ptr<basic_workspace<T>> own;
            basic_workspace<T>& ws = _workspace(workspace, k_size, own);

            // The derivatives come a run of columns at a time: one pass over G's
            // rows per run is far cheaper than one strided pass per column.
            const std::size_t run = basic_workspace<T>::column_run;
            ws.team().for_ranges(width, run, [&](std::size_t j0, std::size_t j1, std::size_t thread) {
                if (ws.is_cancelled())
                    return;
                typename basic_workspace<T>::slot& s = ws.get_slot(thread);
                g.compute_derivatives_f_range(q, f, fb, j0, j1, s.gradients, s.hessians);
                for (std::size_t j = j0; j < j1; ++j)
                {
                    for (std::size_t k = 0; k < k_size; ++k)
                        s.v[k] = f(k, j);
                    basic_model_kernels<T>::extract_column(s.gradients.get_data(), s.hessians.get_data(), k_size,
                                                           j1 - j0, j - j0, s.gradient.get_data(),
                                                           s.hessian.get_data());
                    const basic_matrix<T> next = step(s.v, s.gradient, s.hessian);
                    for (std::size_t k = 0; k < k_size; ++k)
                        result(k, j) = next[k];
                }
            });
            ws.throw_if_cancelled();
            return result;
        }

    private:
        static basic_workspace<T>& _workspace(basic_workspace<T>* given, std::size_t k_size,
                                              std::unique_ptr<basic_workspace<T>>& own)
        {
            if (given != nullptr)
                return *given;
            own = std::make_unique<basic_workspace<T>>(1, k_size);
            return *own;
        }
    };
}

#endif
