#ifndef QF_QF_RUN_HPP
#define QF_QF_RUN_HPP

#include <cmath>
#include <cstddef>
#include <memory>

#include "qf/accelerator.hpp"
#include "qf/iteration_loop.hpp"
#include "qf/settings.hpp"
#include "qf/step_rules.hpp"
#include "qf/workspace.hpp"
#include "tarn/error.hpp"
#include "tarn/genotype_matrix.hpp"
#include "tarn/likelihood_genotype_matrix.hpp"
#include "tarn/matrix.hpp"

namespace tarn
{
    /// The iterations of one Q/F estimation, whatever the number of
    /// processes: the designed iteration (the Q step, then the F step and
    /// the clamp of F) or, with --accelerate, the accelerator's cycles over
    /// it, one table line each, until a limit of the options stops them.
    ///
    /// TImprover gives the Newton steps (basic_improver over the program's
    /// step). TPlan says where the rows and columns live and how sums over
    /// them are combined (basic_local_plan for one process); every sum of
    /// the run goes through it, in the one order that one process takes, so
    /// the printed digits are the same for any plan.
    template <typename T, typename TImprover, typename TPlan>
    class basic_qf_run
    {
    public:
        typedef typename basic_iteration_loop<T>::clock_type clock_type;

        /// For K components (the settings' own Q may have been taken over).
        basic_qf_run(const basic_settings<T>& settings, TPlan& plan, std::size_t k_size)
            : _settings(settings)
            , _plan(plan)
            , _work(settings.options.threads, k_size)
        {
        }

        /// Runs the estimation on q and f, this process's columns of F,
        /// leaving the last iterate in them, under the settings' stopping
        /// rule. watch (see basic_run_watch) is for a program that drives
        /// the run from outside; on a cancellation q and f hold the last
        /// completed iterate.
        basic_fit_outcome<T> execute(basic_matrix<T>& q, basic_matrix<T>& f,
                                     const basic_run_watch<T>* watch = nullptr)
        {
            const basic_options<T>& options = _settings.options;
            const T e = options.f_epsilon;
            const typename clock_type::time_point start = clock_type::now();
            basic_matrix<T> fb;
            _work.clamp_and_complement(f, e, T(1) - e, fb);
            const T lle = _lle(q, f, fb);

            std::unique_ptr<basic_accelerator<T>> accelerator;
            if (options.accelerate)
                accelerator.reset(new basic_accelerator<T>(limits(_settings)));

            _work.watch(watch != nullptr && watch->cancelled ? &watch->cancelled : nullptr);
            std::size_t iterations = 0;
            _plan.loop_started();
            const basic_fit_outcome<T> outcome = basic_iteration_loop<T>::run(
                _settings.stopping, options.seed, _plan.writes() && !options.quiet, start, lle,
                [&]() {
                    ++iterations;
                    return accelerator ? _accelerated_cycle(*accelerator, q, f, fb) : _plain_iteration(q, f, fb);
                },
                [&](T value, std::size_t iteration) { _check_lle(value, iteration, q, f, fb); },
                [&](bool passed) { return _plan.out_of_time(passed); }, watch);
            _work.watch(nullptr);
            _plan.loop_ended(iterations, q.get_height(), q.get_width());
            return outcome;
        }

        /// One designed iteration, the map M of the accelerator: the Q step,
        /// then the F step and the clamp of F. On entry and on return fb
        /// belongs to f. Both steps are taken before either result replaces
        /// its matrix, so that a step cancelled part way leaves q, f and fb
        /// as they were.
        void iterate(basic_matrix<T>& q, basic_matrix<T>& f, basic_matrix<T>& fb)
        {
            const basic_options<T>& options = _settings.options;
            const basic_genotype_matrix<T>& g = *_settings.g;
            const T e = options.f_epsilon;
            if (!options.fixed_q)
                _plan.template improve_q<TImprover>(g, q, f, fb, _settings.forced_grouping.get(), _work, _q_next);
            if (!options.fixed_f)
                _f_next = TImprover::improve_f(g, options.fixed_q ? q : _q_next, f, fb,
                                               _settings.fin_force_matrix.get(), options.frequency_bounds, &_work);
            if (!options.fixed_q)
                q.swap(_q_next);
            if (!options.fixed_f)
            {
                f.swap(_f_next);
                _work.clamp_and_complement(f, e, T(1) - e, fb);
            }
        }

        /// The constraints a plain run keeps, for the accelerator's projection.
        static basic_qf_limits<T> limits(const basic_settings<T>& settings)
        {
            const basic_options<T>& options = settings.options;
            basic_qf_limits<T> limits;
            limits.forced_grouping = settings.forced_grouping.get();
            limits.forced_f_rows = settings.fin_force_matrix ? settings.fin_force_matrix->get_height() : 0;
            const T margin = basic_step_rules<T>::f_step_margin(options.frequency_bounds, limits.forced_f_rows,
                                                                settings.g->get_height());
            const T e = options.f_epsilon;
            limits.f_lo = e > margin ? e : margin;
            limits.f_hi = T(1) - e < T(1) - margin ? T(1) - e : T(1) - margin;
            limits.fixed_q = options.fixed_q;
            limits.fixed_f = options.fixed_f;
            return limits;
        }

    private:
        /// One table line of a plain run; returns the new log-likelihood.
        T _plain_iteration(basic_matrix<T>& q, basic_matrix<T>& f, basic_matrix<T>& fb)
        {
            iterate(q, f, fb);
            try
            {
                return _lle(q, f, fb);
            }
            catch (const run_cancelled&)
            {
                // The step's log-likelihood was left part way: the point of
                // the last table line, still held by the step's buffers, is
                // the result.
                const basic_options<T>& options = _settings.options;
                if (!options.fixed_q)
                    q.swap(_q_next);
                if (!options.fixed_f)
                {
                    f.swap(_f_next);
                    _compute_fb(f, fb);
                }
                throw;
            }
        }

        /// One table line of an accelerated run: a whole cycle of the
        /// accelerator; returns the log-likelihood of the point it keeps.
        T _accelerated_cycle(basic_accelerator<T>& accelerator, basic_matrix<T>& q, basic_matrix<T>& f,
                             basic_matrix<T>& fb)
        {
            try
            {
                return _cycle(accelerator, q, f, fb);
            }
            catch (const run_cancelled&)
            {
                accelerator.return_to_start(q, f);
                _compute_fb(f, fb);
                throw;
            }
        }

        T _cycle(basic_accelerator<T>& accelerator, basic_matrix<T>& q, basic_matrix<T>& f, basic_matrix<T>& fb)
        {
            return accelerator.cycle(
                q, f, fb, [this](basic_matrix<T>& q_, basic_matrix<T>& f_, basic_matrix<T>& fb_) { iterate(q_, f_, fb_); },
                [](const basic_matrix<T>& f_, basic_matrix<T>& fb_) { _compute_fb(f_, fb_); },
                [this](const basic_matrix<T>& q_, const basic_matrix<T>& f_, const basic_matrix<T>& fb_) {
                    return _lle(q_, f_, fb_);
                },
                [this](std::size_t rows, std::size_t width, T* running, auto&& row) {
                    _plan.chain(rows, width, running, row);
                });
        }

        T _lle(const basic_matrix<T>& q, const basic_matrix<T>& f, const basic_matrix<T>& fb)
        {
            return _plan.compute_lle(*_settings.g, q, f, fb, _work);
        }

        /// With F inside its bounds and Q on the simplex every genotype has a
        /// positive probability, unless a likelihood genotype matrix holds
        /// negative likelihoods, or all three zero, for an individual at a
        /// marker. The log-likelihood is then NaN or infinite: no step can
        /// improve it, its change is NaN, so an epsilon limit would never
        /// stop the run, and the results would mean nothing. That is a fault
        /// of the input, reported as soon as it shows.
        void _check_lle(T lle, std::size_t iteration, const basic_matrix<T>& q, const basic_matrix<T>& f,
                        const basic_matrix<T>& fb)
        {
            if (std::isfinite(lle))
                return;
            const basic_genotype_matrix<T>& g = *_settings.g;
            _plan.together([&]() {
                basic_error<char> error;
                error << "invalid log-likelihood (" << lle << ") at iteration " << iteration;
                // The cell is named so that the input can be mended (genoconv
                // writes calls without information as 1 1 1): the first in
                // row-major order of all markers.
                const std::size_t width = g.get_width();
                const std::size_t total = _plan.total_columns();
                const std::size_t cells = g.get_height() * total;
                const basic_likelihood_genotype_matrix<T>* likelihoods = g.as_lgm();
                std::size_t cell = cells;
                if (likelihoods != nullptr)
                {
                    const std::size_t own = likelihoods->find_impossible_cell(q, f, fb);
                    if (own < g.get_height() * width)
                        cell = own / width * total + _plan.first_column() + own % width;
                }
                cell = _plan.lowest(cell);
                if (cell < cells)
                    error << ": the genotype likelihoods of individual " << cell / total + 1 << " at marker "
                          << cell % total + 1 << " give no positive probability";
                else
                    error << ": the genotype likelihoods of an individual at a marker give no positive probability";
                throw error;
            });
        }

        /// fb = 1 - f, for a point the accelerator made; its F is already
        /// inside the clamp.
        static void _compute_fb(const basic_matrix<T>& f, basic_matrix<T>& fb)
        {
            fb.resize(f.get_height(), f.get_width());
            const std::size_t n = f.get_length();
            for (std::size_t c = 0; c < n; ++c)
                fb[c] = T(1) - f[c];
        }

        const basic_settings<T>& _settings;
        TPlan& _plan;
        basic_workspace<T> _work;
        basic_matrix<T> _q_next;
        basic_matrix<T> _f_next;
    };
}

#endif
