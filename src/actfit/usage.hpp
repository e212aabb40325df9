#ifndef TARN_ACTFIT_USAGE_HPP
#define TARN_ACTFIT_USAGE_HPP

#include <string>

#include "qf/usage.hpp"

namespace tarn
{
    /// The --help text of actfit.
    inline const std::string& actfit_usage()
    {
        static const std::string text = basic_qf_usage<char>::text(
            "actfit",
            "  with respect to values in Q and F, separately.  Then we incorporate the\n"
            "  active set algorithm.\n");
        return text;
    }
}

#endif
