#ifndef LEMFIT_IMPROVER_HPP
#define LEMFIT_IMPROVER_HPP

#include "lemfit/lemke_step.hpp"
#include "qf/improver.hpp"

namespace tarn
{
    /// lemfit's Newton steps: every subproblem solved by Lemke's method.
    template <typename T>
    using basic_lemke_improver = basic_improver<T, basic_lemke_step<T>>;
}

#endif
