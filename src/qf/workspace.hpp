#ifndef QF_WORKSPACE_HPP
#define QF_WORKSPACE_HPP

#include <cstddef>
#include <functional>
#include <vector>

#include "qf/stopping_rule.hpp"
#include "tarn/discrete_genotype_matrix.hpp"
#include "tarn/genotype_matrix.hpp"
#include "tarn/matrix.hpp"
#include "tarn/thread_team.hpp"
#include "tarn/tuning.hpp"

namespace tarn
{
    /// The threads of a Q/F run and what each of them works in, allocated
    /// once per run, and the model operations of an iteration spread over
    /// them. Every operation gives the bits of its one-thread form: cells are
    /// independent, a Q row's and an F column's sums are each taken wholly on
    /// one thread, and the log-likelihood's terms are added in their designed
    /// order on the calling thread.
    template <typename T>
    class basic_workspace
    {
    public:
        /// What one thread needs for one Q row or one run of F columns.
        struct slot
        {
            basic_matrix<T> v;
            basic_matrix<T> gradient;
            basic_matrix<T> hessian;
            basic_matrix<T> gradients;
            basic_matrix<T> hessians;
        };

        /// Runs of this many F columns are the unit of work of the F sweep.
        static constexpr std::size_t column_run = tuning::model_block;

        basic_workspace(std::size_t threads, std::size_t k_size)
            : _team(threads)
            , _slots(_team.size())
        {
            for (slot& s : _slots)
            {
                s.v.resize(k_size, 1);
                s.gradient.resize(k_size, 1);
                s.hessian.resize(k_size, k_size);
                s.gradients.resize(k_size, column_run);
                s.hessians.resize(k_size * k_size, column_run);
            }
        }

        const thread_team& team() const { return _team; }

        /// The check a sweep makes between its items (null for none): a
        /// run that is asked to stop then drops the rest of the sweep.
        void watch(const std::function<bool()>* cancelled) { _check.watch(cancelled); }

        bool is_cancelled() const { return _check.is_cancelled(); }

        void throw_if_cancelled() const { _check.throw_if_cancelled(); }
        slot& get_slot(std::size_t thread) { return _slots[thread]; }

        /// Clamps f into [lo, hi] and sets fb = 1 - f.
        void clamp_and_complement(basic_matrix<T>& f, T lo, T hi, basic_matrix<T>& fb)
        {
            fb.resize(f.get_height(), f.get_width());
            T* fd = f.get_data();
            T* fbd = fb.get_data();
            _team.for_ranges(f.get_length(), _cell_run, [&](std::size_t begin, std::size_t end, std::size_t) {
                for (std::size_t c = begin; c < end; ++c)
                {
                    const T x = fd[c] > lo ? fd[c] : lo;
                    fd[c] = hi < x ? hi : x;
                    fbd[c] = T(1) - fd[c];
                }
            });
        }

        /// g's log-likelihood: rows' terms formed on the threads a batch at a
        /// time, then added in order here. A watched workspace asked to stop
        /// drops the rows not yet started and throws run_cancelled, so that
        /// the pass, as long as a sweep on a large input, is left as soon.
        T compute_lle(const basic_genotype_matrix<T>& g, const basic_matrix<T>& q, const basic_matrix<T>& fa,
                      const basic_matrix<T>& fb)
        {
            if (_team.size() == 1 && !_check.is_watched())
                return g.compute_lle(q, fa, fb);
            const std::size_t height = g.get_height();
            const std::size_t per_row = g.get_lle_terms_per_row();
            std::size_t batch = per_row == 0 ? height : lle_batch_terms / per_row;
            batch = batch < _team.size() ? _team.size() : batch;
            // Whole groups of rows that share their calls' bytes.
            const std::size_t group = basic_discrete_genotype_matrix<T>::row_group;
            batch = (batch + group - 1) / group * group;
            batch = batch > height ? height : batch;
            _lle_terms.resize(batch * per_row);
            T total = 0;
            for (std::size_t i0 = 0; i0 < height; i0 += batch)
            {
                const std::size_t rows = height - i0 < batch ? height - i0 : batch;
                if (const basic_discrete_genotype_matrix<T>* calls = g.as_dgm())
                    _team.for_ranges(rows, calls->row_group, [&](std::size_t r0, std::size_t r1, std::size_t) {
                        if (!is_cancelled())
                            calls->compute_lle_rows(q, fa, fb, i0 + r0, r1 - r0, _lle_terms.data() + r0);
                    });
                else
                    _team.for_each(rows, [&](std::size_t r, std::size_t) {
                        if (!is_cancelled())
                            g.compute_lle_terms(q, fa, fb, i0 + r, _lle_terms.data() + r * per_row);
                    });
                throw_if_cancelled();
                const T* terms = _lle_terms.data();
                const std::size_t count = rows * per_row;
                for (std::size_t t = 0; t < count; ++t)
                    total += terms[t];
            }
            return total;
        }

        /// Bytes a run of k components on height individuals and width
        /// markers holds beside G, with copies copies of Q and F kept by its
        /// driver: Q and F, F's complement, each step's result, the
        /// accelerator's three points, the start's means, and every thread's
        /// derivatives of a run of F columns.
        static double memory_needed(std::size_t height, std::size_t width, std::size_t k, std::size_t threads,
                                    bool accelerate, std::size_t copies)
        {
            const double kk = double(k);
            const double points = double(2 + (accelerate ? 3 : 0) + copies);
            const double q = double(height) * kk;
            const double f = double(width) * kk;
            const double per_thread =
                (kk * kk + kk) * double(column_run) + kk * kk + 3 * kk;
            return double(sizeof(T)) * (points * q + (points + 1) * f + double(width) + double(threads) * per_thread);
        }

        /// The log-likelihood's terms held at once (4 MB), bounding the buffer
        /// for likelihood genotypes, which have a term per cell.
        static constexpr std::size_t lle_batch_terms = std::size_t(1) << 19;

    private:
        /// Elementwise work goes out in runs of this many cells.
        static constexpr std::size_t _cell_run = 16384;

        thread_team _team;
        std::vector<slot> _slots;
        std::vector<T> _lle_terms;
        cancellation_check _check;
    };

    using workspace = basic_workspace<double>;
}

#endif
