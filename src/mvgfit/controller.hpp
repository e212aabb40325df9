#ifndef TARN_MVGFIT_CONTROLLER_HPP
#define TARN_MVGFIT_CONTROLLER_HPP

#include <cblas.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <iomanip>
#include <ios>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "tarn/error.hpp"
#include "tarn/matrix.hpp"
#include "tarn/thread_team.hpp"
#include "tarn/tuning.hpp"
#include "tarn/result_file.hpp"
#include "tarn/symmetric.hpp"
#include "mvgfit/options.hpp"
#include "mvgfit/reported_parameter.hpp"
#include "mvgfit/settings.hpp"
#include "mvgfit/simplex.hpp"

namespace tarn
{
    /// Connects the simplex to the Gaussian model of the rooted allele
    /// frequencies. Each marker's column x_j of RF is taken as zero-mean
    /// Gaussian with covariance c_j C, c_j = mu_j (1 - mu_j), and the objective
    /// is the negative log-likelihood
    ///
    ///   1/2 (J ln det C + sum_j [x_j' C^-1 x_j / c_j + rk ln(2 pi c_j)]).
    ///
    /// Subclasses choose what the parameter vector means: they give the
    /// starting point (init_parameters) and write the C of a parameter vector
    /// into the lower triangle of a matrix (_decode_lower). The tree and
    /// admixture-graph controllers override emit_results and call this base
    /// version first.
    ///
    /// The objective allocates nothing: C is factorised and inverted in place
    /// in _c, and the quadratic forms of all markers come from one product
    /// into _work. After an evaluation _c holds C^-1 (or a partial factor), so
    /// emit_results decodes the best vertex again before writing C.
    template <typename T>
    class basic_controller
    {
    public:
        typedef basic_simplex<T> simplex_type;
        typedef typename simplex_type::exit_condition::type exit_type;

        /// The value of a parameter vector that gives no usable C: the simplex
        /// sorts it last and leaves it out of its convergence measure.
        static constexpr T refused = std::numeric_limits<T>::max();

        explicit basic_controller(const basic_settings<T>& settings)
            : _rk(settings.rf.get_height())
            , _c(settings.c)
            , _prev_lle(T(0))
            , _rf(settings.rf)
            , _scale(settings.mu.get_height(), 1)
            , _log_term(settings.mu.get_height(), 1)
            , _work(settings.rf.get_height(), settings.rf.get_width())
            , _team(settings.options.threads)
            , _terms(_team.size() > 1 ? settings.rf.get_width() : 0, 1)
        {
            const T two_pi = T(6.283185307179586);
            const std::size_t j_size = settings.mu.get_height();
            for (std::size_t j = 0; j < j_size; ++j)
            {
                const T mu = settings.mu[j];
                _scale[j] = (T(1) - mu) * mu;
                _log_term[j] = std::log(two_pi * _scale[j]) * static_cast<T>(_rk);
            }
            _work.fill(T(0));
            _time = std::chrono::steady_clock::now();
        }

        virtual ~basic_controller() = default;

        basic_controller(const basic_controller&) = delete;
        basic_controller& operator=(const basic_controller&) = delete;

        /// Prints the log-likelihood of the best vertex and writes its C to the
        /// --cout file or to standard output (which is then left in scientific
        /// notation with precision 16).
        ///
        /// When no evaluated vertex gave a usable C, the best value is still
        /// the refusal value; there is then no log-likelihood to report and no
        /// valid C to write, so this fails with a message (and exit status 1)
        /// rather than print the sentinel as a log-likelihood and whatever the
        /// last evaluation left in the work matrix as C. Nothing is printed and
        /// no file is created in that case.
        ///
        /// Files go into results, which the caller puts in place once every
        /// output of the run is written.
        virtual void emit_results(const basic_options<T>& opts, const simplex_type& simplex, const exit_type& exit,
                                  basic_result_set<char>& results)
        {
            (void)exit;
            const auto& best = *simplex.get_vertices().front();
            if (!(best.value < refused))
                throw basic_error<char>("failed to find a valid C matrix: every C matrix tried was refused"
                                        " (a cell on or below the diagonal not positive, not positive"
                                        " definite, or a parameter out of range)");

            _decode_lower(_c, best.point);
            basic_symmetric<T>::mirror_lower(_c);

            std::ostringstream lle;
            lle << -best.value;
            std::cout << "\nlog likelihood = " << lle.str() << std::endl;

            if (!opts.cout.empty())
            {
                std::cout << "Writing C matrix to " << opts.cout << std::endl;
                results.write(opts.cout, "matrix", [this](std::ostream& out) {
                    out << std::scientific << std::setprecision(16);
                    _c.write(out);
                });
            }
            else
            {
                std::cout << "[C Matrix]\n" << std::scientific << std::setprecision(16);
                _c.write(std::cout);
                std::cout << std::endl;
            }
        }

        /// The simplex's starting point.
        virtual std::vector<T> init_parameters() = 0;

        /// What the diagnostics report of n parameters, by name; each mode
        /// names its own.
        virtual std::vector<reported_parameter> report_parameters(std::size_t n) const
        {
            std::vector<reported_parameter> out;
            for (std::size_t i = 0; i < n; ++i)
                out.push_back({"parameter " + std::to_string(i), {i}, std::string()});
            return out;
        }

        /// The negative log-likelihood of the C that params encode, or the
        /// largest finite value when they encode no usable C: a refusal by
        /// _decode_lower, a cell on or below the diagonal that is not positive
        /// (a NaN cell passes this test and is caught by the factorisation),
        /// or C not positive definite.
        T compute_objfunc(const std::vector<T>& params)
        {
            if (!_decode_lower(_c, params))
                return refused;

            T log_det = T(0);
            if (!invert_usable(_c, log_det))
                return refused;
            const std::size_t rk = _rk;
            T* c = _c.get_data();
            if (rk > 1)
                basic_symmetric<T>::mirror_lower(_c);

            if (_team.size() > 1)
                return _finish_objfunc_threaded(c, log_det);

            const std::size_t j_size = _rf.get_width();
            const T* rf = _rf.get_data();
            T* work = _work.get_data();
            if (rk > 0 && j_size > 0)
                cblas_dgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, static_cast<int>(rk),
                            static_cast<int>(j_size), static_cast<int>(rk), 1.0, c, static_cast<int>(rk), rf,
                            static_cast<int>(j_size), 0.0, work, static_cast<int>(j_size));

            T total = T(0);
            for (std::size_t j = 0; j < j_size; ++j)
            {
                T quad = T(0);
                for (std::size_t k = 0; k < rk; ++k)
                    quad += rf[k * j_size + j] * work[k * j_size + j];
                total += quad / _scale[j] + _log_term[j];
            }
            return -((static_cast<T>(j_size) * log_det + total) * T(-0.5));
        }

        /// Prints one table line: iteration, seconds since the previous line
        /// (or since construction), change of the log-likelihood (0 on the first
        /// iteration) and the log-likelihood of the best vertex.
        void log_iteration(const typename simplex_type::log_args& args)
        {
            const T lle = -args.simplex->get_vertices().front()->value;
            const T delta = args.iteration == 1 ? T(0) : lle - _prev_lle;
            const auto now = std::chrono::steady_clock::now();
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - _time);

            std::ostringstream line;
            line << args.iteration << '\t' << std::fixed << std::setprecision(6)
                 << static_cast<double>(ns.count()) / 1e9 << '\t' << std::scientific << std::setprecision(16)
                 << delta << '\t' << lle << '\n';
            std::cout << line.str() << std::flush;

            _prev_lle = lle;
            _time = std::chrono::steady_clock::now();
        }

        std::size_t get_rk() const { return _rk; }

        /// The working C: after compute_objfunc it holds C^-1 or a partial
        /// factor, after emit_results the full C of the best vertex.
        const basic_matrix<T>& get_c() const { return _c; }

        /// The step that every evaluation of the objective, in the fit and
        /// in each jackknife refit, takes on a candidate C: both must refuse
        /// the same candidates and reach the same digits. Replaces the lower
        /// triangle of c by that of its inverse and sets log_det to log det c;
        /// false, with c spoilt, when c is not usable: a cell on or below the
        /// diagonal that is not positive (a NaN cell passes this test and is
        /// caught by the factorisation), or c not positive definite.
        static bool invert_usable(basic_matrix<T>& c, T& log_det)
        {
            const std::size_t order = c.get_width();
            const T* data = c.get_data();
            for (std::size_t i = 0; i < order; ++i)
                for (std::size_t k = 0; k <= i; ++k)
                    if (data[i * order + k] <= 0)
                        return false;
            return basic_symmetric<T>::invert_lower(c, log_det);
        }

        /// Writes the C of params into the lower triangle of c (the upper one
        /// is not read) and returns false when params give no valid C. Called
        /// only by this class; public so that tests can check a decoding.
        virtual bool _decode_lower(basic_matrix<T>& c, const std::vector<T>& params) = 0;

    protected:
        /// The rest of compute_objfunc on the threads, a run of markers each:
        /// the product's columns of the run (a run starts at a multiple of
        /// the BLAS kernel's column unroll, so its cells are those of the
        /// whole product) and the run's per-marker terms; the terms are then
        /// added in marker order here, exactly as the one-thread loop adds
        /// them.
        T _finish_objfunc_threaded(const T* c, T log_det)
        {
            const std::size_t rk = _rk;
            const std::size_t j_size = _rf.get_width();
            const T* rf = _rf.get_data();
            T* work = _work.get_data();
            T* terms = _terms.get_data();
            _team.for_ranges(j_size, _marker_run, [&](std::size_t begin, std::size_t end, std::size_t) {
                if (rk > 0)
                    cblas_dgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, static_cast<int>(rk),
                                static_cast<int>(end - begin), static_cast<int>(rk), 1.0, c, static_cast<int>(rk),
                                rf + begin, static_cast<int>(j_size), 0.0, work + begin, static_cast<int>(j_size));
                for (std::size_t j = begin; j < end; ++j)
                {
                    T quad = T(0);
                    for (std::size_t k = 0; k < rk; ++k)
                        quad += rf[k * j_size + j] * work[k * j_size + j];
                    terms[j] = quad / _scale[j] + _log_term[j];
                }
            });
            T total = T(0);
            for (std::size_t j = 0; j < j_size; ++j)
                total += terms[j];
            return -((static_cast<T>(j_size) * log_det + total) * T(-0.5));
        }

        /// Markers per item of work on the threads.
        static constexpr std::size_t _marker_run = 4096;

        std::size_t _rk;
        basic_matrix<T> _c;
        T _prev_lle;
        const basic_matrix<T>& _rf;
        basic_matrix<T> _scale;
        basic_matrix<T> _log_term;
        basic_matrix<T> _work;
        thread_team _team;
        basic_matrix<T> _terms;
        std::chrono::steady_clock::time_point _time;
    };
}

#endif
