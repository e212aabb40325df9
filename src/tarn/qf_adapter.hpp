#ifndef TARN_FRONT_QF_ADAPTER_HPP
#define TARN_FRONT_QF_ADAPTER_HPP

#include <cstddef>
#include <cstdint>
#include <memory>

#include "actfit/improver.hpp"
#include "lemfit/improver.hpp"
#include "qf/accelerator.hpp"
#include "qf/randomizer.hpp"
#include "qf/workspace.hpp"
#include "tarn/genotype_matrix.hpp"
#include "tarn/matrix.hpp"

namespace tarn
{
    /// Which Newton steps a fit takes: actfit's active-set ones or lemfit's
    /// Lemke ones.
    enum class fit_method
    {
        actfit,
        lemfit
    };

    /// The one place where the front command touches the Q/F machinery of
    /// lemfit and actfit: the start, one iteration (or one extrapolated
    /// cycle), the log-likelihood. Everything else of the front (stopping,
    /// interrupts, files) stays on its side, so that only this file follows
    /// when that machinery is reorganised.
    ///
    /// Both programs' steps are headers, so one process can hold both; the
    /// designed programs' link-time improver seam is not used here.
    template <typename T>
    class basic_qf_adapter
    {
    public:
        /// The bounds the designed programs keep F in by default.
        static constexpr T f_epsilon = T(1.0e-6);

        basic_qf_adapter(const basic_genotype_matrix<T>& g, std::size_t k_size, fit_method method,
                         std::size_t threads, bool accelerate, bool fixed_f = false)
            : _g(&g)
            , _method(method)
            , _fixed_f(fixed_f)
            , _work(threads, k_size)
            , _k_size(k_size)
        {
            _limits.f_lo = f_epsilon;
            _limits.f_hi = T(1) - f_epsilon;
            _limits.fixed_f = fixed_f;
            if (accelerate)
                _accelerator.reset(new basic_accelerator<T>(_limits));
        }

        /// The start the designed programs draw from seed: rows of uniform
        /// draws for Q, then every F column around its marker's mean. The
        /// randomizer is this call's own, so a start never depends on the
        /// fits made before it in the same process.
        void draw_start(std::uint32_t seed)
        {
            basic_randomizer<T> randomizer;
            randomizer.seed(seed);
            basic_matrix<T> q = randomizer.randomize_q(_g->get_height(), _k_size);
            const basic_matrix<T> f = randomizer.randomize_f(_k_size, _g->create_mu(f_epsilon));
            set_point(q, f);
        }

        /// Q drawn from seed as above, F given (a projection holds it).
        void draw_q(std::uint32_t seed, const basic_matrix<T>& f)
        {
            basic_randomizer<T> randomizer;
            randomizer.seed(seed);
            set_point(randomizer.randomize_q(_g->get_height(), _k_size), f);
        }

        /// Starts from a given point (a warm start). The accelerator starts
        /// afresh too: what it learnt of the step length on an earlier fit
        /// must not change this one.
        void set_point(const basic_matrix<T>& q, const basic_matrix<T>& f)
        {
            if (_accelerator)
                _accelerator.reset(new basic_accelerator<T>(_limits));
            _q = q;
            _f = f;
            _work.clamp_and_complement(_f, f_epsilon, T(1) - f_epsilon, _fb);
        }

        T compute_lle() { return _work.compute_lle(*_g, _q, _f, _fb); }

        /// One line of the designed programs' table: a plain iteration, or a
        /// whole extrapolated cycle; returns the new log-likelihood.
        T iterate()
        {
            if (!_accelerator)
            {
                _map(_q, _f, _fb);
                return compute_lle();
            }
            return _accelerator->cycle(
                _q, _f, _fb, [this](basic_matrix<T>& q, basic_matrix<T>& f, basic_matrix<T>& fb) { _map(q, f, fb); },
                [](const basic_matrix<T>& f, basic_matrix<T>& fb) {
                    fb.resize(f.get_height(), f.get_width());
                    for (std::size_t c = 0; c < f.get_length(); ++c)
                        fb[c] = T(1) - f[c];
                },
                [this](const basic_matrix<T>& q, const basic_matrix<T>& f, const basic_matrix<T>& fb) {
                    return _work.compute_lle(*_g, q, f, fb);
                });
        }

        const basic_matrix<T>& get_q() const { return _q; }
        const basic_matrix<T>& get_f() const { return _f; }

    private:
        /// The designed iteration: the Q step, then the F step and its clamp.
        void _map(basic_matrix<T>& q, basic_matrix<T>& f, basic_matrix<T>& fb)
        {
            basic_matrix<T> next_q = _method == fit_method::actfit
                                         ? basic_active_set_improver<T>::improve_q(*_g, q, f, fb, nullptr, &_work)
                                         : basic_lemke_improver<T>::improve_q(*_g, q, f, fb, nullptr, &_work);
            q.swap(next_q);
            if (_fixed_f)
                return;
            basic_matrix<T> next_f =
                _method == fit_method::actfit
                    ? basic_active_set_improver<T>::improve_f(*_g, q, f, fb, nullptr, false, &_work)
                    : basic_lemke_improver<T>::improve_f(*_g, q, f, fb, nullptr, false, &_work);
            f.swap(next_f);
            _work.clamp_and_complement(f, f_epsilon, T(1) - f_epsilon, fb);
        }

        const basic_genotype_matrix<T>* _g;
        fit_method _method;
        bool _fixed_f;
        basic_workspace<T> _work;
        std::size_t _k_size;
        basic_qf_limits<T> _limits;
        std::unique_ptr<basic_accelerator<T>> _accelerator;
        basic_matrix<T> _q;
        basic_matrix<T> _f;
        basic_matrix<T> _fb;
    };
}

#endif
