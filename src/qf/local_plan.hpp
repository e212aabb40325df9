#ifndef QF_LOCAL_PLAN_HPP
#define QF_LOCAL_PLAN_HPP

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qf/forced_grouping.hpp"
#include "qf/workspace.hpp"
#include "tarn/genotype_matrix.hpp"
#include "tarn/genotype_matrix_factory.hpp"
#include "tarn/matrix.hpp"
#include "tarn/matrix_file.hpp"
#include "tarn/thread_team.hpp"
#include "tarn/verification.hpp"

namespace tarn
{
    /// Where a Q/F run's rows and columns live and how its sums are combined,
    /// for the run of one process: every column is here and every sum is
    /// taken in place. The MPI programs' plan (basic_mpi_plan) answers the
    /// same questions for a slice of markers per process; basic_settings and
    /// basic_qf_run ask nothing else of either.
    template <typename T>
    class basic_local_plan
    {
    public:
        /// For loading settings, or for a run on a G of width markers.
        explicit basic_local_plan(std::size_t width = 0)
            : _total(width)
        {
        }

        /// Runs a step that may fail; with one process there is no one to
        /// agree with.
        template <typename TStep>
        void together(TStep&& step)
        {
            step();
        }

        std::uint32_t agree_seed(std::uint32_t seed) { return seed; }

        /// The whole of G.
        std::unique_ptr<basic_genotype_matrix<T>> read_g(const std::string& path)
        {
            return basic_genotype_matrix_factory<T>::create(path);
        }

        /// Places this process's markers of g among all of them.
        void place(const basic_genotype_matrix<T>& g) { _total = g.get_width(); }

        /// The checks of G that need all of its markers placed.
        void check_g(const basic_genotype_matrix<T>&) {}

        /// An F file (--fin, --fin-force), whole and checked; its shape is
        /// left in height and width.
        void read_f(const std::string& path, basic_matrix<T>& out, std::size_t& height, std::size_t& width)
        {
            basic_matrix_file<T>::read(path, out);
            basic_verification<T>::validate_f(out);
            height = out.get_height();
            width = out.get_width();
        }

        /// The mean frequencies of all markers, from those of this process's.
        basic_matrix<T> all_mu(basic_matrix<T> own) { return own; }

        /// The first of this process's columns among all, their count, and
        /// the count of all.
        std::size_t first_column() const { return 0; }
        std::size_t column_count() const { return _total; }
        std::size_t total_columns() const { return _total; }

        /// Whether this process prints and writes the results.

        bool writes() const { return true; }

        /// The Q step into next.
        template <typename TImprover>
        void improve_q(const basic_genotype_matrix<T>& g, const basic_matrix<T>& q, const basic_matrix<T>& f,
                       const basic_matrix<T>& fb, const basic_forced_grouping<T>* grouping, basic_workspace<T>& work,
                       basic_matrix<T>& next)
        {
            basic_matrix<T> result = TImprover::improve_q(g, q, f, fb, grouping, &work);
            next.swap(result);
        }

        T compute_lle(const basic_genotype_matrix<T>& g, const basic_matrix<T>& q, const basic_matrix<T>& f,
                      const basic_matrix<T>& fb, basic_workspace<T>& work)
        {
            return work.compute_lle(g, q, f, fb);
        }

        /// Calls row(r, running) for r = 0 .. rows - 1 over this process's
        /// columns of each row, in order, carrying width running sums.
        template <typename TRow>
        void chain(std::size_t rows, std::size_t, T* running, TRow&& row)
        {
            for (std::size_t r = 0; r < rows; ++r)
                row(r, running);
        }

        /// Sums over all markers of each of height rows, width a row:
        /// rows(i0, n, sums, thread) adds this process's markers' terms of
        /// rows i0 .. i0 + n - 1 to their sums (n rows of width at sums),
        /// each row's in marker order; an item is group rows (1 or a
        /// multiple of four) on team's threads. out gets every row's whole
        /// sums, on every process.
        template <typename TRows>
        void row_sums(std::size_t height, std::size_t width, std::size_t group, const thread_team& team,
                      TRows&& rows, basic_matrix<T>& out)
        {
            out.resize(height, width);
            out.fill(T(0));
            team.for_ranges(height, group, [&](std::size_t i0, std::size_t i1, std::size_t thread) {
                rows(i0, i1 - i0, out.get_data() + i0 * width, thread);
            });
        }

        /// The values every process gives (count of them here), in process
        /// order: in marker order where each gives its markers' values.
        void gather_columns(const T* mine, std::size_t count, std::vector<T>& all)
        {
            all.assign(mine, mine + count);
        }

        /// Whether --max-time stopped the run, given what this process found.
        bool out_of_time(bool passed) { return passed; }

        /// The lowest of the values all processes give.
        std::size_t lowest(std::size_t value) { return value; }

        /// All of F, on the process that writes it.
        const basic_matrix<T>& gather_f(const basic_matrix<T>& f, basic_matrix<T>&) { return f; }

        void loop_started() {}
        void loop_ended(std::size_t, std::size_t, std::size_t) {}

    private:
        std::size_t _total = 0;
    };
}

#endif
