#ifndef TARN_ACTFIT_USAGE_HPP
#define TARN_ACTFIT_USAGE_HPP

#include <string>

#include "qf/usage.hpp"

namespace tarn
{
    /// The --help text of actfit, or of another program by that solver (its
    /// MPI build) under its own name.
    inline std::string actfit_usage(const char* program = "actfit")
    {
        return basic_qf_usage<char>::text(
            program,
            "  with respect to values in Q and F, separately.  Then we incorporate the\n"
            "  active set algorithm.\n");
    }
}

#endif
