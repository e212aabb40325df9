#ifndef TARN_MVGFIT_REPORTED_PARAMETER_HPP
#define TARN_MVGFIT_REPORTED_PARAMETER_HPP

#include <cstddef>
#include <string>
#include <vector>

namespace tarn
{
    /// One quantity a fit reports with a standard error: the sum of some of
    /// the simplex's parameters. Mostly a single parameter; a chain of tree
    /// edges that only enter C together is reported as their sum, the only
    /// part of them the data can tell.
    struct reported_parameter
    {
        std::string name;
        std::vector<std::size_t> indices;
        /// For a sum of several parameters, what they are; else empty.
        std::string members;

        template <typename T>
        T value(const std::vector<T>& params) const
        {
            T sum = T(0);
            for (const std::size_t i : indices)
                sum += params[i];
            return sum;
        }
    };
}

#endif
