#ifndef QF_IMPROVER_HPP
#define QF_IMPROVER_HPP

#include <cstddef>

#include "qf/forced_grouping.hpp"
#include "qf/step_rules.hpp"
#include "qf/sweep.hpp"
#include "qf/workspace.hpp"
#include "tarn/genotype_matrix.hpp"
#include "tarn/matrix.hpp"

namespace tarn
{
    /// The Newton steps on Q and on F: every row of Q and every column of F is
    /// its own quadratic subproblem, handed to TStep, the one part in which
    /// lemfit (Lemke's method) and actfit (the active-set method) differ.
    /// TStep gives step_q(v, gradient, hessian, bounds) and step_f(v,
    /// gradient, hessian, fixed_rows, margin), which keep no state.
    ///
    /// The inputs are left unchanged and the result replaces q (resp. f)
    /// wholesale; the caller recomputes fb and bounds F itself.
    template <typename T, typename TStep>
    class basic_improver
    {
    public:
        /// forced_grouping is null without --force; the result has the shape of
        /// q. The rows run on the workspace's threads, or on the calling
        /// thread alone when it is null; the result is the same.
        static basic_matrix<T> improve_q(const basic_genotype_matrix<T>& g, const basic_matrix<T>& q,
                                         const basic_matrix<T>& f, const basic_matrix<T>& fb,
                                         const basic_forced_grouping<T>* forced_grouping,
                                         basic_workspace<T>* workspace = nullptr)
        {
            return basic_sweep<T>::over_q_rows(
                g, q, f, fb, forced_grouping,
                [](const basic_matrix<T>& v, const basic_matrix<T>& gradient, const basic_matrix<T>& hessian,
                   const basic_matrix<T>* bounds) { return step_q(v, gradient, hessian, bounds); },
                workspace);
        }

        /// One row's step from its values v, gradient and Hessian over all
        /// markers; bounds is its population's range vector, or null.
        static basic_matrix<T> step_q(const basic_matrix<T>& v, const basic_matrix<T>& gradient,
                                      const basic_matrix<T>& hessian, const basic_matrix<T>* bounds)
        {
            return TStep::step_q(v, gradient, hessian, bounds);
        }

        /// fin_force is null without --fin-force; the result has the shape of
        /// f, whose columns may be a slice of all markers (G's columns).
        static basic_matrix<T> improve_f(const basic_genotype_matrix<T>& g, const basic_matrix<T>& q,
                                         const basic_matrix<T>& f, const basic_matrix<T>& fb,
                                         const basic_matrix<T>* fin_force, bool frequency_bounds,
                                         basic_workspace<T>* workspace = nullptr)
        {
            const std::size_t fixed_rows = fin_force == nullptr ? 0 : fin_force->get_height();
            const T margin = basic_step_rules<T>::f_step_margin(frequency_bounds, fixed_rows, g.get_height());
            return basic_sweep<T>::over_f_columns(
                g, q, f, fb,
                [fixed_rows, margin](const basic_matrix<T>& v, const basic_matrix<T>& gradient,
                                     const basic_matrix<T>& hessian) {
                    return TStep::step_f(v, gradient, hessian, fixed_rows, margin);
                },
                workspace);
        }
    };
}

#endif
