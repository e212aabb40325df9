#ifndef TARN_FRONT_FIT_RUNNER_HPP
#define TARN_FRONT_FIT_RUNNER_HPP

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iomanip>
#include <ios>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "actfit/improver.hpp"
#include "lemfit/improver.hpp"
#include "qf/forced_grouping.hpp"
#include "qf/iteration_loop.hpp"
#include "qf/local_plan.hpp"
#include "qf/qf_run.hpp"
#include "qf/settings.hpp"
#include "qf/stopping_rule.hpp"
#include "tarn/fit_settings.hpp"
#include "tarn/genotype_matrix.hpp"
#include "tarn/interrupt.hpp"
#include "tarn/matrix.hpp"
#include "tarn/progress.hpp"

namespace tarn
{
    /// The front's fits of K components on one G: the engine's run
    /// (basic_qf_run) with the method chosen at run time, under the front's
    /// stopping rule, its Ctrl-C and its progress line. Each fit starts from
    /// a drawn start (draw_start) or a given point (set_point); nothing of
    /// one fit, the accelerator's step bound included, reaches the next.
    ///
    /// TPlan says where the markers live (basic_local_plan here; a plan of
    /// several processes holds a slice of them).
    template <typename T, typename TPlan = basic_local_plan<T>>
    class basic_fit_runner
    {
    public:
        /// g must outlive the runner; fixed_f holds F as set (a projection);
        /// grouping holds individuals within bounds (--force, --supervised).
        basic_fit_runner(const basic_fit_settings<T>& settings, const basic_genotype_matrix<T>& g, std::size_t k,
                         TPlan& plan, bool fixed_f = false,
                         std::unique_ptr<basic_forced_grouping<T>> grouping = nullptr)
            : _method(settings.method)
            , _engine(settings.engine_options(k, fixed_f), g, std::move(grouping))
            , _plan(plan)
        {
            _engine.stopping = settings.rule;
        }

        /// The start the designed programs draw from seed (the settings'
        /// --init); F is kept under fixed_f.
        void draw_start(std::uint32_t seed) { _engine.draw_start(seed, _plan); }

        /// The same, with an SVD start that a Ctrl-C cuts short (then the
        /// random start of seed); for one process only.
        template <typename TInterrupt>
        void draw_start(std::uint32_t seed, const TInterrupt& interrupt)
        {
            const std::function<bool()> cancelled = [&interrupt]() { return interrupt.is_requested(); };
            _engine.draw_start(seed, _plan, &cancelled);
        }

        /// Starts from a given point (a warm start, or a projection's F).
        void set_point(const basic_matrix<T>& q, const basic_matrix<T>& f)
        {
            _engine.q = q;
            _engine.f = f;
        }

        void set_f(const basic_matrix<T>& f) { _engine.f = f; }

        /// Runs one fit from the current point until the rule, the time
        /// limit or a Ctrl-C ends it; the point is then the result (on a
        /// Ctrl-C, the last completed iterate). interrupt gives
        /// is_requested() and progress show() and clear(), as
        /// basic_interrupt and basic_progress do (a run of several processes
        /// gives ones that all its processes agree on).
        template <typename TInterrupt, typename TProgress>
        basic_fit_outcome<T> run(const TInterrupt& interrupt, TProgress& progress, const std::string& what)
        {
            basic_run_watch<T> watch;
            watch.cancelled = [&interrupt]() { return interrupt.is_requested(); };
            watch.progress = [&](std::size_t iteration, T lle, T delta) {
                progress.show(what, iteration, static_cast<double>(lle), static_cast<double>(delta));
            };
            const basic_fit_outcome<T> outcome = _method == fit_method::actfit
                                                     ? _run<basic_active_set_improver<T>>(watch)
                                                     : _run<basic_lemke_improver<T>>(watch);
            progress.clear();
            return outcome;
        }

        const basic_matrix<T>& get_q() const { return _engine.q; }
        const basic_matrix<T>& get_f() const { return _engine.f; }
        const basic_settings<T>& get_engine() const { return _engine; }

        /// "converged after 57 iterations (1.2 s), log-likelihood ..."
        static std::string describe(const basic_fit_outcome<T>& outcome)
        {
            std::ostringstream out;
            out << basic_stopping_rule<T>::describe(outcome.end) << " after " << outcome.iterations
                << (outcome.iterations == 1 ? " iteration" : " iterations") << " (" << std::fixed
                << std::setprecision(1) << outcome.seconds << " s), log-likelihood " << std::setprecision(6)
                << outcome.lle;
            return out.str();
        }

    private:
        template <typename TImprover>
        basic_fit_outcome<T> _run(const basic_run_watch<T>& watch)
        {
            basic_qf_run<T, TImprover, TPlan> run(_engine, _plan, _engine.options.ksize);
            return run.execute(_engine.q, _engine.f, &watch);
        }

        fit_method _method;
        basic_settings<T> _engine;
        TPlan& _plan;
    };
}

#endif
