/*
 * Carries out the admix command: refuses bad requests first, then fits each K in turn and writes
 * its set of files. The static run does the refusals, takes the lock on the prefix and loads the
 * genotypes, and only then builds the command object, which borrows the request and the data. For
 * each K the runs give a best Q and F, cross-validation may refit from them, and the log and
 * record gathered on the way are written with them. The genotype matrix is shared by every K, so
 * cross-validation, which changes it in place, has to put it back after each fold.
 */
#ifndef TARN_FRONT_ADMIX_COMMAND_HPP
#define TARN_FRONT_ADMIX_COMMAND_HPP

#include <cstddef>
#include <cstdint>
#include <iomanip>
#include <ios>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tarn/gnu_args.hpp"
#include "qf/local_plan.hpp"
#include "qf/stopping_rule.hpp"
#include "qf/forced_grouping.hpp"
#include "qf/workspace.hpp"
#include "tarn/cross_validation.hpp"
#include "tarn/fit_record.hpp"
#include "tarn/memory_budget.hpp"
#include "tarn/supervised_labels.hpp"
#include "tarn/error.hpp"
#include "tarn/fit_runner.hpp"
#include "tarn/fit_settings.hpp"
#include "tarn/genotype_input.hpp"
#include "tarn/interrupt.hpp"
#include "tarn/prefix_lock.hpp"
#include "tarn/progress.hpp"
#include "tarn/admix_files.hpp"
#include "tarn/admix_request.hpp"
#include "tarn/admix_runs.hpp"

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
        static int run(basic_gnu_args<char>& args, const std::string& command_line)
        {
            basic_admix_request<T> request(args, "tarn admix");
            basic_fit_settings<T>& settings = request.settings;
            const std::string& prefix = request.prefix;
            const std::string& input = request.input;
            const std::string& force = request.force;
            const std::string& supervised = request.supervised;
            const std::vector<std::size_t>& ks = request.ks;
            for (const std::size_t k : ks)
            {
                // Done for every K before the lock is taken and the genotypes are read, so that a
                // clash at the last K costs no fitting time.
                basic_admix_files<T>::check_outputs(prefix, k, input, request.default_prefix);
                // A forced grouping or label file is an input too: a result set that would land on
                // it is refused. The request allows only one of the two, so at least one side is
                // empty and passed over.
                for (const std::string& side : {force, supervised})
                    if (!side.empty())
                        basic_output_guard<char>::check(basic_admix_files<T>::set_files(prefix, k), {side},
                                                        "the input '" + side + "'");
            }
            // Held until run returns, so it covers both the choice between PREFIX.K and its
            // .interrupted sibling, which is made from the files on disk, and the writing itself.
            const basic_prefix_lock<char> lock(prefix, command_line);
            std::unique_ptr<basic_forced_grouping<T>> grouping;
            if (!force.empty())
                grouping = std::make_unique<basic_forced_grouping<T>>(force.c_str());
            // A grouping file fixes the number of components, so one made for 3 refuses the list
            // 2,3 at K=2, before the genotypes are read.
            for (const std::size_t k : ks)
                if (grouping && grouping->get_k() != k)
                    throw basic_error<char>() << "K=" << k << " differs from the " << grouping->get_k()
                                              << " components of the forced grouping '" << force << "'";

            basic_genotype_data<T> data = basic_genotype_input<T>::read(input, request.keep_nonautosomal);
            // Changes request.settings through the reference. It has to come before check_k, whose
            // memory estimate uses settings.threads, and before the command is built, whose record
            // is made from the settings.
            settings.decide_threads(data.g->get_height() * data.g->get_width());
            request.check_kind(data);
            if (grouping && grouping->get_n() != data.individuals.size())
                throw basic_error<char>() << "the forced grouping '" << force << "' is for " << grouping->get_n()
                                          << " individuals, but the input has " << data.individuals.size();
            std::unique_ptr<basic_supervised_labels<T>> labels;
            if (!supervised.empty())
                labels = std::make_unique<basic_supervised_labels<T>>(supervised, data.individuals.size());
            const std::uint64_t available = basic_memory_budget<char>::detect();
            // Every K is checked before the first is fitted: in a range 2-8, a K=8 that is too
            // large is refused at once and not after six fits.
            for (const std::size_t k : ks)
                check_k(k, data.g->get_height(), data.g->get_width(), settings, labels.get(), available);

            // The command keeps references to request and data, which are declared earlier in this
            // function and so outlive it.
            basic_admix_command command(request, data, command_line);
            command._grouping = std::move(grouping);
            command._labels = std::move(labels);
            // Has to precede the first _fit_k, which copies _record as the starting point of each
            // K's own record.
            command._record_inputs(force, supervised);
            command._report(command._describe_input());
            if (command._labels)
                command._report("supervised: " + command._labels->describe());
            // Each K writes its files before the next begins, so an interrupt leaves the sets of
            // the earlier K values in place.
            for (const std::size_t k : ks)
                if (!command._fit_k(k))
                    return interrupted_status;
            return 0;
        }

        /// Refuses, before anything of the fit is allocated, a K that is not
        /// below the number of individuals, that the labels cannot hold, or
        /// whose Q, F and work space will not fit in the available bytes
        /// (0: unknown).
        static void check_k(std::size_t k, std::size_t individuals, std::size_t markers,
                            const basic_fit_settings<T>& settings, const basic_supervised_labels<T>* labels,
                            std::uint64_t available_bytes)
        {
            // With 4 individuals K=3 passes and K=4 is refused.
            if (k >= individuals)
                throw basic_error<char>() << "K=" << k << " is not below the number of individuals (" << individuals
                                          << ")";
            // Called only for its refusal: the grouping it returns is dropped here, and _fit_k
            // builds it again when K is fitted.
            if (labels != nullptr)
                labels->grouping(k);
            // The best fit's Q and F are kept beside the run's own.
            check_memory(k, individuals, markers, settings, 2, available_bytes);
        }

        /// Refuses a fit of K components whose Q, F and work space, with
        /// copies more of Q and F held beside the run's, will not fit in the
        /// available bytes (0: unknown).
        static void check_memory(std::size_t k, std::size_t individuals, std::size_t markers,
                                 const basic_fit_settings<T>& settings, std::size_t copies,
                                 std::uint64_t available_bytes)
        {
            const double needed = basic_workspace<T>::memory_needed(individuals, markers, k, settings.threads,
                                                                    settings.accelerate, copies);
            const double available = static_cast<double>(available_bytes);
            // An unknown amount arrives as 0, which any need would exceed; the first test lets the
            // fit go ahead in that case.
            if (available > 0 && needed > available)
                throw basic_error<char>() << "K=" << k << " needs about " << basic_memory_budget<char>::describe(needed)
                                          << " for Q, F and the fit's work space, but "
                                          << basic_memory_budget<char>::describe(available) << " are available";
        }

    private:
        basic_admix_command(const basic_admix_request<T>& request, basic_genotype_data<T>& data,
                            const std::string& command_line)
            : _request(request)
            , _settings(request.settings)
            , _data(data)
            , _input(request.input)
            , _prefix(request.prefix)
            , _command_line(command_line)
            , _seeds(request.seeds)
            , _folds(request.folds)
            , _record("admix", command_line, request.settings)
            , _progress(!request.settings.quiet)
        {
        }

        std::string _describe_input() const { return _request.describe_input(_data); }

        void _report(const std::string& line)
        {
            // Quiet silences the screen only; what belongs in the log is written to it separately
            // by the callers.
            if (!_settings.quiet)
                std::cout << line << std::endl;
        }

        /// Fits one K and writes its files; false when an interrupt ends the
        /// command.
        bool _fit_k(std::size_t k)
        {
            _interrupt.arm();
            std::ostringstream log;
            _request.write_log_head(log, _command_line, _describe_input(), k, _settings.describe_threads());
            if (_labels)
                log << "supervised: " << _labels->describe() << '\n';
            if (_grouping)
                log << "forced grouping: '" << _force << "'\n";

            // A copy for this K alone: the fold errors are appended to it, so a shared record
            // would carry one K's folds into the next.
            basic_fit_record<T> record = _record;
            record.k = k;
            const basic_genotype_matrix<T>& g = *_data.g;
            basic_local_plan<T> plan(g.get_width());
            std::unique_ptr<basic_forced_grouping<T>> grouping;
            // Labels give a grouping built for this k, while a forced grouping is copied, because
            // the runner takes ownership of what it is handed and _grouping has to stay whole.
            // With neither, the pointer stays null.
            if (_labels)
                grouping = _labels->grouping(k);
            else if (_grouping)
                grouping = std::make_unique<basic_forced_grouping<T>>(*_grouping);
            basic_fit_runner<T> runner(_settings, g, k, plan, false, std::move(grouping));
            basic_admix_runs<T> runs;
            runs.run_all(
                runner, k, _seeds,
                [&](std::uint32_t seed, const std::string& what) {
                    // The start is drawn from the run's seed before each run, so a run does not
                    // continue from where the previous seed's fit ended.
                    runner.draw_start(seed, _interrupt);
                    return runner.run(_interrupt, _progress, what);
                },
                [this](const std::string& line) { _report(line); }, log, record);
            bool interrupted = runs.interrupted;
            if (_folds != 0 && !interrupted)
            {
                // Set before the folds are run, so an interrupted cross-validation still appears
                // in the record, with the folds that were finished but without complete being set
                // here.
                record.has_cv = true;
                record.cv.folds = _folds;
                // The folds reuse the runner and overwrite its Q and F; the files are therefore
                // written from runs.best_q and runs.best_f. An interrupt here marks the whole set
                // as interrupted, even if the runs themselves had ended.
                interrupted = !_cross_validate(k, runner, runs.best_q, runs.best_f, log, record.cv);
            }
            if (interrupted)
                log << basic_admix_runs<T>::interrupted_note;

            typedef basic_admix_files<T> files;
            // Has to be filled before record.json() is called below. It gets the same prefix, k
            // and interrupted flag as write, and nothing is written in between, so both settle on
            // the same file names.
            record.files = files::record_files(_prefix, k, interrupted);
            _report("K=" + std::to_string(k) + ": " +
                    files::write(_prefix, k, runs.best_q, runs.best_f, _data, log.str(), record.json(), interrupted));
            // A Ctrl-C that came while the set was written ends the command
            // here too: the next K's fit would end at once and replace its
            // set by little more than a random start.
            return !interrupted && !_interrupt.is_requested();
        }

        /// Refits from the best fit with each fold held out and reports the
        /// mean deviance of the held-out calls; false when interrupted.
        bool _cross_validate(std::size_t k, basic_fit_runner<T>& runner, const basic_matrix<T>& q,
                             const basic_matrix<T>& f, std::ostream& log,
                             typename basic_fit_record<T>::cv_result& result)
        {
            typedef basic_cross_validation<T> cv;
            // as_dgm is not null here: check_kind has refused cross-validation for an input of
            // likelihoods. This is the very matrix the runner fits, so calls held out in it are
            // hidden from the fit.
            basic_packed_genotypes<char>& packed = _data.g->as_dgm()->get_packed();
            // The same seed for every K, so each K is scored on the same split. hold_out, score
            // and restore must be given the same seed, folds and fold to agree on the cells.
            const std::uint64_t split_seed = _settings.seed;
            T total = T();
            std::size_t cells = 0;
            // Handed from hold_out to the score and restore of the same fold, so it must not be
            // touched between them.
            std::vector<std::uint8_t> kept;
            for (std::size_t fold = 0; fold < _folds; ++fold)
            {
                cv::hold_out(packed, split_seed, _folds, fold, kept);
                // Declared outside the try block because its end is looked at after the calls are
                // restored.
                basic_fit_outcome<T> outcome;
                try
                {
                    // Each fold starts again from the best fit; going on from the previous fold's
                    // point would start from a fit that had seen the calls now held out.
                    runner.set_point(q, f);
                    std::ostringstream what;
                    what << "K=" << k << " cross-validation fold " << fold + 1 << "/" << _folds;
                    outcome = runner.run(_interrupt, _progress, what.str());
                    log << what.str() << ": " << basic_fit_runner<T>::describe(outcome) << '\n';
                    // A fold cut short is not scored, so its unfinished fit adds nothing to the
                    // totals.
                    if (outcome.end != fit_end::interrupted)
                    {
                        // score adds to running totals, so a fold's share is the difference: from
                        // 120 over 400 cells to 150 over 500, the fold has 30 over 100, an error
                        // of 0.3.
                        const T total_before = total;
                        const std::size_t cells_before = cells;
                        cv::score(packed, split_seed, _folds, fold, kept, runner.get_q(), runner.get_f(), total,
                                  cells);
                        // Each fold's own error too, for the spread across folds.
                        const T fold_total = total - total_before;
                        const std::size_t fold_cells = cells - cells_before;
                        // A fold without any held-out calls records 0 and avoids a division by
                        // zero. The two lists grow together, so the same index means the same
                        // fold.
                        result.fold_errors.push_back(fold_cells == 0 ? T() : fold_total / static_cast<T>(fold_cells));
                        result.fold_held_out_calls.push_back(fold_cells);
                        log << "fold " << fold + 1 << "/" << _folds << " CV error (K=" << k << "): " << std::fixed
                            << std::setprecision(6) << (fold_cells == 0 ? T() : fold_total / static_cast<T>(fold_cells))
                            << std::defaultfloat << " (mean binomial deviance of " << fold_cells << " held-out calls)\n";
                    }
                }
                catch (...)
                {
                    // The matrix outlives this call, so the held-out calls go back before the
                    // exception travels on.
                    cv::restore(packed, split_seed, _folds, fold, kept);
                    throw;
                }
                // Comes before the interrupt test, so that both ways out of the loop leave the
                // genotypes whole for later use.
                cv::restore(packed, split_seed, _folds, fold, kept);
                if (outcome.end == fit_end::interrupted)
                {
                    log << "cross-validation interrupted: no error reported\n";
                    return false;
                }
            }
            // Pooled over cells, not averaged over folds: 100 cells at 0.3 and 300 at 0.5 give
            // 180/400 = 0.45, where the mean of the folds would be 0.4.
            result.error = cells == 0 ? T() : total / static_cast<T>(cells);
            result.held_out_calls = cells;
            result.complete = true;
            std::ostringstream line;
            line << "CV error (K=" << k << "): " << std::fixed << std::setprecision(6) << result.error;
            log << line.str() << " (mean binomial deviance of " << cells << " held-out calls, " << _folds
                << " folds)\n";
            _report(line.str());
            return true;
        }

        /// The parts of the record that every K shares, and the digests of
        /// every file read.
        void _record_inputs(const std::string& force, const std::string& supervised)
        {
            // Kept for the log line that _fit_k writes when a grouping is forced.
            _force = force;
            typedef basic_fit_record<T> record;
            _record.add_genotypes(_input);
            if (!force.empty())
                _record.inputs.push_back(record::describe_input("force", force));
            if (!supervised.empty())
                _record.inputs.push_back(record::describe_input("supervised", supervised));
            _record.individuals = _data.individuals.size();
            // Counts the fitted markers only; those dropped on reading are counted apart, two
            // lines below.
            _record.markers = _data.markers.size();
            _record.markers_left_out = _data.dropped.size();
        }

        // The reference members here point into objects owned by run, so a command must not
        // outlive that call.
        const basic_admix_request<T>& _request;
        const basic_fit_settings<T>& _settings;
        basic_genotype_data<T>& _data;
        const std::string& _input;
        const std::string& _prefix;
        std::string _command_line;
        const std::vector<std::uint32_t>& _seeds;
        std::size_t _folds;
        // At most one of _grouping and _labels is set, since the request refuses the two options
        // together; both null means neither was given.
        std::unique_ptr<basic_forced_grouping<T>> _grouping;
        std::unique_ptr<basic_supervised_labels<T>> _labels;
        std::string _force;
        basic_fit_record<T> _record;
        // One interrupt serves the drawing of starts, the runs and the folds, and is asked once
        // more after the files are written.
        basic_interrupt<char> _interrupt;
        basic_progress<char> _progress;
    };
}

#endif
