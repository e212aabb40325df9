// actfit's side of the improver seam: every row of Q and every column of F is
// its own quadratic program, handed to the active-set solver.
#include "qf/improver.hpp"

#include "actfit/active_set_improver.hpp"

namespace tarn
{
    // A full specialisation is an ordinary function, not a template, so each program may link only
    // one definition of it; a second would clash.
    template <>
    basic_matrix<double> basic_improver<double>::improve_q(const basic_genotype_matrix<double>& g,
                                                           const basic_matrix<double>& q, const basic_matrix<double>& f,
                                                           const basic_matrix<double>& fb,
                                                           const basic_forced_grouping<double>* forced_grouping,
                                                           basic_workspace<double>* workspace)
    {
        // A row given bounds by the forced grouping starts its solve from the zero step; without
        // bounds, component 0 starts on its lower bound.
        return basic_active_set_improver<double>::improve_q(g, q, f, fb, forced_grouping, workspace);
    }

    template <>
    basic_matrix<double> basic_improver<double>::improve_f(const basic_genotype_matrix<double>& g,
                                                           const basic_matrix<double>& q, const basic_matrix<double>& f,
                                                           const basic_matrix<double>& fb,
                                                           const basic_matrix<double>* fin_force, bool frequency_bounds,
                                                           basic_workspace<double>* workspace)
    {
        // Only the height of fin_force is used, null counting as 0: a height of 2 holds components
        // 0 and 1 of a column at their values in f.
        return basic_active_set_improver<double>::improve_f(g, q, f, fb, fin_force, frequency_bounds, workspace);
    }
}
