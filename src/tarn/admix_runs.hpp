#ifndef TARN_FRONT_ADMIX_RUNS_HPP
#define TARN_FRONT_ADMIX_RUNS_HPP

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "qf/stopping_rule.hpp"
#include "tarn/fit_record.hpp"
#include "tarn/fit_runner.hpp"
#include "tarn/matrix.hpp"

namespace tarn
{
    /// The best of an admix command's runs of one K, whichever door runs
    /// them: one fit from each seed in turn, each reported and logged, until
    /// the runs are done or one is interrupted.
    template <typename T>
    class basic_admix_runs
    {
    public:
        /// The log's last word on a set of results an interrupt ended.
        static constexpr const char* interrupted_note =
            "INTERRUPTED: these are the results of the fit when Ctrl-C came\n";

        basic_matrix<T> best_q;
        basic_matrix<T> best_f;
        basic_fit_outcome<T> best;
        bool interrupted = false;

        /// fit(seed, what) runs one fit of runner from seed's start;
        /// report(line) shows a line on the screen. The runs and the best
        /// go into log and record.
        template <typename TRunner, typename TFit, typename TReport>
        void run_all(TRunner& runner, std::size_t k, const std::vector<std::uint32_t>& seeds, TFit&& fit,
                     TReport&& report, std::ostream& log, basic_fit_record<T>& record)
        {
            const std::size_t runs = seeds.size();
            std::size_t best_run = 0;
            for (std::size_t r = 0; r < runs && !interrupted; ++r)
            {
                const std::uint32_t seed = seeds[r];
                std::ostringstream what;
                what << "K=" << k << " run " << r + 1 << "/" << runs << " (seed " << seed << ")";
                const basic_fit_outcome<T> outcome = fit(seed, what.str());
                const std::string line = what.str() + ": " + basic_fit_runner<T>::describe(outcome);
                report(line);
                log << line << '\n';
                interrupted = outcome.end == fit_end::interrupted;
                record.runs.push_back({seed, outcome});
                if (r == 0 || outcome.lle > best.lle)
                {
                    best = outcome;
                    best_run = r;
                    best_q = runner.get_q();
                    best_f = runner.get_f();
                }
            }
            if (runs > 1)
                log << "best: run " << best_run + 1 << " (seed " << seeds[best_run] << ")\n";
            record.best_run = best_run;
            log << "result: " << basic_stopping_rule<T>::describe(best.end) << '\n';
        }
    };
}

#endif
