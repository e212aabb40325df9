#ifndef TARN_LEMFIT_USAGE_HPP
#define TARN_LEMFIT_USAGE_HPP

#include <string>

#include "qf/usage.hpp"

namespace tarn
{
    /// The --help text of lemfit, or of another program by that solver (its
    /// MPI build) under its own name.
    inline std::string lemfit_usage(const char* program = "lemfit")
    {
        return basic_qf_usage<char>::text(
            program,
            "  with respect to values in Q and F, separately.  Then we incorporate Lemke's\n"
            "  algorithm.\n");
    }
}

#endif
