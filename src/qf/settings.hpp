#ifndef QF_SETTINGS_HPP
#define QF_SETTINGS_HPP

#include <cstddef>
#include <functional>
#include <exception>
#include <utility>
#include <memory>
#include <limits>
#include <string>
#include <type_traits>

#include <unistd.h>

#include "qf/forced_grouping.hpp"
#include "qf/local_plan.hpp"
#include "qf/options.hpp"
#include "qf/randomizer.hpp"
#include "qf/stopping_rule.hpp"
#include "qf/svd_start.hpp"
#include "tarn/discrete_genotype_matrix.hpp"
#include "tarn/args.hpp"
#include "tarn/error.hpp"
#include "tarn/genotype_matrix.hpp"
#include "tarn/genotype_matrix_factory.hpp"
#include "tarn/matrix.hpp"
#include "tarn/matrix_file.hpp"
#include "tarn/messages.hpp"
#include "tarn/thread_team.hpp"
#include "tarn/verification.hpp"

namespace tarn
{
    // See basic_options for this namespace.
    inline namespace qf_frame {
    /// Everything a Q/F run needs, loaded from the command line: the options,
    /// G, the initial Q and F (read or drawn), the leading rows of F given by
    /// --fin-force, the forced grouping and the run's random engine.
    ///
    /// The loading order below decides which of several problems is reported,
    /// and the engine is seeded only after every file was read, so the draws
    /// never depend on which checks ran before them.
    template <typename T>
    class basic_settings
    {
    public:
        basic_options<T> options;
        /// When the run stops: the designed -e, -mi and -mt, unless the
        /// program that set the run up chose another rule.
        basic_stopping_rule<T> stopping;
        /// G: read from the command line and held here, or a program's own.
        const basic_genotype_matrix<T>* g = nullptr;
        basic_matrix<T> q;
        basic_matrix<T> f;
        std::unique_ptr<basic_matrix<T>> fin_force_matrix;
        std::unique_ptr<basic_forced_grouping<T>> forced_grouping;
        basic_randomizer<T> randomizer;

        explicit basic_settings(basic_args<char>& args)
            : basic_settings(args, _local_plan())
        {
        }

        /// Loads what this process of a run holds, as the plan says: with
        /// one process everything; with several (basic_mpi_plan) every
        /// individual but a slice of the markers, G's and F's columns
        /// first_column() .. of total_columns(), and every step that can fail
        /// agreed on by all of them before the next.
        template <typename TPlan>
        basic_settings(basic_args<char>& args, TPlan&& plan)
            : options(_read_options(args, plan))
            , stopping(basic_stopping_rule<T>::absolute(options.epsilon, options.max_iterations, options.max_time))
        {
            // Each process drew a default seed of its own; the plan's is the run's.
            options.seed = plan.agree_seed(options.seed);
            plan.together([&]() {
                _own_g = plan.read_g(args.pop<std::string>());
                g = _own_g.get();
            });
            plan.place(*g);
            plan.together([&]() {
                plan.check_g(*g);
                basic_genotype_matrix_factory<T>::check_nonempty(g->get_height(), plan.total_columns());
                args.validate_empty();
            });
            const std::size_t height = g->get_height();
            const std::size_t width = plan.total_columns();

            plan.together([&]() {
                if (options.has_qin())
                {
                    basic_matrix_file<T>::read(options.qin, q);
                    basic_verification<T>::validate_q(q);
                }
            });
            if (options.has_fin())
                plan.together([&]() { plan.read_f(options.fin, f, _f_height, _f_width); });
            if (options.has_fin_force())
            {
                fin_force_matrix.reset(new basic_matrix<T>());
                plan.together(
                    [&]() { plan.read_f(options.fin_force, *fin_force_matrix, _fin_force_height, _fin_force_width); });
            }
            plan.together([&]() {
                if (options.has_force())
                    forced_grouping.reset(new basic_forced_grouping<T>(options.force.c_str()));
            });

            const std::size_t k_size = _decide_k();
            plan.together([&]() {
                if (fin_force_matrix)
                {
                    if (_fin_force_width != width)
                        throw basic_error<char>() << "inconsistent marker count (" << width
                                                  << ") and width of matrix specified for --fin-force option ("
                                                  << _fin_force_width << ")";
                    if (_fin_force_height >= k_size)
                        throw basic_error<char>() << "inconsistent component count (" << k_size
                                                  << ") and height of matrix specified for --fin-force option ("
                                                  << _fin_force_height << ")";
                }
            });

            // F is drawn around the means of all markers, each process
            // keeping its columns of the whole draw.
            if (options.starts_from_svd())
            {
                plan.together([&]() { _check_svd_start(k_size, height, width); });
                _start_from_svd(plan, k_size);
            }
            else
            {
                basic_matrix<T> mu;
                if (!options.has_fin())
                    mu = plan.all_mu(g->create_mu(options.f_epsilon));
                plan.together([&]() { _draw(k_size, height, width, mu, plan.first_column(), plan.column_count()); });
            }
            if (!options.has_fin())
            {
                _f_height = f.get_height();
                _f_width = width;
            }

            plan.together([&]() {
                typedef basic_messages<char> messages;
                const std::string g_size = messages::size_str(height, width);
                const std::string f_size = messages::size_str(_f_height, _f_width);
                if (height != q.get_height())
                    throw messages::inconsistent_sizes("G", g_size, "Q", q.get_size_str());
                if (width != _f_width)
                    throw messages::inconsistent_sizes("G", g_size, "F", f_size);
                if (_f_height != q.get_width())
                    throw messages::inconsistent_sizes("Q", q.get_size_str(), "F", f_size);
                if (forced_grouping)
                    forced_grouping->validate_q(q);
            });
        }

        /// A run set up by a program rather than from a command line: the
        /// options as given (options.ksize the K), this process's columns of
        /// a G already in memory, which must outlive the settings, and a
        /// forced grouping or none. The stopping rule is the options'
        /// absolute one until the program sets another. No start is drawn:
        /// draw_start does that, as often as the program needs starts.
        basic_settings(const basic_options<T>& given, const basic_genotype_matrix<T>& genotypes,
                       std::unique_ptr<basic_forced_grouping<T>> grouping = nullptr)
            : options(given)
            , stopping(basic_stopping_rule<T>::absolute(given.epsilon, given.max_iterations, given.max_time))
            , g(&genotypes)
            , forced_grouping(std::move(grouping))
        {
            if (forced_grouping)
            {
                if (forced_grouping->get_k() != options.ksize)
                    throw basic_error<char>() << "inconsistent component count (" << options.ksize
                                              << ") and forced grouping (" << forced_grouping->get_k() << ")";
                if (forced_grouping->get_n() != g->get_height())
                    throw basic_error<char>() << "inconsistent individual count (" << g->get_height()
                                              << ") and forced grouping (" << forced_grouping->get_n() << ")";
            }
        }

        /// Draws the start of a run that a program set up, as the command
        /// line's run draws it from seed: Q (within the forced grouping) and,
        /// unless F is held fixed (then f must be set), F around the
        /// markers' means; or both from the SVD. plan places this process's
        /// columns among all (basic_local_plan(width) for one process).
        ///
        /// cancelled, when given, is asked during the SVD start of one
        /// process: a start cut short by it is the random one of seed, which
        /// costs a pass over the calls, so that the run can end at once with
        /// a point that is whole.
        template <typename TPlan>
        void draw_start(std::uint32_t seed, TPlan& plan, const std::function<bool()>* cancelled = nullptr)
        {
            options.seed = seed;
            const std::size_t k_size = options.ksize;
            const std::size_t height = g->get_height();
            const std::size_t width = plan.total_columns();
            if (options.starts_from_svd())
            {
                _check_svd_start(k_size, height, width);
                try
                {
                    _start_from_svd(plan, k_size, cancelled);
                    return;
                }
                catch (const run_cancelled&)
                {
                }
            }
            basic_matrix<T> mu;
            if (!options.fixed_f)
                mu = plan.all_mu(g->create_mu(options.f_epsilon));
            _draw(k_size, height, width, mu, plan.first_column(), plan.column_count());
        }

        /// Whether a start of K components for I individuals and J markers
        /// (Q and F, and the allele frequencies they are drawn from) can be
        /// held at all: checked before anything is allocated, so that a huge
        /// --ksize is refused the same way in every build, not by whichever
        /// allocation fails first.
        static bool fits_in_memory(std::size_t k_size, std::size_t height, std::size_t width)
        {
            const std::size_t cell_limit = std::numeric_limits<std::size_t>::max() / sizeof(T) / 4;
            if (k_size > cell_limit / (height + 1) || k_size > cell_limit / (width + 1))
                return false;
            const std::size_t cells = k_size * (height + width) + width;
            if (cells > cell_limit)
                return false;
            const long pages = sysconf(_SC_PHYS_PAGES);
            const long page_size = sysconf(_SC_PAGE_SIZE);
            if (pages <= 0 || page_size <= 0)
                return true;
            const std::size_t memory = std::size_t(pages) * std::size_t(page_size);
            return cells * sizeof(T) <= memory;
        }

        static basic_error<char> too_many_components(std::size_t k_size)
        {
            // Only --ksize can ask for more components than memory holds (a
            // typed "-k -5" reads as 2^64 - 5); say so rather than pass on
            // the allocator's terse text.
            return basic_options<T>::invalid_ksize(k_size) << " (too many components to hold in memory)";
        }

        basic_settings(const basic_settings&) = delete;
        basic_settings& operator=(const basic_settings&) = delete;

    private:
        std::unique_ptr<basic_genotype_matrix<T>> _own_g;
        std::size_t _f_height = 0;
        std::size_t _f_width = 0;
        std::size_t _fin_force_height = 0;
        std::size_t _fin_force_width = 0;

        static basic_local_plan<T> _local_plan() { return basic_local_plan<T>(); }

        template <typename TPlan>
        static basic_options<T> _read_options(basic_args<char>& args, TPlan& plan)
        {
            std::unique_ptr<basic_options<T>> read;
            plan.together([&]() { read.reset(new basic_options<T>(args)); });
            return std::move(*read);
        }

        /// The initial Q and F that were not given: all of Q, and columns
        /// [first, first + count) of F, drawn from the means mu of all markers.
        void _draw(std::size_t k_size, std::size_t height, std::size_t width, const basic_matrix<T>& mu,
                   std::size_t first, std::size_t count)
        {
            if (_k_from_ksize() && !fits_in_memory(k_size, height, width))
                throw too_many_components(k_size);
            randomizer.seed(options.seed);
            try
            {
                if (!options.has_qin())
                {
                    if (forced_grouping)
                        q = randomizer.randomize_grouped_q(*forced_grouping);
                    else
                        q = randomizer.randomize_q(height, k_size);
                }
                if (!options.has_fin() && !options.fixed_f)
                    f = randomizer.randomize_f_columns(k_size, mu, fin_force_matrix.get(), first, first + count);
            }
            catch (const std::exception& e)
            {
                if (!_k_from_ksize())
                    throw;
                throw too_many_components(k_size);
            }
        }

        /// What --init svd needs: hard calls, and room for Q and F.
        void _check_svd_start(std::size_t k_size, std::size_t height, std::size_t width) const
        {
            if (g->as_dgm() == nullptr)
                throw basic_error<char>("invalid use of --init svd with a likelihood genotype matrix");
            if (_k_from_ksize() && !fits_in_memory(k_size, height, width))
                throw too_many_components(k_size);
        }

        /// Q and F from the genotypes' truncated SVD; F as this process's
        /// columns. The start exchanges sums between the processes, so it
        /// runs outside an agreed step: a process that fails alone (out of
        /// memory, say) ends the run instead of leaving the others waiting
        /// in an exchange. Its own errors come alike on every process and
        /// are agreed on after it, so the first process prints one.
        template <typename TPlan>
        void _start_from_svd(TPlan& plan, std::size_t k_size, const std::function<bool()>* cancelled = nullptr)
        {
            std::exception_ptr failure;
            try
            {
                randomizer.seed(options.seed);
                const thread_team team(options.threads);
                basic_svd_start<T, TPlan> start(g->as_dgm()->get_packed(), team, plan);
                start.watch(cancelled);
                start.compute_start(k_size, options.f_epsilon, T(1) - options.f_epsilon, options.seed, q, f);
            }
            catch (const basic_error<char>&)
            {
                failure = std::current_exception();
            }
            plan.together([&]() {
                if (failure)
                    std::rethrow_exception(failure);
            });
        }

        /// The first source that fixes K wins; a --ksize given beside one of
        /// them is ignored.
        bool _k_from_ksize() const
        {
            return !options.has_qin() && !options.has_fin() && !forced_grouping;
        }

        std::size_t _decide_k() const
        {
            if (options.has_qin())
                return q.get_width();
            if (options.has_fin())
                return _f_height;
            if (forced_grouping)
                return forced_grouping->get_k();
            return options.ksize;
        }
    };
    } // namespace qf_frame

    using settings = basic_settings<double>;
}

#endif
