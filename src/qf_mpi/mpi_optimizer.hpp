#ifndef QF_MPI_MPI_OPTIMIZER_HPP
#define QF_MPI_MPI_OPTIMIZER_HPP

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "qf/iteration_loop.hpp"
#include "qf/optimizer.hpp"
#include "qf/workspace.hpp"
#include "qf_mpi/agreement.hpp"
#include "qf_mpi/communicator.hpp"
#include "qf_mpi/mpi_settings.hpp"
#include "qf_mpi/row_pipeline.hpp"
#include "tarn/matrix.hpp"
#include "tarn/model_kernels.hpp"

namespace tarn
{
    /// The iteration driver of lemfit-mpi and actfit-mpi: basic_optimizer's
    /// plain iterations with the markers split across processes, printing
    /// and writing, on the first process, the same bytes. TImprover gives
    /// the program's steps: step_q for one row of Q from its sums over all
    /// markers, improve_f for F columns, which each process makes for its
    /// own from all of Q.
    ///
    /// Per iteration: Q's row sums go down the processes in a pipeline
    /// (K + K(K+1)/2 values a row), the last process makes the rows' steps
    /// and broadcasts the new Q; every process steps its F columns; the
    /// rows' log-likelihood sums go down the pipeline (one value a row) and
    /// the last process adds them in row order and broadcasts the total.
    template <typename T, typename TImprover>
    class basic_mpi_optimizer
    {
    public:
        static void execute(basic_mpi_settings<T>& settings, communicator& processes, agreement& agree)
        {
            const basic_options<T>& options = *settings.options;
            const basic_discrete_genotype_matrix<T>& g = *settings.g;
            const T e = options.f_epsilon;
            agree.together([&]() {
                // Only the first process writes.
                if (processes.is_first())
                    basic_optimizer<T>::check_output_paths(options);
            });
            int traffic = processes.is_first() && std::getenv("TARN_MPI_TRAFFIC") != nullptr;
            processes.broadcast(&traffic, 1, 0);

            basic_matrix<T>& q = settings.q;
            basic_matrix<T>& f = settings.f;
            basic_workspace<T> work(options.threads, q.get_width());
            row_pipeline pipeline(processes, g.get_height());
            basic_matrix<T> q_next(q.get_height(), q.get_width());

            const auto start = basic_iteration_loop<T>::clock_type::now();
            basic_matrix<T> fb;
            work.clamp_and_complement(f, e, T(1) - e, fb);
            const T lle = _compute_lle(g, q, f, fb, processes, work, pipeline);

            const std::uint64_t bytes_at_start = processes.bytes_sent();
            std::size_t iterations = 0;
            basic_iteration_loop<T>::run(
                options, processes.is_first() && !options.quiet, start, lle,
                [&]() {
                    ++iterations;
                    if (!options.fixed_q)
                    {
                        _improve_q(settings, processes, work, pipeline, fb, q_next);
                        q.swap(q_next);
                    }
                    if (!options.fixed_f)
                    {
                        basic_matrix<T> next = TImprover::improve_f(g, q, f, fb, settings.fin_force_matrix.get(),
                                                                    options.frequency_bounds, &work);
                        f.swap(next);
                        work.clamp_and_complement(f, e, T(1) - e, fb);
                    }
                    return _compute_lle(g, q, f, fb, processes, work, pipeline);
                },
                [&](T value, std::size_t iteration) {
                    agree.together([&]() { basic_optimizer<T>::_check_lle(value, iteration, g, q, f, fb); });
                },
                [&](bool passed) {
                    // The first process's clock decides for all.
                    int stop = passed;
                    processes.broadcast(&stop, 1, 0);
                    return stop != 0;
                });
            const std::uint64_t bytes_in_loop = processes.bytes_sent() - bytes_at_start;

            basic_matrix<T> f_all;
            if (!options.fixed_f)
                _gather_f(f, settings.slice, processes, f_all);
            if (traffic)
                _report_traffic(processes, iterations, bytes_in_loop, q.get_height(), q.get_width());
            agree.together([&]() {
                if (processes.is_first())
                    basic_optimizer<T>::_emit_results(options, q, f_all);
            });
        }

    private:
        static constexpr int _q_tag = 11;
        static constexpr int _lle_tag = 12;

        /// Row sums of the Q step: the gradient, then the Hessian's lower
        /// triangle row by row.
        static std::size_t _q_sums(std::size_t k_size) { return k_size + k_size * (k_size + 1) / 2; }

        static void _improve_q(const basic_mpi_settings<T>& settings, communicator& processes,
                               basic_workspace<T>& work, row_pipeline& pipeline, const basic_matrix<T>& fb,
                               basic_matrix<T>& q_next)
        {
            const basic_matrix<T>& q = settings.q;
            const basic_matrix<T>& f = settings.f;
            const basic_discrete_genotype_matrix<T>& g = *settings.g;
            const basic_forced_grouping<T>* grouping = settings.forced_grouping.get();
            const std::size_t k_size = q.get_width();
            const bool last = processes.is_last();
            pipeline.pass(_q_tag, _q_sums(k_size), work.team(), [&](std::size_t i, double* sums, std::size_t thread) {
                typename basic_workspace<T>::slot& s = work.get_slot(thread);
                T* gradient = s.gradient.get_data();
                T* hessian = s.hessian.get_data();
                const T* lower = sums + k_size;
                for (std::size_t k = 0; k < k_size; ++k)
                {
                    gradient[k] = sums[k];
                    for (std::size_t l = 0; l <= k; ++l)
                        hessian[k * k_size + l] = *lower++;
                }
                g.add_derivatives_q(q, f, fb, i, s.gradient, s.hessian);
                if (!last)
                {
                    T* out = sums + k_size;
                    for (std::size_t k = 0; k < k_size; ++k)
                    {
                        sums[k] = gradient[k];
                        for (std::size_t l = 0; l <= k; ++l)
                            *out++ = hessian[k * k_size + l];
                    }
                    return;
                }
                basic_model_kernels<T>::mirror_lower(hessian, k_size);
                for (std::size_t k = 0; k < k_size; ++k)
                    s.v[k] = q(i, k);
                const basic_matrix<T>* bounds =
                    grouping == nullptr ? nullptr : &grouping->b_vectors[grouping->assignments[i]];
                const basic_matrix<T> next = TImprover::step_q(s.v, s.gradient, s.hessian, bounds);
                for (std::size_t k = 0; k < k_size; ++k)
                    q_next(i, k) = next[k];
            });
            processes.broadcast(q_next.get_data(), q_next.get_length(), processes.size() - 1);
        }

        /// The log-likelihood: every row's sum over all markers, added in
        /// row order from zero as basic_discrete_genotype_matrix::compute_lle
        /// adds them.
        static T _compute_lle(const basic_discrete_genotype_matrix<T>& g, const basic_matrix<T>& q,
                              const basic_matrix<T>& f, const basic_matrix<T>& fb, communicator& processes,
                              basic_workspace<T>& work, row_pipeline& pipeline)
        {
            const std::vector<double>& sums =
                pipeline.pass(_lle_tag, 1, work.team(), [&](std::size_t i, double* sum, std::size_t) {
                    *sum = g.row_lle(q, f, fb, i, *sum);
                });
            T total = 0;
            if (processes.is_last())
                for (const double sum : sums)
                    total += sum;
            processes.broadcast(&total, 1, processes.size() - 1);
            return total;
        }

        /// F's columns of every process into f_all on the first, in column order.
        static void _gather_f(const basic_matrix<T>& f, const marker_slice& slice, communicator& processes,
                              basic_matrix<T>& f_all)
        {
            const std::size_t k_size = f.get_height();
            if (processes.is_first())
                f_all.resize(k_size, slice.total);
            std::vector<double> row(processes.is_first() ? slice.total : 0);
            for (std::size_t k = 0; k < k_size; ++k)
            {
                processes.gather_to_first(f.get_data() + k * slice.count, slice.count, row.data());
                if (processes.is_first())
                    for (std::size_t j = 0; j < slice.total; ++j)
                        f_all(k, j) = row[j];
            }
        }

        /// With TARN_MPI_TRAFFIC set, the bytes the processes sent during
        /// the iterations against the pipeline's model, on standard error.
        static void _report_traffic(communicator& processes, std::size_t iterations, std::uint64_t bytes,
                                    std::size_t height, std::size_t k_size)
        {
            const std::uint64_t all = processes.all_sum(bytes);
            if (!processes.is_first())
                return;
            const std::uint64_t boundaries = std::uint64_t(processes.size() - 1);
            const std::uint64_t model =
                boundaries * height * (_q_sums(k_size) + 1 + k_size) * sizeof(double);
            std::cerr << "traffic: " << processes.size() << " processes, " << iterations << " iterations, "
                      << all << " bytes sent in the iterations, "
                      << (iterations == 0 ? 0 : all / iterations) << " per iteration; model "
                      << model << " per iteration" << std::endl;
        }
    };
}

#endif
