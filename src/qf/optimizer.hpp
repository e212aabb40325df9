#ifndef QF_OPTIMIZER_HPP
#define QF_OPTIMIZER_HPP

#include <chrono>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <iomanip>
#include <ios>
#include <iostream>
#include <sstream>
#include <string>

#include "qf/improver.hpp"
#include "qf/settings.hpp"
#include "qf/workspace.hpp"
#include "tarn/error.hpp"
#include "tarn/genotype_matrix.hpp"
#include "tarn/matrix.hpp"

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

            basic_matrix<T> q;
            basic_matrix<T> f;
            q.swap(q_in);
            f.swap(f_in);
            basic_workspace<T> work(options.threads, q.get_width());

            const clock_type::time_point start = clock_type::now();
            basic_matrix<T> fb;
            basic_matrix<T> qfa;
            basic_matrix<T> qfb;
            work.clamp_and_complement(f, e, T(1) - e, fb);
            work.multiply(q, f, qfa);
            work.multiply(q, fb, qfb);
            T lle = work.compute_lle(g, q, f, fb, qfa, qfb);

            if (!options.quiet)
            {
                std::cout << "seed: " << options.seed << '\n' << std::flush;
                std::cout << '\n' << std::flush;
                std::cout << "iter\tduration\tlog_likelihood\tdelta-lle\n" << std::flush;
                std::ostringstream line;
                line << 0 << '\t' << _format_seconds(_seconds_since(start)) << '\t' << _format_lle(lle) << '\n';
                std::cout << line.str() << std::flush;
            }
            _check_lle(lle, 0);

            if (options.max_iterations != 0)
            {
                std::size_t iteration = 1;
                for (;;)
                {
                    // A NaN limit (not given) never compares greater.
                    if (options.has_max_time() && _seconds_since(start) > options.max_time)
                        break;
                    const clock_type::time_point t0 = clock_type::now();
                    if (!options.fixed_q)
                    {
                        basic_matrix<T> next = basic_improver<T>::improve_q(g, q, f, fb, qfa, qfb,
                                                                           settings.forced_grouping.get(), &work);
                        q.swap(next);
                        work.multiply(q, f, qfa);
                        work.multiply(q, fb, qfb);
                    }
                    if (!options.fixed_f)
                    {
                        basic_matrix<T> next = basic_improver<T>::improve_f(g, q, f, fb, qfa, qfb,
                                                                           settings.fin_force_matrix.get(),
                                                                           options.frequency_bounds, &work);
                        f.swap(next);
                        work.clamp_and_complement(f, e, T(1) - e, fb);
                        work.multiply(q, f, qfa);
                        work.multiply(q, fb, qfb);
                    }
                    const T lle_next = work.compute_lle(g, q, f, fb, qfa, qfb);
                    const T delta = lle_next - lle;
                    if (!options.quiet)
                    {
                        std::ostringstream line;
                        line << iteration << '\t' << _format_seconds(_seconds_since(t0)) << '\t'
                             << _format_lle(lle_next) << '\t' << _format_lle(delta) << '\n';
                        std::cout << line.str() << std::flush;
                    }
                    _check_lle(lle_next, iteration);
                    // A negative delta never stops the loop.
                    if (options.has_epsilon() && delta >= 0 && delta <= options.epsilon)
                        break;
                    ++iteration;
                    if (options.has_max_iterations() && iteration > options.max_iterations)
                        break;
                    lle = lle_next;
                }
            }

            _emit_results(settings, q, f);
        }

        /// With F inside its bounds and Q on the simplex every genotype has a
        /// positive probability, unless a likelihood genotype matrix holds
        /// negative likelihoods, or all three zero, for an individual at a
        /// marker. The log-likelihood is then NaN or infinite: no step can
        /// improve it, its change is NaN, so an epsilon limit would never
        /// stop the run, and the results would mean nothing. That is a fault
        /// of the input, reported as soon as it shows.
        static void _check_lle(T lle, std::size_t iteration)
        {
            if (std::isfinite(lle))
                return;
            throw basic_error<char>() << "invalid log-likelihood (" << lle << ") at iteration " << iteration
                                      << ": the genotype likelihoods of an individual at a marker give no positive"
                                      << " probability";
        }

        static void _emit_results(const basic_settings<T>& settings, const basic_matrix<T>& q,
                                  const basic_matrix<T>& f)
        {
            const basic_options<T>& options = settings.options;
            if (!options.quiet)
                std::cout << '\n';
            if (!options.fixed_q)
            {
                const std::string& qout = options.qout.empty() ? no_path : options.qout;
                _emit_matrix(q, qout, settings, "Q");
                if (options.fixed_f)
                    return;
                if (qout.empty())
                    std::cout << '\n';
            }
            if (!options.fixed_f)
            {
                const std::string& fout = options.fout.empty() ? no_path : options.fout;
                _emit_matrix(f, fout, settings, "F");
            }
        }

        static void _emit_matrix(const basic_matrix<T>& matrix, const std::string& path,
                                 const basic_settings<T>& settings, const char* name)
        {
            if (!path.empty())
            {
                if (!settings.options.quiet)
                    std::cout << "Writing " << name << " matrix to " << path << '\n';
                std::ofstream out(path.c_str());
                if (!out.is_open())
                    throw basic_error<char>() << "failed to create matrix '" << path << "'";
                out << std::scientific << std::setprecision(16);
                matrix.write(out);
                out.close();
                // A full disk must not pass for a written result.
                if (out.fail())
                    throw basic_error<char>() << "failed to write matrix '" << path << "'";
                return;
            }
            std::cout << std::scientific << std::setprecision(16);
            std::cout << "[" << name << " Matrix]\n";
            matrix.write(std::cout);
        }

    private:
        // Durations are wall-clock time; a monotonic clock keeps them from going
        // negative when the system time is set during a run.
        typedef std::chrono::steady_clock clock_type;

        static T _seconds_since(clock_type::time_point from)
        {
            const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(clock_type::now() - from);
            return static_cast<T>(elapsed.count()) / T(1.0e9);
        }

        static std::string _format_seconds(T seconds)
        {
            std::ostringstream out;
            out << std::fixed << std::setprecision(6) << seconds;
            return out.str();
        }

        static std::string _format_lle(T value)
        {
            std::ostringstream out;
            out << std::scientific << std::setprecision(16) << value;
            return out.str();
        }
    };

    template <typename T>
    const std::string basic_optimizer<T>::no_path;

    using optimizer = basic_optimizer<double>;
}

#endif
