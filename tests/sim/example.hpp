#ifndef TARN_TESTS_SIM_EXAMPLE_HPP
#define TARN_TESTS_SIM_EXAMPLE_HPP

#include "sim/simulator.hpp"

namespace tarn::test
{
    /// The bundled example: 60 individuals, 400 markers, K = 3, each
    /// individual with 75 % to 95 % of its ancestry from component i mod 3,
    /// frequencies uniform on [0.05, 0.95], 1 % of genotypes missing.
    inline basic_simulator<double>::data example_data()
    {
        basic_simulator<double>::options opts;
        opts.individuals = 60;
        opts.markers = 400;
        opts.components = 3;
        opts.seed = 20261217;
        opts.missing_rate = 0.01;
        return basic_simulator<double>::create(opts);
    }
}

#endif
