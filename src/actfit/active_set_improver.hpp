#ifndef ACTFIT_ACTIVE_SET_IMPROVER_HPP
#define ACTFIT_ACTIVE_SET_IMPROVER_HPP

#include <cstddef>

#include "actfit/active_set_step.hpp"
#include "qf/forced_grouping.hpp"
#include "qf/sweep.hpp"
#include "qf/workspace.hpp"
#include "tarn/genotype_matrix.hpp"
#include "tarn/matrix.hpp"

namespace tarn
{
    /// actfit's Newton steps: every row of Q and every column of F is its own
    /// quadratic program, handed to the active-set solver. A header, so that
    /// one test binary can hold both programs' improvers.
    template <typename T>
    class basic_active_set_improver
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
            return basic_active_set_step<T>::step_q(v, gradient, hessian, bounds);
        }

        static basic_matrix<T> improve_f(const basic_genotype_matrix<T>& g, const basic_matrix<T>& q,
                                         const basic_matrix<T>& f, const basic_matrix<T>& fb,
                                         const basic_matrix<T>* fin_force, bool frequency_bounds,
                                         basic_workspace<T>* workspace = nullptr)
        {
            const std::size_t forced_rows = fin_force == nullptr ? 0 : fin_force->get_height();
            const std::size_t individuals = g.get_height();
            return basic_sweep<T>::over_f_columns(
                g, q, f, fb,
                [forced_rows, frequency_bounds, individuals](const basic_matrix<T>& v, const basic_matrix<T>& gradient,
                                                             const basic_matrix<T>& hessian) {
                    return basic_active_set_step<T>::step_f(v, gradient, hessian, forced_rows, frequency_bounds,
                                                            individuals);
                },
                workspace);
        }
    };
}

#endif
