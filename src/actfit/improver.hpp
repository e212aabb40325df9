#ifndef ACTFIT_IMPROVER_HPP
#define ACTFIT_IMPROVER_HPP

#include "actfit/active_set_step.hpp"
#include "qf/improver.hpp"

namespace tarn
{
    /// actfit's Newton steps: every subproblem handed to the active-set solver.
    template <typename T>
    using basic_active_set_improver = basic_improver<T, basic_active_set_step<T>>;
}

#endif
