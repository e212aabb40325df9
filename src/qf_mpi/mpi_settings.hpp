/*
 * Builds the starting state of one process of a run split by markers, entirely in the constructor:
 * options and seed, then G, Q, F, the forced rows and the grouping, then K, then random draws for
 * whatever was not given, then the size checks. Work that can throw runs inside agree.together,
 * while the broadcast, slice placement and gathering sit between those steps and must be reached
 * by every process in the same order. F is held by columns only, so the whole matrix's height and
 * width are kept beside it and used in checks and messages.
 */
#ifndef QF_MPI_MPI_SETTINGS_HPP
#define QF_MPI_MPI_SETTINGS_HPP

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "qf/forced_grouping.hpp"
#include "qf/options.hpp"
#include "qf/randomizer.hpp"
#include "qf/settings.hpp"
#include "qf_mpi/agreement.hpp"
#include "qf_mpi/communicator.hpp"
#include "qf_mpi/marker_slice.hpp"
#include "qf_mpi/slice_reader.hpp"
#include "tarn/args.hpp"
#include "tarn/bed_reader.hpp"
#include "tarn/discrete_genotype_matrix.hpp"
#include "tarn/error.hpp"
#include "tarn/genotype_matrix_factory.hpp"
#include "tarn/matrix.hpp"
#include "tarn/verification.hpp"

namespace tarn
{
    /// What one process of an MPI run holds, loaded from the command line
    /// in basic_settings' order and with its messages: the options, its
    /// slice of G (every individual, its markers), all of Q, its columns of
    /// F and of the --fin-force rows, and the forced grouping. Each step
    /// that can fail is agreed on by all processes before the next.
    template <typename T>
    class basic_mpi_settings
    {
    public:
        std::unique_ptr<basic_options<T>> options;
        std::unique_ptr<basic_discrete_genotype_matrix<T>> g;
        // Placed once G has been read; total counts the markers of all processes, while first and
        // count describe this process's own columns.
        marker_slice slice;
        basic_matrix<T> q;
        // Only this process's columns, so its width is not the marker count of the run; _f_width
        // holds that.
        basic_matrix<T> f;
        // Stays null without --fin-force, and _draw passes it on as that null pointer.
        std::unique_ptr<basic_matrix<T>> fin_force_matrix;
        std::unique_ptr<basic_forced_grouping<T>> forced_grouping;
        basic_randomizer<T> randomizer;

        basic_mpi_settings(basic_args<char>& args, const char* program, communicator& processes, agreement& agree)
        {
            agree.together([&]() {
                options.reset(new basic_options<T>(args));
                // Its step length is a sum over all of F and Q that no
                // process holds; its digits would not be lemfit's.
                if (options->accelerate)
                    throw basic_error<char>() << "--accelerate is not available in " << program;
            });
            // Each process drew a default seed of its own; the first one's is
            // the run's.
            std::uint32_t seed = options->seed;
            processes.broadcast(&seed, 1, 0);
            options->seed = seed;

            std::string g_path;
            agree.together([&]() {
                // Takes the G path off the arguments, which is why validate_empty can later reject
                // whatever is left over.
                g_path = args.pop<std::string>();
                g = basic_slice_reader<T>::read(g_path, program, processes.size(), processes.rank());
            });
            // Needs the width of G on this process, so it follows the agreed read; the checks
            // below depend on the total it yields.
            slice = marker_slice::place(processes, g->get_width());
            const std::size_t height = g->get_height();
            agree.together([&]() {
                if (basic_genotype_matrix_factory<T>::extension_of(g_path) == ".bed")
                    basic_bed_reader<char>::check_kept(g_path, slice.total);
                // Every process holds all individuals, so the local height is already the whole
                // height, whereas the marker check needs the total over the slices.
                if (height == 0)
                    throw basic_error<char>() << "invalid G matrix size " << _g_size() << " does not contain any individuals";
                if (slice.total == 0)
                    throw basic_error<char>() << "invalid G matrix size " << _g_size() << " does not contain any markers";
                args.validate_empty();
            });

            agree.together([&]() {
                if (options->has_qin())
                {
                    q.read(options->qin.c_str());
                    basic_verification<T>::validate_q(q);
                }
            });
            // Not wrapped in a step here, because _read_f_columns makes its own agreed step.
            if (options->has_fin())
                _read_f_columns(processes, agree, options->fin, f, _f_height, _f_width);
            if (options->has_fin_force())
            {
                fin_force_matrix.reset(new basic_matrix<T>());
                _read_f_columns(processes, agree, options->fin_force, *fin_force_matrix, _fin_force_height,
                                _fin_force_width);
            }
            agree.together([&]() {
                if (options->has_force())
                    forced_grouping.reset(new basic_forced_grouping<T>(options->force.c_str()));
            });

            // Q, F and the grouping must be loaded by now, since K may come from any of them.
            const std::size_t k_size = _decide_k();
            agree.together([&]() {
                if (fin_force_matrix)
                {
                    // Compares the width of the whole file, as the matrix itself has only this
                    // process's columns.
                    if (_fin_force_width != slice.total)
                        throw basic_error<char>() << "inconsistent marker count (" << slice.total
                                                  << ") and width of matrix specified for --fin-force option ("
                                                  << _fin_force_width << ")";
                    // At least one component must remain unforced: with K = 3, two forced rows
                    // pass and three are refused.
                    if (_fin_force_height >= k_size)
                        throw basic_error<char>() << "inconsistent component count (" << k_size
                                                  << ") and height of matrix specified for --fin-force option ("
                                                  << _fin_force_height << ")";
                }
            });

            // Every process draws the whole start in the single-process order
            // and keeps its columns of F, which are drawn around the means of
            // all markers.
            basic_matrix<T> mu;
            if (!options->has_fin())
            {
                // Covers this process's markers only; the gathering joins the pieces, so slices of
                // 3 and 2 markers give every process a mu of 5 rows.
                const basic_matrix<T> own = g->create_mu(options->f_epsilon);
                std::vector<double> all;
                processes.all_gather(own.get_data(), own.get_length(), all);
                mu.resize(all.size(), 1);
                for (std::size_t j = 0; j < all.size(); ++j)
                    mu[j] = all[j];
            }
            agree.together([&]() { _draw(k_size, height, mu); });
            if (!options->has_fin())
            {
                // A drawn F is also only a slice, so the whole size is recorded here for the
                // checks below, which otherwise rely on the size read from the file.
                _f_height = f.get_height();
                _f_width = slice.total;
            }

            agree.together([&]() {
                // A Q drawn from the grouping is made without reference to G's height, so a
                // grouping for another number of individuals shows up here.
                if (height != q.get_height())
                    throw basic_error<char>() << "inconsistent G matrix size " << _g_size() << " and Q matrix size "
                                              << q.get_size_str();
                if (slice.total != _f_width)
                    throw basic_error<char>() << "inconsistent G matrix size " << _g_size() << " and F matrix size "
                                              << _f_size();
                // When both Q and F were read, K was taken from Q alone, and this is where a
                // different height of F is caught.
                if (_f_height != q.get_width())
                    throw basic_error<char>() << "inconsistent Q matrix size " << q.get_size_str()
                                              << " and F matrix size " << _f_size();
                if (forced_grouping)
                    forced_grouping->validate_q(q);
            });
        }

        basic_mpi_settings(const basic_mpi_settings&) = delete;
        basic_mpi_settings& operator=(const basic_mpi_settings&) = delete;

    private:
        // Sizes of the whole matrices across all processes, not of the columns held here.
        std::size_t _f_height = 0;
        std::size_t _f_width = 0;
        std::size_t _fin_force_height = 0;
        std::size_t _fin_force_width = 0;

        // Uses the total marker count, so it is meaningful only after the slice has been placed.
        std::string _g_size() const
        {
            return "[" + std::to_string(g->get_height()) + "x" + std::to_string(slice.total) + "]";
        }

        std::string _f_size() const
        {
            return "[" + std::to_string(_f_height) + "x" + std::to_string(_f_width) + "]";
        }

        /// Reads the columns of an F file that this process checks and checks
        /// them as basic_verification::validate_f checks the whole: of the
        /// bad cells of all processes, the first in row-major order is named.
        void _read_f_columns(communicator& processes, agreement& agree, const std::string& path,
                             basic_matrix<T>& out, std::size_t& height, std::size_t& width)
        {
            agree.together([&]() {
                std::size_t begin = 0;
                out.read_columns(
                    path.c_str(),
                    [&](std::size_t, std::size_t w) {
                        const auto range = slice.checked_columns(w, processes.is_last());
                        // Kept so that a column of the local matrix can be turned back into a
                        // column of the file.
                        begin = range.first;
                        return range;
                    },
                    height, width);
                typedef basic_verification<T> verification;
                verification::validate_f_size(height, width);
                const std::size_t cell = verification::find_invalid_f_cell(out);
                // An index at or past the length means that no bad cell was found.
                if (cell < out.get_length())
                {
                    // With begin = 10, 5 local columns and a file width of 20, local cell 12 is
                    // row 2, column 10 + 2 = 12, and its order key is 2 * 20 + 12 = 52. The key
                    // counts cells of the whole file, which makes keys from different processes
                    // comparable.
                    const std::size_t row = cell / out.get_width();
                    const std::size_t column = begin + cell % out.get_width();
                    throw ordered_error(verification::invalid_f_cell(row, column, out[cell]),
                                        std::uint64_t(row) * width + column);
                }
            });
        }

        /// The initial Q and F that were not given, drawn as basic_settings
        /// draws them.
        void _draw(std::size_t k_size, std::size_t height, const basic_matrix<T>& mu)
        {
            if (_k_from_ksize() && !basic_settings<T>::fits_in_memory(k_size, height, mu.get_width()))
                throw basic_settings<T>::too_many_components(k_size);
            // Every process seeds with the agreed value and draws Q before F from the same
            // randomizer; a different order or seed on one process would leave its Q and F columns
            // out of step with the others.
            randomizer.seed(options->seed);
            try
            {
                if (!options->has_qin())
                {
                    if (forced_grouping)
                        q = randomizer.randomize_grouped_q(*forced_grouping);
                    else
                        q = randomizer.randomize_q(height, k_size);
                }
                // The column range is half-open and picks this process's markers, while mu spans
                // all of them.
                if (!options->has_fin())
                    f = randomizer.randomize_f_columns(k_size, mu, fin_force_matrix.get(), slice.first,
                                                       slice.first + slice.count);
            }
            catch (const std::exception& e)
            {
                // Only a K taken from the options can be blamed for a failed draw; if an input
                // fixed K, the original exception goes on unchanged.
                if (!_k_from_ksize())
                    throw;
                throw basic_settings<T>::too_many_components(k_size);
            }
        }

        bool _k_from_ksize() const
        {
            return !options->has_qin() && !options->has_fin() && !forced_grouping;
        }

        // Q takes precedence over F, and F over the grouping; the option's value counts only when
        // none of them is given. Disagreements between the inputs are left to the constructor's
        // final checks.
        std::size_t _decide_k() const
        {
            if (options->has_qin())
                return q.get_width();
            if (options->has_fin())
                return _f_height;
            if (forced_grouping)
                return forced_grouping->get_k();
            return options->ksize;
        }
    };
}

#endif
