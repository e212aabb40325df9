#ifndef TARN_FRONT_PROJECT_COMMAND_HPP
#define TARN_FRONT_PROJECT_COMMAND_HPP

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <string>

#include "qf/local_plan.hpp"
#include "qf/stopping_rule.hpp"
#include "tarn/admix_command.hpp"
#include "tarn/fit_runner.hpp"
#include "tarn/fit_settings.hpp"
#include "tarn/gnu_args.hpp"
#include "tarn/interrupt.hpp"
#include "tarn/memory_budget.hpp"
#include "tarn/progress.hpp"
#include "tarn/project_request.hpp"
#include "tarn/reference_projection.hpp"

namespace tarn
{
    /// `tarn project INPUT --ref PREFIX.K`: Q of new individuals with the P
    /// of an earlier fit held fixed, on the markers both share.
    template <typename T>
    class basic_project_command
    {
    public:
        /// Returns the exit status: 0, or basic_admix_command's for an interrupt.
        static int run(basic_gnu_args<char>& args, const std::string& command_line)
        {
            basic_project_request<T> request(args, "tarn project");
            basic_fit_settings<T>& settings = request.settings;
            basic_reference_projection<T> projection(request);
            const std::size_t k = projection.k;
            request.check_outputs(k);
            projection.read_input();

            const basic_genotype_matrix<T>& g = *projection.data.g;
            settings.decide_threads(g.get_height() * g.get_width());
            check_memory(k, g.get_height(), g.get_width(), settings, basic_memory_budget<char>::detect());

            basic_interrupt<char> interrupt;
            basic_progress<char> progress(!settings.quiet);
            basic_local_plan<T> plan(g.get_width());
            basic_fit_runner<T> runner(settings, g, k, plan, true);
            runner.set_f(projection.f);
            runner.draw_start(settings.seed);
            const basic_fit_outcome<T> outcome = runner.run(interrupt, progress, "projection");
            const std::string report =
                projection.write(outcome, runner.get_q(), settings.describe_threads(), command_line);
            if (!settings.quiet)
                std::cout << report << std::endl;
            return outcome.end == fit_end::interrupted ? basic_admix_command<T>::interrupted_status : 0;
        }

        /// Refuses, before the fit allocates, a projection whose Q, F and
        /// work space will not fit in the available bytes (0: unknown); the
        /// fit's F is kept beside the run's.
        static void check_memory(std::size_t k, std::size_t individuals, std::size_t markers,
                                 const basic_fit_settings<T>& settings, std::uint64_t available_bytes)
        {
            basic_admix_command<T>::check_memory(k, individuals, markers, settings, 1, available_bytes);
        }
    };
}

#endif
