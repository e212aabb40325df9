#ifndef TARN_LEMFIT_USAGE_HPP
#define TARN_LEMFIT_USAGE_HPP

#include <string>

#include "qf/usage.hpp"

namespace tarn
{
    /// The --help text of lemfit.
    inline const std::string& lemfit_usage()
    {
        static const std::string text = basic_qf_usage<char>::text(
            "lemfit",
            "  with respect to values in Q and F, separately.  Then we incorporate Lemke's\n"
            "  algorithm.\n");
        return text;
    }
}

#endif
