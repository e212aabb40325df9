#ifndef QF_OPTIMIZER_HPP
#define QF_OPTIMIZER_HPP

#include <chrono>
#include <cmath>
#include <cstddef>
#include <iomanip>
#include <ios>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "qf/accelerator.hpp"
#include "qf/improver.hpp"
#include "qf/iteration_loop.hpp"
#include "qf/settings.hpp"
#include "qf/workspace.hpp"
#include "tarn/error.hpp"
#include "tarn/genotype_matrix.hpp"
#include "tarn/likelihood_genotype_matrix.hpp"
#include "tarn/matrix.hpp"
#include "tarn/result_file.hpp"

namespace tarn
{
    /// The iteration driver of lemfit and actfit: alternates the program's
    /// Newton steps on Q and F, prints one table line per iteration, stops on
    /// the limits of the options and writes Q and F.
    template <typename T>
    class basic_optimizer
    {
    public:
        /// The path that sends a matrix to standard output.
        static const std::string no_path;

        /// Takes over q and f (they are empty afterwards) and runs the whole
        /// estimation on them.
        static void execute(const basic_settings<T>& settings, basic_matrix<T>& q_in, basic_matrix<T>& f_in)
        {
            const basic_options<T>& options = settings.options;
            const basic_genotype_matrix<T>& g = *settings.g;
            const T e = options.f_epsilon;
            check_output_paths(options);

            basic_matrix<T> q;
            basic_matrix<T> f;
            q.swap(q_in);
            f.swap(f_in);
            basic_workspace<T> work(options.threads, q.get_width());

            const clock_type::time_point start = clock_type::now();
            basic_matrix<T> fb;
            work.clamp_and_complement(f, e, T(1) - e, fb);
            const T lle = work.compute_lle(g, q, f, fb);

            std::unique_ptr<basic_accelerator<T>> accelerator;
            if (options.accelerate)
                accelerator.reset(new basic_accelerator<T>(_limits(settings)));

            basic_iteration_loop<T>::run(
                options, !options.quiet, start, lle,
                [&]() {
                    return accelerator ? _accelerated_cycle(settings, work, *accelerator, q, f, fb)
                                       : _plain_iteration(settings, work, q, f, fb);
                },
                [&](T value, std::size_t iteration) { _check_lle(value, iteration, g, q, f, fb); },
                [](bool passed) { return passed; });

            _emit_results(options, q, f);
        }

        /// One designed iteration, the map M of the accelerator: the Q step,
        /// then the F step and the clamp of F. On entry and on return fb belongs
        /// to f.
        static void _iterate(const basic_settings<T>& settings, basic_workspace<T>& work, basic_matrix<T>& q,
                             basic_matrix<T>& f, basic_matrix<T>& fb)
        {
            const basic_options<T>& options = settings.options;
            const basic_genotype_matrix<T>& g = *settings.g;
            const T e = options.f_epsilon;
            if (!options.fixed_q)
            {
                basic_matrix<T> next = basic_improver<T>::improve_q(g, q, f, fb, settings.forced_grouping.get(), &work);
                q.swap(next);
            }
            if (!options.fixed_f)
            {
                basic_matrix<T> next = basic_improver<T>::improve_f(g, q, f, fb, settings.fin_force_matrix.get(),
                                                                    options.frequency_bounds, &work);
                f.swap(next);
                work.clamp_and_complement(f, e, T(1) - e, fb);
            }
        }

        /// One table line of a plain run; returns the new log-likelihood.
        static T _plain_iteration(const basic_settings<T>& settings, basic_workspace<T>& work, basic_matrix<T>& q,
                                  basic_matrix<T>& f, basic_matrix<T>& fb)
        {
            _iterate(settings, work, q, f, fb);
            return work.compute_lle(*settings.g, q, f, fb);
        }

        /// One table line of an accelerated run: a whole cycle of the
        /// accelerator; returns the log-likelihood of the point it keeps.
        static T _accelerated_cycle(const basic_settings<T>& settings, basic_workspace<T>& work,
                                    basic_accelerator<T>& accelerator, basic_matrix<T>& q, basic_matrix<T>& f,
                                    basic_matrix<T>& fb)
        {
            const basic_genotype_matrix<T>& g = *settings.g;
            return accelerator.cycle(
                q, f, fb,
                [&settings, &work](basic_matrix<T>& q_, basic_matrix<T>& f_, basic_matrix<T>& fb_) {
                    _iterate(settings, work, q_, f_, fb_);
                },
                [](const basic_matrix<T>& f_, basic_matrix<T>& fb_) { _compute_fb(f_, fb_); },
                [&g, &work](const basic_matrix<T>& q_, const basic_matrix<T>& f_, const basic_matrix<T>& fb_) {
                    return work.compute_lle(g, q_, f_, fb_);
                });
        }

        /// The constraints a plain run keeps, for the accelerator's projection.
        static basic_qf_limits<T> _limits(const basic_settings<T>& settings)
        {
            const basic_options<T>& options = settings.options;
            basic_qf_limits<T> limits;
            limits.forced_grouping = settings.forced_grouping.get();
            limits.f_lo = options.f_epsilon;
            limits.f_hi = T(1) - options.f_epsilon;
            if (options.frequency_bounds)
            {
                const T margin = T(1) / (T(2) * static_cast<T>(settings.g->get_height()) + T(1));
                limits.f_lo = limits.f_lo > margin ? limits.f_lo : margin;
                limits.f_hi = limits.f_hi < T(1) - margin ? limits.f_hi : T(1) - margin;
            }
            limits.forced_f_rows = settings.fin_force_matrix ? settings.fin_force_matrix->get_height() : 0;
            limits.fixed_q = options.fixed_q;
            limits.fixed_f = options.fixed_f;
            return limits;
        }

        /// With F inside its bounds and Q on the simplex every genotype has a
        /// positive probability, unless a likelihood genotype matrix holds
        /// negative likelihoods, or all three zero, for an individual at a
        /// marker. The log-likelihood is then NaN or infinite: no step can
        /// improve it, its change is NaN, so an epsilon limit would never
        /// stop the run, and the results would mean nothing. That is a fault
        /// of the input, reported as soon as it shows.
        static void _check_lle(T lle, std::size_t iteration, const basic_genotype_matrix<T>& g,
                               const basic_matrix<T>& q, const basic_matrix<T>& f, const basic_matrix<T>& fb)
        {
            if (std::isfinite(lle))
                return;
            basic_error<char> error;
            error << "invalid log-likelihood (" << lle << ") at iteration " << iteration;
            // The cell is named so that the input can be mended (genoconv
            // writes calls without information as 1 1 1).
            const std::size_t width = g.get_width();
            const std::size_t cells = g.get_height() * width;
            const auto* likelihoods = dynamic_cast<const basic_likelihood_genotype_matrix<T>*>(&g);
            const std::size_t cell = likelihoods == nullptr ? cells : likelihoods->find_impossible_cell(q, f, fb);
            if (cell < cells)
                error << ": the genotype likelihoods of individual " << cell / width + 1 << " at marker "
                      << cell % width + 1 << " give no positive probability";
            else
                error << ": the genotype likelihoods of an individual at a marker give no positive probability";
            throw error;
        }

        /// A run can take hours; an output path that cannot be created fails
        /// it before the first iteration rather than after the last.
        static void check_output_paths(const basic_options<T>& options)
        {
            if (!options.fixed_q && !options.qout.empty())
                basic_result_file<char>::check_creatable(options.qout, "matrix");
            if (!options.fixed_f && !options.fout.empty())
                basic_result_file<char>::check_creatable(options.fout, "matrix");
        }

        /// Q and F are one set of results: a run that fails or is stopped
        /// while writing them leaves both earlier files, never a new Q
        /// beside an old F.
        static void _emit_results(const basic_options<T>& options, const basic_matrix<T>& q,
                                  const basic_matrix<T>& f)
        {
            basic_result_set<char> results;
            if (!options.quiet)
                std::cout << '\n';
            if (!options.fixed_q)
            {
                _emit_matrix(q, options.qout, options, "Q", results);
                if (!options.fixed_f && options.qout.empty())
                    std::cout << '\n';
            }
            if (!options.fixed_f)
                _emit_matrix(f, options.fout, options, "F", results);
            results.commit();
        }

        static void _emit_matrix(const basic_matrix<T>& matrix, const std::string& path,
                                 const basic_options<T>& options, const char* name, basic_result_set<char>& results)
        {
            if (!path.empty())
            {
                if (!options.quiet)
                    std::cout << "Writing " << name << " matrix to " << path << '\n';
                results.write(path, "matrix", [&matrix](std::ostream& out) {
                    out << std::scientific << std::setprecision(16);
                    matrix.write(out);
                });
                return;
            }
            std::cout << std::scientific << std::setprecision(16);
            std::cout << "[" << name << " Matrix]\n";
            matrix.write(std::cout);
        }

        typedef std::chrono::steady_clock clock_type;

    private:
        /// fb = 1 - f, for a point the accelerator made; its F is already
        /// inside the clamp.
        static void _compute_fb(const basic_matrix<T>& f, basic_matrix<T>& fb)
        {
            fb.resize(f.get_height(), f.get_width());
            const std::size_t n = f.get_length();
            for (std::size_t c = 0; c < n; ++c)
                fb[c] = T(1) - f[c];
        }
    };

    template <typename T>
    const std::string basic_optimizer<T>::no_path;

    using optimizer = basic_optimizer<double>;
}

#endif
