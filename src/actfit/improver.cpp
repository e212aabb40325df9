// actfit's side of the improver seam: every row of Q and every column of F is
// its own quadratic program, handed to the active-set solver.
#include "qf/improver.hpp"

#include <cstddef>

#include "actfit/active_set_step.hpp"
#include "qf/sweep.hpp"

namespace tarn
{
    template <>
    basic_matrix<double> basic_improver<double>::improve_q(
        const basic_genotype_matrix<double>& g, const basic_matrix<double>& q, const basic_matrix<double>& f,
        const basic_matrix<double>& fb, const basic_matrix<double>& qfa, const basic_matrix<double>& qfb,
        const basic_forced_grouping<double>* forced_grouping, basic_workspace<double>* workspace)
    {
        return basic_sweep<double>::over_q_rows(
            g, q, f, fb, qfa, qfb, forced_grouping,
            [](const basic_matrix<double>& v, const basic_matrix<double>& gradient,
               const basic_matrix<double>& hessian, const basic_matrix<double>* bounds) {
                return basic_active_set_step<double>::step_q(v, gradient, hessian, bounds);
            },
            workspace);
    }

    template <>
    basic_matrix<double> basic_improver<double>::improve_f(
        const basic_genotype_matrix<double>& g, const basic_matrix<double>& q, const basic_matrix<double>& f,
        const basic_matrix<double>& fb, const basic_matrix<double>& qfa, const basic_matrix<double>& qfb,
        const basic_matrix<double>* fin_force, bool frequency_bounds, basic_workspace<double>* workspace)
    {
        const std::size_t forced_rows = fin_force == nullptr ? 0 : fin_force->get_height();
        const std::size_t individuals = g.get_height();
        return basic_sweep<double>::over_f_columns(
            g, q, f, fb, qfa, qfb,
            [forced_rows, frequency_bounds, individuals](const basic_matrix<double>& v,
                                                         const basic_matrix<double>& gradient,
                                                         const basic_matrix<double>& hessian) {
                return basic_active_set_step<double>::step_f(v, gradient, hessian, forced_rows, frequency_bounds,
                                                             individuals);
            },
            workspace);
    }
}
