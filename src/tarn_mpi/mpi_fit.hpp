#ifndef TARN_MPI_MPI_FIT_HPP
#define TARN_MPI_MPI_FIT_HPP

#include <cstddef>
#include <cstdint>
#include <memory>

#include "actfit/improver.hpp"
#include "lemfit/improver.hpp"
#include "qf/accelerator.hpp"
#include "qf/randomizer.hpp"
#include "qf/workspace.hpp"
#include "qf_mpi/mpi_plan.hpp"
#include "tarn/genotype_matrix.hpp"
#include "tarn/matrix.hpp"
#include "tarn/qf_adapter.hpp"

namespace tarn
{
    /// One fit of the front command with the markers split across processes:
    /// the start, one iteration (or one extrapolated cycle) and the
    /// log-likelihood of basic_qf_adapter, every sum over markers taken
    /// through the MPI plan, so that each has the bits of the one-process
    /// sum. Every process holds all of Q and its columns of F; a call is made
    /// by all processes at once.
    template <typename T>
    class basic_mpi_fit
    {
    public:
        typedef basic_qf_adapter<T> adapter_type;

        basic_mpi_fit(const basic_genotype_matrix<T>& g, basic_mpi_plan<T>& plan, std::size_t k_size,
                      fit_method method, std::size_t threads, bool accelerate)
            : _g(&g)
            , _plan(&plan)
            , _method(method)
            , _work(threads, k_size)
            , _k_size(k_size)
        {
            _limits.f_lo = adapter_type::f_epsilon;
            _limits.f_hi = T(1) - adapter_type::f_epsilon;
            if (accelerate)
                _accelerator.reset(new basic_accelerator<T>(_limits));
        }

        /// The start basic_qf_adapter::draw_start draws from seed: Q, then
        /// every F column around its marker's mean, of which this process
        /// keeps its own columns.
        void draw_start(std::uint32_t seed)
        {
            basic_randomizer<T> randomizer;
            randomizer.seed(seed);
            basic_matrix<T> q = randomizer.randomize_q(_g->get_height(), _k_size);
            const basic_matrix<T> mu = _plan->all_mu(_g->create_mu(adapter_type::f_epsilon));
            const std::size_t first = _plan->first_column();
            const basic_matrix<T> f =
                randomizer.randomize_f_columns(_k_size, mu, nullptr, first, first + _plan->column_count());
            set_point(q, f);
        }

        /// Starts from q and this process's columns f; the accelerator
        /// starts afresh, as basic_qf_adapter's does.
        void set_point(const basic_matrix<T>& q, const basic_matrix<T>& f)
        {
            if (_accelerator)
                _accelerator.reset(new basic_accelerator<T>(_limits));
            _q = q;
            _f = f;
            _work.clamp_and_complement(_f, adapter_type::f_epsilon, T(1) - adapter_type::f_epsilon, _fb);
        }

        T compute_lle() { return _plan->compute_lle(*_g, _q, _f, _fb, _work); }

        /// One line of the table: a plain iteration or an extrapolated
        /// cycle, whose step length sums over F through the plan's chain.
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
                    return _plan->compute_lle(*_g, q, f, fb, _work);
                },
                [this](std::size_t rows, std::size_t width, T* running, auto&& row) {
                    _plan->chain(rows, width, running, row);
                });
        }

        const basic_matrix<T>& get_q() const { return _q; }
        /// This process's columns of F.
        const basic_matrix<T>& get_f() const { return _f; }

    private:
        template <typename TImprover>
        void _map_with(basic_matrix<T>& q, basic_matrix<T>& f, basic_matrix<T>& fb)
        {
            _plan->template improve_q<TImprover>(*_g, q, f, fb, nullptr, _work, _q_next);
            q.swap(_q_next);
            basic_matrix<T> next_f = TImprover::improve_f(*_g, q, f, fb, nullptr, false, &_work);
            f.swap(next_f);
            _work.clamp_and_complement(f, adapter_type::f_epsilon, T(1) - adapter_type::f_epsilon, fb);
        }

        void _map(basic_matrix<T>& q, basic_matrix<T>& f, basic_matrix<T>& fb)
        {
            if (_method == fit_method::actfit)
                _map_with<basic_active_set_improver<T>>(q, f, fb);
            else
                _map_with<basic_lemke_improver<T>>(q, f, fb);
        }

        const basic_genotype_matrix<T>* _g;
        basic_mpi_plan<T>* _plan;
        fit_method _method;
        basic_workspace<T> _work;
        std::size_t _k_size;
        basic_qf_limits<T> _limits;
        std::unique_ptr<basic_accelerator<T>> _accelerator;
        basic_matrix<T> _q;
        basic_matrix<T> _f;
        basic_matrix<T> _fb;
        basic_matrix<T> _q_next;
    };
}

#endif
