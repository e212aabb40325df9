#ifndef TARN_FRONT_ADMIX_COMMAND_HPP
#define TARN_FRONT_ADMIX_COMMAND_HPP

#include <cstddef>
#include <cstdint>
#include <iomanip>
#include <ios>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "qf/local_plan.hpp"
#include "qf/stopping_rule.hpp"
#include "tarn/args.hpp"
#include "tarn/cross_validation.hpp"
#include "tarn/error.hpp"
#include "tarn/fit_runner.hpp"
#include "tarn/fit_settings.hpp"
#include "tarn/genotype_input.hpp"
#include "tarn/interrupt.hpp"
#include "tarn/k_values.hpp"
#include "tarn/messages.hpp"
#include "tarn/progress.hpp"
#include "tarn/admix_files.hpp"

namespace tarn
{
    /// `tarn admix INPUT K...`: for each K, the best of R fits from seeds
    /// S .. S+R-1, its cross-validation error where asked, and the set of
    /// files PREFIX.K.Q, .P, .markers and .log.
    template <typename T>
    class basic_admix_command
    {
    public:
        /// The exit status of a user's interrupt: the shell's for a program
        /// ended by SIGINT, so that `tarn admix ... && next` stops there,
        /// although the fit so far was written.
        static constexpr int interrupted_status = 130;

        /// Returns the exit status: 0, or interrupted_status.
        static int run(basic_args<char>& args, const std::string& command_line)
        {
            basic_fit_settings<T> settings(args, true);
            std::string prefix = args.read<std::string>("--out", "-o", std::string());
            const long long runs = args.read<long long>("--runs", "-r", 1);
            if (runs < 1 || runs > 100000)
                throw basic_error<char>() << "invalid value for --runs option: " << runs << " (1 to 100000)";
            const long long folds = args.read<long long>("--cv", "-c", 0);
            if (folds < 0 || folds == 1 || folds > 1000)
                throw basic_error<char>() << "invalid value for --cv option: " << folds
                                          << " (0 for none, or 2 to 1000 folds)";
            if (args.is_empty())
                throw basic_error<char>("missing INPUT and K: tarn admix [options] INPUT K... (see tarn admix --help)");
            const std::string input = _pop_word(args);
            std::vector<std::size_t> ks;
            while (!args.is_empty())
                basic_k_values<char>::parse(_pop_word(args), ks);
            if (ks.empty())
                throw basic_error<char>("missing K: give one value (3), a list (2,4,6) or a range (2-8)");
            if (prefix.empty())
                prefix = basic_genotype_input<T>::base_of(input);
            for (const std::size_t k : ks)
                basic_admix_files<T>::check_creatable(prefix, k);

            basic_genotype_data<T> data = basic_genotype_input<T>::read(input);
            settings.decide_threads(data.g->get_height() * data.g->get_width());
            if (folds != 0 && data.g->as_dgm() == nullptr)
                throw basic_error<char>() << "--cv needs hard calls, but '" << input << "' holds genotype likelihoods";

            basic_admix_command command(settings, data, input, prefix, command_line, static_cast<std::size_t>(runs),
                                        static_cast<std::size_t>(folds));
            command._report(command._describe_input());
            for (const std::size_t k : ks)
                if (!command._fit_k(k))
                    return interrupted_status;
            return 0;
        }

    private:
        basic_admix_command(const basic_fit_settings<T>& settings, basic_genotype_data<T>& data,
                            const std::string& input, const std::string& prefix, const std::string& command_line,
                            std::size_t runs, std::size_t folds)
            : _settings(settings)
            , _data(data)
            , _input(input)
            , _prefix(prefix)
            , _command_line(command_line)
            , _runs(runs)
            , _folds(folds)
            , _progress(!settings.quiet)
        {
        }

        /// A positional argument; an option no command knows is reported as such.
        static std::string _pop_word(basic_args<char>& args)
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
            if (!_settings.quiet)
                std::cout << line << std::endl;
        }

        /// Fits one K and writes its files; false when an interrupt ends the
        /// command.
        bool _fit_k(std::size_t k)
        {
            _interrupt.arm();
            std::ostringstream log;
            log << "tarn admix\n"
                << "command: " << _command_line << '\n'
                << _describe_input() << '\n'
                << "K: " << k << '\n'
                << "method: " << _settings.method_name() << ", extrapolation "
                << (_settings.accelerate ? "on" : "off") << ", " << _settings.describe_threads() << '\n'
                << "stopping rule: " << _settings.rule.describe() << '\n';

            const basic_genotype_matrix<T>& g = *_data.g;
            basic_local_plan<T> plan(g.get_width());
            basic_fit_runner<T> runner(_settings, g, k, plan);
            basic_matrix<T> best_q;
            basic_matrix<T> best_f;
            basic_fit_outcome<T> best;
            std::size_t best_run = 0;
            bool interrupted = false;
            for (std::size_t r = 0; r < _runs && !interrupted; ++r)
            {
                const std::uint32_t seed = static_cast<std::uint32_t>(_settings.seed + r);
                runner.draw_start(seed);
                std::ostringstream what;
                what << "K=" << k << " run " << r + 1 << "/" << _runs << " (seed " << seed << ")";
                const basic_fit_outcome<T> outcome = runner.run(_interrupt, _progress, what.str());
                const std::string line = what.str() + ": " + basic_fit_runner<T>::describe(outcome);
                _report(line);
                log << line << '\n';
                interrupted = outcome.end == fit_end::interrupted;
                if (r == 0 || outcome.lle > best.lle)
                {
                    best = outcome;
                    best_run = r;
                    best_q = runner.get_q();
                    best_f = runner.get_f();
                }
            }
            if (_runs > 1)
                log << "best: run " << best_run + 1 << " (seed " << _settings.seed + best_run << ")\n";
            log << "result: " << basic_stopping_rule<T>::describe(best.end) << '\n';

            if (_folds != 0 && !interrupted)
                interrupted = !_cross_validate(k, runner, best_q, best_f, log);
            if (interrupted)
                log << "INTERRUPTED: these are the results of the fit when Ctrl-C came\n";

            basic_admix_files<T>::write(_prefix, k, best_q, best_f, _data, log.str());
            const std::string written = "K=" + std::to_string(k) + ": wrote " + basic_admix_files<T>::names(_prefix, k) +
                                        (interrupted ? " (interrupted)" : "");
            _report(written);
            return !interrupted;
        }

        /// Refits from the best fit with each fold held out and reports the
        /// mean deviance of the held-out calls; false when interrupted.
        bool _cross_validate(std::size_t k, basic_fit_runner<T>& runner, const basic_matrix<T>& q,
                             const basic_matrix<T>& f, std::ostream& log)
        {
            typedef basic_cross_validation<T> cv;
            basic_packed_genotypes<char>& packed = _data.g->as_dgm()->get_packed();
            const std::uint64_t split_seed = _settings.seed;
            T total = T();
            std::size_t cells = 0;
            std::vector<std::uint8_t> kept;
            for (std::size_t fold = 0; fold < _folds; ++fold)
            {
                cv::hold_out(packed, split_seed, _folds, fold, kept);
                basic_fit_outcome<T> outcome;
                try
                {
                    runner.set_point(q, f);
                    std::ostringstream what;
                    what << "K=" << k << " cross-validation fold " << fold + 1 << "/" << _folds;
                    outcome = runner.run(_interrupt, _progress, what.str());
                    log << what.str() << ": " << basic_fit_runner<T>::describe(outcome) << '\n';
                    if (outcome.end != fit_end::interrupted)
                    {
                        const T total_before = total;
                        const std::size_t cells_before = cells;
                        cv::score(packed, split_seed, _folds, fold, kept, runner.get_q(), runner.get_f(), total,
                                  cells);
                        // Each fold's own error too, for the spread across folds.
                        const T fold_total = total - total_before;
                        const std::size_t fold_cells = cells - cells_before;
                        log << "fold " << fold + 1 << "/" << _folds << " CV error (K=" << k << "): " << std::fixed
                            << std::setprecision(6) << (fold_cells == 0 ? T() : fold_total / static_cast<T>(fold_cells))
                            << std::defaultfloat << " (mean binomial deviance of " << fold_cells << " held-out calls)\n";
                    }
                }
                catch (...)
                {
                    cv::restore(packed, split_seed, _folds, fold, kept);
                    throw;
                }
                cv::restore(packed, split_seed, _folds, fold, kept);
                if (outcome.end == fit_end::interrupted)
                {
                    log << "cross-validation interrupted: no error reported\n";
                    return false;
                }
            }
            std::ostringstream line;
            line << "CV error (K=" << k << "): " << std::fixed << std::setprecision(6)
                 << (cells == 0 ? T() : total / static_cast<T>(cells));
            log << line.str() << " (mean binomial deviance of " << cells << " held-out calls, " << _folds
                << " folds)\n";
            _report(line.str());
            return true;
        }

        const basic_fit_settings<T>& _settings;
        basic_genotype_data<T>& _data;
        std::string _input;
        std::string _prefix;
        std::string _command_line;
        std::size_t _runs;
        std::size_t _folds;
        basic_interrupt<char> _interrupt;
        basic_progress<char> _progress;
    };
}

#endif
