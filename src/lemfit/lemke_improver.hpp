#ifndef LEMFIT_LEMKE_IMPROVER_HPP
#define LEMFIT_LEMKE_IMPROVER_HPP

#include <cstddef>

#include "lemfit/lemke_step.hpp"
#include "qf/forced_grouping.hpp"
#include "qf/step_rules.hpp"
#include "qf/sweep.hpp"
#include "qf/workspace.hpp"
#include "tarn/genotype_matrix.hpp"
#include "tarn/matrix.hpp"

namespace tarn
{
    /// lemfit's Newton steps: every row of Q and every column of F is its own
    /// quadratic subproblem, solved by Lemke's method. A header, so that one
    /// test binary can hold both programs' improvers.
    template <typename T>
    class basic_lemke_improver
    {
    public:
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
            return basic_lemke_step<T>::step_q(v, gradient, hessian, bounds);
        }

        static basic_matrix<T> improve_f(const basic_genotype_matrix<T>& g, const basic_matrix<T>& q,
                                         const basic_matrix<T>& f, const basic_matrix<T>& fb,
                                         const basic_matrix<T>* fin_force, bool frequency_bounds,
                                         basic_workspace<T>* workspace = nullptr)
        {
            const std::size_t fixed_rows = fin_force == nullptr ? 0 : fin_force->get_height();
            // Frequency bounds only apply when no leading rows are pinned.
            const T bound = (frequency_bounds && fin_force == nullptr)
                                ? basic_step_rules<T>::frequency_margin(g.get_height())
                                : T(0);
            return basic_sweep<T>::over_f_columns(
                g, q, f, fb,
                [fixed_rows, bound](const basic_matrix<T>& v, const basic_matrix<T>& gradient,
                                    const basic_matrix<T>& hessian) {
                    return basic_lemke_step<T>::step_f(v, gradient, hessian, fixed_rows, bound);
                },
                workspace);
        }
    };
}

#endif
