#ifndef QF_MPI_MPI_PLAN_HPP
#define QF_MPI_MPI_PLAN_HPP

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "qf/forced_grouping.hpp"
#include "qf/workspace.hpp"
#include "qf_mpi/agreement.hpp"
#include "qf_mpi/communicator.hpp"
#include "qf_mpi/marker_slice.hpp"
#include "qf_mpi/row_pipeline.hpp"
#include "qf_mpi/slice_reader.hpp"
#include "tarn/bed_reader.hpp"
#include "tarn/discrete_genotype_matrix.hpp"
#include "tarn/genotype_matrix.hpp"
#include "tarn/genotype_matrix_factory.hpp"
#include "tarn/matrix.hpp"
#include "tarn/matrix_file.hpp"
#include "tarn/model_kernels.hpp"
#include "tarn/verification.hpp"

namespace tarn
{
    /// The plan of a Q/F run (see basic_local_plan) for lemfit-mpi and
    /// actfit-mpi: every process holds every individual, all of Q and a
    /// contiguous slice of the markers (G's and F's columns); each step that
    /// can fail is agreed on by all processes before the next; the first
    /// process prints and writes.
    ///
    /// Every sum over markers is continued from process to process in marker
    /// order, so it has the bits of the one-process sum:
    /// - a Q row's gradient and Hessian (K + K(K+1)/2 values) go down the
    ///   processes in a pipeline, and the last makes the rows' steps and
    ///   broadcasts the new Q;
    /// - the log-likelihood of hard calls is a sum per row, down the same
    ///   pipeline, added in row order by the last process; that of genotype
    ///   likelihoods is one running sum over all cells in row-major order,
    ///   handed round the processes row by row (a chain);
    /// - the accelerator's step length runs over F's rows through the chain;
    /// - the SVD start's products X a are rows' sums down the same pipeline,
    ///   and the markers' rows of its products X' a are gathered by all.
    template <typename T>
    class basic_mpi_plan
    {
    public:
        basic_mpi_plan(communicator& processes, agreement& agree)
            : _processes(&processes)
            , _agree(&agree)
        {
        }

        template <typename TStep>
        void together(TStep&& step)
        {
            _agree->together(step);
        }

        /// The first process's seed is the run's.
        std::uint32_t agree_seed(std::uint32_t seed)
        {
            _processes->broadcast(&seed, 1, 0);
            return seed;
        }

        /// This process's markers of G; the steps that follow, outside the
        /// step that read it, place them among all and check the whole.
        std::unique_ptr<basic_genotype_matrix<T>> read_g(const std::string& path)
        {
            _g_path = path;
            return basic_slice_reader<T>::read(path, _processes->size(), _processes->rank());
        }

        void place(const basic_genotype_matrix<T>& g)
        {
            _slice = marker_slice::place(*_processes, g.get_width());
        }

        void check_g(const basic_genotype_matrix<T>&)
        {
            if (basic_genotype_matrix_factory<T>::extension_of(_g_path) == ".bed")
                basic_bed_reader<char>::check_kept(_g_path, _slice.total);
        }

        /// The columns of an F file that this process checks, checked as
        /// basic_verification::validate_f checks the whole: of the bad cells
        /// of all processes, the first in row-major order is named.
        void read_f(const std::string& path, basic_matrix<T>& out, std::size_t& height, std::size_t& width)
        {
            std::size_t begin = 0;
            const auto choose = [&](std::size_t, std::size_t w) {
                const auto range = _slice.checked_columns(w, _processes->is_last());
                begin = range.first;
                return range;
            };
            // A layout file is read whole and sliced here: F holds K values
            // per marker, small beside the I of G's slice.
            basic_matrix<T> whole;
            if (basic_matrix_file<T>::read_layout(path, whole))
            {
                height = whole.get_height();
                width = whole.get_width();
                const auto range = choose(height, width);
                out.resize(height, range.second - range.first);
                for (std::size_t r = 0; r < height; ++r)
                    for (std::size_t c = range.first; c < range.second; ++c)
                        out(r, c - range.first) = whole(r, c);
            }
            else
                out.read_columns(path.c_str(), choose, height, width);
            typedef basic_verification<T> verification;
            verification::validate_f_size(height, width);
            const std::size_t cell = verification::find_invalid_f_cell(out);
            if (cell < out.get_length())
            {
                const std::size_t row = cell / out.get_width();
                const std::size_t column = begin + cell % out.get_width();
                throw ordered_error(verification::invalid_f_cell(row, column, out[cell]),
                                    std::uint64_t(row) * width + column);
            }
        }

        basic_matrix<T> all_mu(const basic_matrix<T>& own)
        {
            std::vector<double> all;
            _processes->all_gather(own.get_data(), own.get_length(), all);
            basic_matrix<T> mu(all.size(), 1);
            for (std::size_t j = 0; j < all.size(); ++j)
                mu[j] = all[j];
            return mu;
        }

        std::size_t first_column() const { return _slice.first; }
        std::size_t column_count() const { return _slice.count; }
        std::size_t total_columns() const { return _slice.total; }

        /// Whether this process holds every marker (a start from all of G needs it).

        bool writes() const { return _processes->is_first(); }

        template <typename TImprover>
        void improve_q(const basic_genotype_matrix<T>& g, const basic_matrix<T>& q, const basic_matrix<T>& f,
                       const basic_matrix<T>& fb, const basic_forced_grouping<T>* grouping, basic_workspace<T>& work,
                       basic_matrix<T>& next)
        {
            communicator& processes = *_processes;
            const std::size_t k_size = q.get_width();
            const bool last = processes.is_last();
            next.resize(q.get_height(), k_size);
            const std::size_t width = _q_sums(k_size);
            const auto row_step = [&](std::size_t i, typename basic_workspace<T>::slot& s) {
                for (std::size_t k = 0; k < k_size; ++k)
                    s.v[k] = q(i, k);
                const basic_matrix<T>* bounds =
                    grouping == nullptr ? nullptr : &grouping->b_vectors[grouping->assignments[i]];
                const basic_matrix<T> step = TImprover::step_q(s.v, s.gradient, s.hessian, bounds);
                for (std::size_t k = 0; k < k_size; ++k)
                    next(i, k) = step[k];
            };
            // Hard calls continue the sums of the rows that share a byte
            // together, bitwise as one row at a time; likelihoods a row at a
            // time, whose gradient and row-major Hessian are then the group's
            // one column.
            const basic_discrete_genotype_matrix<T>* calls = g.as_dgm();
            const std::size_t group = calls != nullptr ? basic_discrete_genotype_matrix<T>::row_group : 1;
            _pipeline_for(q.get_height())
                .pass(_q_tag, width, work.team(), group,
                      [&](std::size_t i0, std::size_t n, double* sums, std::size_t thread) {
                          typename basic_workspace<T>::slot& s = work.get_slot(thread);
                          s.gradients.resize(k_size, group);
                          s.hessians.resize(k_size * k_size, group);
                          s.gradients.fill(T(0));
                          s.hessians.fill(T(0));
                          for (std::size_t r = 0; r < n; ++r)
                              _unpack(sums + r * width, k_size, group, r, s.gradients.get_data(),
                                      s.hessians.get_data());
                          if (calls != nullptr)
                              calls->add_derivatives_q_rows(q, f, fb, i0, n, s.gradients, s.hessians);
                          else
                              g.add_derivatives_q(q, f, fb, i0, s.gradients, s.hessians);
                          for (std::size_t r = 0; r < n; ++r)
                          {
                              if (!last)
                              {
                                  _pack(s.gradients.get_data(), s.hessians.get_data(), k_size, group, r,
                                        sums + r * width);
                                  continue;
                              }
                              basic_model_kernels<T>::extract_column(s.gradients.get_data(), s.hessians.get_data(),
                                                                     k_size, group, r, s.gradient.get_data(),
                                                                     s.hessian.get_data());
                              row_step(i0 + r, s);
                          }
                      });
            processes.broadcast(next.get_data(), next.get_length(), processes.size() - 1);
        }

        T compute_lle(const basic_genotype_matrix<T>& g, const basic_matrix<T>& q, const basic_matrix<T>& f,
                      const basic_matrix<T>& fb, basic_workspace<T>& work)
        {
            const basic_discrete_genotype_matrix<T>* calls = g.as_dgm();
            return calls != nullptr ? _row_sums_lle(*calls, q, f, fb, work) : _cell_chain_lle(g, q, f, fb, work);
        }

        /// Runs row(r, running) for r = 0 .. rows - 1 over every process's
        /// columns of row r in process order, the width running sums handed
        /// from one process to the next and from the last back to the first
        /// for the next row; every process ends with the final sums.
        template <typename TRow>
        void chain(std::size_t rows, std::size_t width, T* running, TRow&& row)
        {
            communicator& processes = *_processes;
            const int count = processes.size();
            if (count == 1)
            {
                for (std::size_t r = 0; r < rows; ++r)
                    row(r, running);
                return;
            }
            const int previous = processes.is_first() ? count - 1 : processes.rank() - 1;
            const int following = processes.is_last() ? 0 : processes.rank() + 1;
            _chain_out.resize(rows * width);
            for (std::size_t r = 0; r < rows; ++r)
            {
                if (!(processes.is_first() && r == 0))
                    processes.wait(processes.start_receive(running, width, previous, _chain_tag));
                row(r, running);
                if (processes.is_last() && r + 1 == rows)
                    continue;
                T* out = _chain_out.data() + r * width;
                for (std::size_t c = 0; c < width; ++c)
                    out[c] = running[c];
                processes.start_send(out, width, following, _chain_tag);
            }
            processes.wait_all();
            processes.broadcast(running, width, count - 1);
        }

        /// See basic_local_plan::row_sums: the rows go down the pipeline.
        template <typename TRows>
        void row_sums(std::size_t height, std::size_t width, std::size_t group, const thread_team& team,
                      TRows&& rows, basic_matrix<T>& out)
        {
            communicator& processes = *_processes;
            const std::vector<double>& sums = _pipeline_for(height).pass(_row_sums_tag, width, team, group, rows);
            out.resize(height, width);
            if (processes.is_last())
                for (std::size_t c = 0; c < out.get_length(); ++c)
                    out[c] = sums[c];
            processes.broadcast(out.get_data(), out.get_length(), processes.size() - 1);
        }

        /// See basic_local_plan::gather_columns.
        void gather_columns(const T* mine, std::size_t count, std::vector<T>& all)
        {
            _processes->all_gather(mine, count, all);
        }

        /// The first process's clock decides for all.
        bool out_of_time(bool passed)
        {
            int stop = passed;
            _processes->broadcast(&stop, 1, 0);
            return stop != 0;
        }

        std::size_t lowest(std::size_t value)
        {
            return static_cast<std::size_t>(_processes->all_min(value));
        }

        /// F's columns of every process into gathered on the first, in column
        /// order.
        const basic_matrix<T>& gather_f(const basic_matrix<T>& f, basic_matrix<T>& gathered)
        {
            communicator& processes = *_processes;
            const std::size_t k_size = f.get_height();
            if (processes.is_first())
                gathered.resize(k_size, _slice.total);
            std::vector<double> row(processes.is_first() ? _slice.total : 0);
            for (std::size_t k = 0; k < k_size; ++k)
            {
                processes.gather_to_first(f.get_data() + k * _slice.count, _slice.count, row.data());
                if (processes.is_first())
                    for (std::size_t j = 0; j < _slice.total; ++j)
                        gathered(k, j) = row[j];
            }
            return gathered;
        }

        void loop_started()
        {
            int traffic = _processes->is_first() && std::getenv("TARN_MPI_TRAFFIC") != nullptr;
            _processes->broadcast(&traffic, 1, 0);
            _traffic = traffic != 0;
            _bytes_at_start = _processes->bytes_sent();
        }

        /// With TARN_MPI_TRAFFIC set, the bytes the processes sent during
        /// the iterations against the pipeline's model of a plain run, on
        /// standard error.
        void loop_ended(std::size_t iterations, std::size_t height, std::size_t k_size)
        {
            if (!_traffic)
                return;
            communicator& processes = *_processes;
            const std::uint64_t all = processes.all_sum(processes.bytes_sent() - _bytes_at_start);
            if (!processes.is_first())
                return;
            const std::uint64_t boundaries = std::uint64_t(processes.size() - 1);
            const std::uint64_t model = boundaries * height * (_q_sums(k_size) + 1 + k_size) * sizeof(double);
            std::cerr << "traffic: " << processes.size() << " processes, " << iterations << " iterations, " << all
                      << " bytes sent in the iterations, " << (iterations == 0 ? 0 : all / iterations)
                      << " per iteration; model " << model << " per iteration" << std::endl;
        }

    private:
        static constexpr int _q_tag = 11;
        static constexpr int _lle_tag = 12;
        static constexpr int _chain_tag = 13;
        static constexpr int _row_sums_tag = 14;

        /// Row sums of the Q step: the gradient, then the Hessian's lower
        /// triangle row by row.
        static std::size_t _q_sums(std::size_t k_size) { return k_size + k_size * (k_size + 1) / 2; }

        /// A row's sums (the gradient, then the Hessian's lower triangle row
        /// by row) into column r of gradients [K x columns] and hessians
        /// [K*K x columns].
        static void _unpack(const double* sums, std::size_t k_size, std::size_t columns, std::size_t r,
                            T* gradients, T* hessians)
        {
            const double* lower = sums + k_size;
            for (std::size_t k = 0; k < k_size; ++k)
            {
                gradients[k * columns + r] = sums[k];
                for (std::size_t l = 0; l <= k; ++l)
                    hessians[(k * k_size + l) * columns + r] = *lower++;
            }
        }

        /// The inverse of _unpack.
        static void _pack(const T* gradients, const T* hessians, std::size_t k_size, std::size_t columns,
                          std::size_t r, double* sums)
        {
            double* lower = sums + k_size;
            for (std::size_t k = 0; k < k_size; ++k)
            {
                sums[k] = gradients[k * columns + r];
                for (std::size_t l = 0; l <= k; ++l)
                    *lower++ = hessians[(k * k_size + l) * columns + r];
            }
        }

        row_pipeline& _pipeline_for(std::size_t height)
        {
            if (!_pipeline)
                _pipeline.reset(new row_pipeline(*_processes, height));
            return *_pipeline;
        }

        /// Every row's sum over all markers, added in row order from zero
        /// as basic_discrete_genotype_matrix::compute_lle adds them.
        T _row_sums_lle(const basic_discrete_genotype_matrix<T>& g, const basic_matrix<T>& q,
                        const basic_matrix<T>& f, const basic_matrix<T>& fb, basic_workspace<T>& work)
        {
            communicator& processes = *_processes;
            const std::vector<double>& sums =
                _pipeline_for(g.get_height())
                    .pass(_lle_tag, 1, work.team(), basic_discrete_genotype_matrix<T>::row_group,
                          [&](std::size_t i0, std::size_t n, double* row_sums, std::size_t) {
                              g.add_lle_rows(q, f, fb, i0, n, row_sums);
                          });
            T total = 0;
            if (processes.is_last())
                for (const double sum : sums)
                    total += sum;
            processes.broadcast(&total, 1, processes.size() - 1);
            return total;
        }

        /// One running sum over all cells in row-major order, as
        /// basic_likelihood_genotype_matrix::compute_lle takes it; the terms
        /// of a batch of rows are formed on the threads first.
        T _cell_chain_lle(const basic_genotype_matrix<T>& g, const basic_matrix<T>& q, const basic_matrix<T>& f,
                          const basic_matrix<T>& fb, basic_workspace<T>& work)
        {
            const std::size_t height = g.get_height();
            const std::size_t per_row = g.get_lle_terms_per_row();
            // The same batches on every process: they are cut by all markers.
            std::size_t batch = basic_workspace<T>::lle_batch_terms / (_slice.total == 0 ? 1 : _slice.total);
            batch = batch < 1 ? 1 : (batch > height ? height : batch);
            _terms.resize(batch * per_row);
            T total = 0;
            for (std::size_t i0 = 0; i0 < height; i0 += batch)
            {
                const std::size_t rows = height - i0 < batch ? height - i0 : batch;
                work.team().for_each(rows, [&](std::size_t r, std::size_t) {
                    g.compute_lle_terms(q, f, fb, i0 + r, _terms.data() + r * per_row);
                });
                chain(rows, 1, &total, [&](std::size_t r, T* running) {
                    const T* terms = _terms.data() + r * per_row;
                    for (std::size_t t = 0; t < per_row; ++t)
                        running[0] += terms[t];
                });
            }
            return total;
        }

        communicator* _processes;
        agreement* _agree;
        std::string _g_path;
        marker_slice _slice;
        std::unique_ptr<row_pipeline> _pipeline;
        std::vector<T> _chain_out;
        std::vector<T> _terms;
        bool _traffic = false;
        std::uint64_t _bytes_at_start = 0;
    };
}

#endif
