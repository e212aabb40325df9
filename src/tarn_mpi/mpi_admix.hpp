#ifndef TARN_MPI_MPI_ADMIX_HPP
#define TARN_MPI_MPI_ADMIX_HPP

#include <cstddef>
#include <cstdint>
#include <exception>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "qf/stopping_rule.hpp"
#include "qf_mpi/agreement.hpp"
#include "qf_mpi/communicator.hpp"
#include "qf_mpi/marker_slice.hpp"
#include "qf_mpi/mpi_plan.hpp"
#include "tarn/admix_command.hpp"
#include "tarn/admix_files.hpp"
#include "tarn/admix_request.hpp"
#include "tarn/admix_runs.hpp"
#include "tarn/gnu_args.hpp"
#include "tarn/error.hpp"
#include "tarn/fit_record.hpp"
#include "tarn/fit_runner.hpp"
#include "tarn/fit_settings.hpp"
#include "tarn/genotype_input.hpp"
#include "tarn/memory_budget.hpp"
#include "tarn_mpi/agreed_watch.hpp"
#include "tarn_mpi/genotype_share.hpp"

namespace tarn
{
    /// `tarn-mpi admix INPUT K...` under mpirun: what `tarn admix` does, with
    /// the markers split across the processes (basic_fit_runner on the MPI
    /// programs' plan). The files, the report on the screen and the logs are
    /// those of one process of `tarn admix`, byte for byte, but for the
    /// times, the command's name and the line that names the threads, which
    /// also names the processes. It reads and runs through tarn admix's own
    /// code (basic_admix_request, basic_admix_runs); its own are the
    /// agreements between the processes and the gathering of F.
    ///
    /// Every step that can fail on one process and not on another is agreed
    /// on before the next (see agreement), so that a refusal is printed once
    /// and every process ends with status 1; the first process prints and
    /// writes. The processes stop a fit together (basic_agreed_watch; the
    /// plan decides --max-time by the first process's clock).
    template <typename T>
    class basic_mpi_admix
    {
    public:
        static constexpr int interrupted_status = basic_admix_command<T>::interrupted_status;

        /// agree prints the refusals, prefixed with the command's name.
        basic_mpi_admix(communicator& processes, agreement& agree)
            : _processes(&processes)
            , _agree(&agree)
            , _plan(processes, agree)
        {
        }

        /// Returns the exit status: 0, or interrupted_status.
        int run(basic_gnu_args<char>& args, const std::string& name, const std::string& command_line)
        {
            _command_line = command_line;
            _agree->together([&]() { _read_options(args, name); });
            _agree->together([&]() {
                // The first process writes, so it alone checks the files.
                // It takes no prefix lock: mpirun ends its processes on a
                // Ctrl-C with signals they do not catch, which would leave
                // the lock's file behind.
                if (_processes->is_first())
                    for (const std::size_t k : _request->ks)
                        basic_admix_files<T>::check_outputs(_request->prefix, k, _request->input,
                                                            _request->default_prefix);
            });
            _agree->together(
                [&]() { _data = basic_genotype_input<T>::read(_request->input, _request->keep_nonautosomal); });

            const std::size_t height = _data.g->get_height();
            const std::pair<std::size_t, std::size_t> own =
                marker_slice::share(_data.g->get_width(), _processes->size(), _processes->rank());
            // Each process's threads are for its own share; the first's
            // count is the one the logs name.
            _settings->decide_threads(height * (own.second - own.first));
            std::uint64_t threads = _settings->threads;
            _processes->broadcast(&threads, 1, 0);
            _settings->threads = static_cast<std::size_t>(threads);
            _agree->together([&]() {
                _request->check_kind(_data);
                // Each process holds its share of the markers only.
                const std::uint64_t available = basic_memory_budget<char>::detect();
                for (const std::size_t k : _request->ks)
                    basic_admix_command<T>::check_k(k, height, own.second - own.first, *_settings, nullptr,
                                                    available);
                _input_line = _request->describe_input(_data);
                _record.reset(new basic_fit_record<T>("admix", _command_line, *_settings));
                _record->add_genotypes(_request->input);
                _record->individuals = _data.individuals.size();
                _record->markers = _data.markers.size();
                _record->markers_left_out = _data.dropped.size();
                basic_genotype_share<T>::keep(_data, own.first, own.second, _processes->is_first());
            });
            _plan.place(*_data.g);

            _watch.reset(new basic_agreed_watch<char>(*_processes, !_settings->quiet));
            _report(_input_line);
            for (const std::size_t k : _request->ks)
                if (!_fit_k(k))
                    return interrupted_status;
            return 0;
        }

    private:
        /// The options and words of `tarn admix`, read as it reads them; the
        /// cross-validation, which holds out cells of all markers, and the
        /// groupings are `tarn admix`'s alone.
        void _read_options(basic_gnu_args<char>& args, const std::string& name)
        {
            _request.reset(new basic_admix_request<T>(args, name));
            if (_request->folds != 0)
                throw basic_error<char>("--cv is not available across processes: run it with tarn admix");
            for (const std::string* given : {&_request->force, &_request->supervised})
                if (!given->empty())
                    throw basic_error<char>() << (given == &_request->force ? "--force" : "--supervised")
                                              << " is not available across processes: run it with tarn admix";
            _settings = &_request->settings;
        }

        void _report(const std::string& line)
        {
            if (!_settings->quiet && _processes->is_first())
                std::cout << line << std::endl;
        }

    public:
        /// The log's naming of who did the work: "8 threads in each of 3 processes".
        static std::string describe_threads(const basic_fit_settings<T>& settings, const communicator& processes)
        {
            const int count = processes.size();
            return settings.describe_threads() + " in each of " + std::to_string(count) +
                   (count == 1 ? " process" : " processes");
        }

    private:

        /// Fits one K and writes its files; false when an interrupt ends the
        /// command.
        bool _fit_k(std::size_t k)
        {
            _watch->arm();
            std::ostringstream log;
            _request->write_log_head(log, _command_line, _input_line, k, describe_threads(*_settings, *_processes));

            basic_fit_record<T> record = *_record;
            record.k = k;
            basic_fit_runner<T, basic_mpi_plan<T>> runner(*_settings, *_data.g, k, _plan);
            basic_admix_runs<T> runs;
            runs.run_all(
                runner, k, _request->seeds,
                [&](std::uint32_t seed, const std::string& what) { return _run_fit(runner, seed, what); },
                [this](const std::string& line) { _report(line); }, log, record);
            const bool interrupted = runs.interrupted;
            if (interrupted)
                log << basic_admix_runs<T>::interrupted_note;

            typedef basic_admix_files<T> files;
            const std::string& prefix = _request->prefix;
            if (_processes->is_first())
                record.files = files::record_files(prefix, k, interrupted);
            basic_matrix<T> gathered;
            const basic_matrix<T>& f_all = _plan.gather_f(runs.best_f, gathered);
            std::string written;
            _agree->together([&]() {
                if (_processes->is_first())
                    written = files::write(prefix, k, runs.best_q, f_all, _data, log.str(), record.json(), interrupted);
            });
            _report("K=" + std::to_string(k) + ": " + written);
            return !interrupted;
        }

        /// One fit from seed's start. The start's refusals (a K that memory
        /// cannot hold, an SVD start of likelihoods) come alike on every
        /// process, outside the exchanges, and are agreed on after it.
        basic_fit_outcome<T> _run_fit(basic_fit_runner<T, basic_mpi_plan<T>>& runner, std::uint32_t seed,
                                      const std::string& what)
        {
            std::exception_ptr failure;
            try
            {
                runner.draw_start(seed);
            }
            catch (const basic_error<char>&)
            {
                failure = std::current_exception();
            }
            _agree->together([&]() {
                if (failure)
                    std::rethrow_exception(failure);
            });
            _watch->agree();
            return runner.run(*_watch, *_watch, what);
        }

        communicator* _processes;
        agreement* _agree;
        basic_mpi_plan<T> _plan;
        std::string _command_line;
        std::unique_ptr<basic_admix_request<T>> _request;
        basic_fit_settings<T>* _settings = nullptr;
        std::string _input_line;
        basic_genotype_data<T> _data;
        std::unique_ptr<basic_fit_record<T>> _record;
        std::unique_ptr<basic_agreed_watch<char>> _watch;
    };
}

#endif
