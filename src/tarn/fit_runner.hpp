#ifndef TARN_FRONT_FIT_RUNNER_HPP
#define TARN_FRONT_FIT_RUNNER_HPP

#include <cstddef>
#include <cstdint>
#include <iomanip>
#include <ios>
#include <sstream>
#include <string>

#include "tarn/fit_loop.hpp"
#include "tarn/fit_settings.hpp"
#include "tarn/interrupt.hpp"
#include "tarn/progress.hpp"
#include "tarn/qf_adapter.hpp"

namespace tarn
{
    /// Runs one fit of an adapter already at its start, under the settings'
    /// limits, the interrupt and the progress line, and says how it ended.
    template <typename T>
    class basic_fit_runner
    {
    public:
        static basic_fit_outcome<T> run(basic_qf_adapter<T>& adapter, const basic_fit_settings<T>& settings,
                                        const basic_interrupt<char>& interrupt, basic_progress<char>& progress,
                                        const std::string& what)
        {
            const T lle = adapter.compute_lle();
            const basic_fit_outcome<T> outcome = basic_fit_loop<T>::run(
                settings.limits, lle, [&adapter]() { return adapter.iterate(); },
                [&interrupt]() { return interrupt.is_requested(); },
                [&](std::size_t iteration, T value, T delta) {
                    progress.show(what, iteration, static_cast<double>(value), static_cast<double>(delta));
                });
            progress.clear();
            return outcome;
        }

        /// "converged after 57 iterations (1.2 s), log-likelihood ..."
        static std::string describe(const basic_fit_outcome<T>& outcome)
        {
            std::ostringstream out;
            out << basic_fit_loop<T>::describe(outcome.end) << " after " << outcome.iterations
                << (outcome.iterations == 1 ? " iteration" : " iterations") << " (" << std::fixed
                << std::setprecision(1) << outcome.seconds << " s), log-likelihood " << std::setprecision(6)
                << outcome.lle;
            return out.str();
        }
    };
}

#endif
