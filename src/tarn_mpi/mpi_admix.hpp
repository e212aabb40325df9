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

#include "qf/randomizer.hpp"
#include "qf/stopping_rule.hpp"
#include "qf_mpi/agreement.hpp"
#include "qf_mpi/communicator.hpp"
#include "qf_mpi/marker_slice.hpp"
#include "qf_mpi/mpi_plan.hpp"
#include "tarn/admix_command.hpp"
#include "tarn/admix_files.hpp"
#include "tarn/gnu_args.hpp"
#include "tarn/error.hpp"
#include "tarn/fit_record.hpp"
#include "tarn/fit_runner.hpp"
#include "tarn/fit_settings.hpp"
#include "tarn/genotype_input.hpp"
#include "tarn/k_values.hpp"
#include "tarn/memory_budget.hpp"
#include "tarn/messages.hpp"
#include "tarn_mpi/agreed_watch.hpp"
#include "tarn_mpi/genotype_share.hpp"

namespace tarn
{
    /// `tarn-mpi admix INPUT K...` under mpirun: what `tarn admix` does, with
    /// the markers split across the processes (basic_fit_runner on the MPI
    /// programs' plan). The files, the report on the screen and the logs are
    /// those of one process of `tarn admix`, byte for byte, but for the
    /// times, the command's name and the line that names the threads, which
    /// also names the processes.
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
        static constexpr int interrupted_status = 130;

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
                if (_processes->is_first())
                    for (const std::size_t k : _ks)
                        basic_admix_files<T>::check_creatable(_prefix, k);
            });
            _agree->together([&]() { _data = basic_genotype_input<T>::read(_input); });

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
                if (_settings->init == "svd" && _data.g->as_dgm() == nullptr)
                    throw basic_error<char>() << "--init svd needs hard calls, but '" << _input
                                              << "' holds genotype likelihoods";
                // Each process holds its share of the markers only.
                const std::uint64_t available = basic_memory_budget<char>::detect();
                for (const std::size_t k : _ks)
                    basic_admix_command<T>::check_k(k, height, own.second - own.first, *_settings, nullptr,
                                                    available);
                _input_line = _describe_input();
                _record.reset(new basic_fit_record<T>("admix", _command_line, *_settings));
                _record->add_genotypes(_input);
                _record->individuals = _data.individuals.size();
                _record->markers = _data.markers.size();
                _record->markers_left_out = _data.dropped.size();
                basic_genotype_share<T>::keep(_data, own.first, own.second, _processes->is_first());
            });
            _plan.place(*_data.g);

            _watch.reset(new basic_agreed_watch<char>(*_processes, !_settings->quiet));
            _report(_input_line);
            for (const std::size_t k : _ks)
                if (!_fit_k(k))
                    return interrupted_status;
            return 0;
        }

    private:
        /// The options and words of `tarn admix`, read as it reads them; the
        /// cross-validation, which holds out cells of all markers, is
        /// `tarn admix`'s alone.
        void _read_options(basic_gnu_args<char>& args, const std::string& name)
        {
            _settings.reset(new basic_fit_settings<T>(args, true));
            _prefix = args.read<std::string>("--out", "-o", std::string());
            const long long runs = args.read<long long>("--runs", "-r", 1);
            if (runs < 1 || runs > 100000)
                throw basic_error<char>() << "invalid value for --runs option: " << runs << " (1 to 100000)";
            if (args.read<long long>("--cv", "-c", 0) != 0)
                throw basic_error<char>("--cv is not available across processes: run it with tarn admix");
            for (const char* option : {"--force", "--supervised"})
                if (!args.read<std::string>(option, nullptr, std::string()).empty())
                    throw basic_error<char>() << option << " is not available across processes: run it with tarn admix";
            if (args.is_empty())
                throw basic_error<char>() << "missing INPUT and K: " << name << " [options] INPUT K... (see " << name
                                          << " --help)";
            _input = _pop_word(args);
            while (!args.is_empty())
                basic_k_values<char>::parse(_pop_word(args), _ks);
            if (_ks.empty())
                throw basic_error<char>("missing K: give one value (3), a list (2,4,6) or a range (2-8)");
            _seeds = basic_randomizer<T>::distinct_seeds(_settings->seed, static_cast<std::size_t>(runs));
            if (_seeds.size() != static_cast<std::size_t>(runs))
                throw basic_error<char>() << "invalid value for --runs option: " << runs << " runs from seed "
                                          << _settings->seed << " pass the largest seed, 4294967295";
            if (_prefix.empty())
                _prefix = basic_genotype_input<T>::base_of(_input);
            _runs = static_cast<std::size_t>(runs);
        }

        static std::string _pop_word(basic_gnu_args<char>& args)
        {
            const std::string word = args.pop<std::string>();
            if (word.size() > 1 && word[0] == '-')
                throw basic_messages<char>::unexpected_option(word);
            return word;
        }

        std::string _describe_input() const
        {
            std::ostringstream out;
            out << "input: '" << _input << "' (" << _data.format << "), " << _data.individuals.size()
                << " individuals, " << _data.markers.size() << " markers fitted";
            const std::size_t left_out = _data.dropped.size();
            if (left_out != 0)
                out << ", " << left_out << " left out (listed in the .markers files)";
            if (_data.mended_calls != 0)
                out << "; " << _data.mended_calls << " calls with every likelihood 0 read as missing";
            return out.str();
        }

        void _report(const std::string& line)
        {
            if (!_settings->quiet && _processes->is_first())
                std::cout << line << std::endl;
        }

        std::string _describe_threads() const
        {
            const int count = _processes->size();
            return _settings->describe_threads() + " in each of " + std::to_string(count) +
                   (count == 1 ? " process" : " processes");
        }

        /// Fits one K and writes its files; false when an interrupt ends the
        /// command.
        bool _fit_k(std::size_t k)
        {
            _watch->arm();
            std::ostringstream log;
            log << "tarn admix\n"
                << "command: " << _command_line << '\n'
                << _input_line << '\n'
                << "K: " << k << '\n'
                << "method: " << _settings->method_name() << ", extrapolation "
                << (_settings->accelerate ? "on" : "off") << ", " << _describe_threads() << '\n'
                << "start: " << _settings->init << '\n'
                << "stopping rule: " << _settings->rule.describe() << '\n';

            basic_fit_record<T> record = *_record;
            record.k = k;
            basic_fit_runner<T, basic_mpi_plan<T>> runner(*_settings, *_data.g, k, _plan);
            basic_matrix<T> best_q;
            basic_matrix<T> best_f;
            basic_fit_outcome<T> best;
            std::size_t best_run = 0;
            bool interrupted = false;
            for (std::size_t r = 0; r < _runs && !interrupted; ++r)
            {
                const std::uint32_t seed = _seeds[r];
                std::ostringstream what;
                what << "K=" << k << " run " << r + 1 << "/" << _runs << " (seed " << seed << ")";
                const basic_fit_outcome<T> outcome = _run_fit(runner, seed, what.str());
                const std::string line = what.str() + ": " + basic_fit_runner<T>::describe(outcome);
                _report(line);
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
            if (_runs > 1)
                log << "best: run " << best_run + 1 << " (seed " << _seeds[best_run] << ")\n";
            record.best_run = best_run;
            log << "result: " << basic_stopping_rule<T>::describe(best.end) << '\n';
            if (interrupted)
                log << "INTERRUPTED: these are the results of the fit when Ctrl-C came\n";

            typedef basic_admix_files<T> files;
            record.files = {{"Q", files::path(_prefix, k, ".Q")},
                            {"P", files::path(_prefix, k, ".P")},
                            {"markers", files::path(_prefix, k, ".markers")},
                            {"log", files::path(_prefix, k, ".log")},
                            {"record", files::path(_prefix, k, ".json")}};
            basic_matrix<T> gathered;
            const basic_matrix<T>& f_all = _plan.gather_f(best_f, gathered);
            std::string written;
            _agree->together([&]() {
                if (_processes->is_first())
                    written = files::write(_prefix, k, best_q, f_all, _data, log.str(), record.json(), interrupted);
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
        std::unique_ptr<basic_fit_settings<T>> _settings;
        std::string _prefix;
        std::string _input;
        std::string _input_line;
        std::vector<std::size_t> _ks;
        std::size_t _runs = 1;
        std::vector<std::uint32_t> _seeds;
        basic_genotype_data<T> _data;
        std::unique_ptr<basic_fit_record<T>> _record;
        std::unique_ptr<basic_agreed_watch<char>> _watch;
    };
}

#endif
