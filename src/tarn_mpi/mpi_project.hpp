#ifndef TARN_MPI_MPI_PROJECT_HPP
#define TARN_MPI_MPI_PROJECT_HPP

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <utility>

#include "qf/stopping_rule.hpp"
#include "qf_mpi/agreement.hpp"
#include "qf_mpi/communicator.hpp"
#include "qf_mpi/marker_slice.hpp"
#include "qf_mpi/mpi_plan.hpp"
#include "tarn/admix_command.hpp"
#include "tarn/fit_runner.hpp"
#include "tarn/fit_settings.hpp"
#include "tarn/gnu_args.hpp"
#include "tarn/matrix.hpp"
#include "tarn/memory_budget.hpp"
#include "tarn/project_command.hpp"
#include "tarn/project_request.hpp"
#include "tarn/reference_projection.hpp"
#include "tarn_mpi/agreed_watch.hpp"
#include "tarn_mpi/genotype_share.hpp"
#include "tarn_mpi/mpi_admix.hpp"

namespace tarn
{
    /// `tarn-mpi project INPUT --ref PREFIX.K` under mpirun: what `tarn
    /// project` does, with the matched markers split across the processes.
    /// Every process reads the fit and the input whole and matches them by
    /// the one rule (basic_reference_projection), then keeps its share of the
    /// matched markers' genotypes and of the fit's allele frequencies, which
    /// the run holds fixed; Q, the same on every process after each step, is
    /// written by the first. The files and the report are tarn project's,
    /// byte for byte, but for the times, the command's name and the line
    /// that names the threads and processes.
    template <typename T>
    class basic_mpi_project
    {
    public:
        /// agree prints the refusals, prefixed with the command's name.
        basic_mpi_project(communicator& processes, agreement& agree)
            : _processes(&processes)
            , _agree(&agree)
            , _plan(processes, agree)
        {
        }

        /// name ("tarn-mpi project") is the command the messages point to.
        /// Returns the exit status: 0, or tarn admix's for an interrupt.
        int run(basic_gnu_args<char>& args, const std::string& name, const std::string& command_line)
        {
            std::unique_ptr<basic_project_request<T>> request;
            std::unique_ptr<basic_reference_projection<T>> projection;
            _agree->together([&]() { request.reset(new basic_project_request<T>(args, name)); });
            basic_fit_settings<T>& settings = request->settings;
            _agree->together([&]() { projection.reset(new basic_reference_projection<T>(*request)); });
            const std::size_t k = projection->k;
            // The first process writes, so it alone checks the files.
            _agree->together([&]() {
                if (_processes->is_first())
                    request->check_outputs(k);
            });
            _agree->together([&]() { projection->read_input(); });

            const std::size_t height = projection->data.g->get_height();
            const std::pair<std::size_t, std::size_t> own =
                marker_slice::share(projection->matched, _processes->size(), _processes->rank());
            const std::size_t width = own.second - own.first;
            // Each process's threads are for its own share; the first's
            // count is the one the log names.
            settings.decide_threads(height * width);
            std::uint64_t threads = settings.threads;
            _processes->broadcast(&threads, 1, 0);
            settings.threads = static_cast<std::size_t>(threads);
            basic_matrix<T> f;
            _agree->together([&]() {
                basic_project_command<T>::check_memory(k, height, width, settings,
                                                       basic_memory_budget<char>::detect());
                projection->data.g = basic_genotype_share<T>::columns(*projection->data.g, own.first, own.second);
                f = basic_genotype_share<T>::columns(projection->f, own.first, own.second);
                projection->f = basic_matrix<T>();
            });
            const basic_genotype_matrix<T>& g = *projection->data.g;
            _plan.place(g);

            basic_agreed_watch<char> watch(*_processes, !settings.quiet);
            watch.arm();
            basic_fit_runner<T, basic_mpi_plan<T>> runner(settings, g, k, _plan, true);
            runner.set_f(f);
            // With F held, the start draws Q alone, on each process alike.
            _agree->together([&]() { runner.draw_start(settings.seed); });
            watch.agree();
            const basic_fit_outcome<T> outcome = runner.run(watch, watch, "projection");

            std::string report;
            _agree->together([&]() {
                if (_processes->is_first())
                    report = projection->write(outcome, runner.get_q(),
                                               basic_mpi_admix<T>::describe_threads(settings, *_processes),
                                               command_line);
            });
            if (!settings.quiet && _processes->is_first())
                std::cout << report << std::endl;
            return outcome.end == fit_end::interrupted ? basic_admix_command<T>::interrupted_status : 0;
        }

    private:
        communicator* _processes;
        agreement* _agree;
        basic_mpi_plan<T> _plan;
    };
}

#endif
