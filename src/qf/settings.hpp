#ifndef QF_SETTINGS_HPP
#define QF_SETTINGS_HPP

#include <cstddef>
#include <exception>
#include <memory>
#include <limits>
#include <string>

#include <unistd.h>

#include "qf/forced_grouping.hpp"
#include "qf/options.hpp"
#include "qf/randomizer.hpp"
#include "qf/svd_start.hpp"
#include "tarn/discrete_genotype_matrix.hpp"
#include "tarn/args.hpp"
#include "tarn/error.hpp"
#include "tarn/genotype_matrix.hpp"
#include "tarn/genotype_matrix_factory.hpp"
#include "tarn/matrix.hpp"
#include "tarn/thread_team.hpp"
#include "tarn/verification.hpp"

namespace tarn
{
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
        std::unique_ptr<basic_genotype_matrix<T>> g;
        basic_matrix<T> q;
        basic_matrix<T> f;
        std::unique_ptr<basic_matrix<T>> fin_force_matrix;
        std::unique_ptr<basic_forced_grouping<T>> forced_grouping;
        basic_randomizer<T> randomizer;

        explicit basic_settings(basic_args<char>& args)
            : options(args)
        {
            const std::string g_path = args.pop<std::string>();
            g = basic_genotype_matrix_factory<T>::create_nonempty(g_path);
            args.validate_empty();

            if (options.has_qin())
            {
                q.read(options.qin.c_str());
                basic_verification<T>::validate_q(q);
            }
            if (options.has_fin())
            {
                f.read(options.fin.c_str());
                basic_verification<T>::validate_f(f);
            }
            if (options.has_fin_force())
            {
                fin_force_matrix.reset(new basic_matrix<T>());
                fin_force_matrix->read(options.fin_force.c_str());
                basic_verification<T>::validate_f(*fin_force_matrix);
            }
            if (options.has_force())
                forced_grouping.reset(new basic_forced_grouping<T>(options.force.c_str()));

            const std::size_t k_size = _decide_k();
            const std::size_t height = g->get_height();
            const std::size_t width = g->get_width();

            if (fin_force_matrix)
            {
                if (fin_force_matrix->get_width() != width)
                    throw basic_error<char>() << "inconsistent marker count (" << width
                                              << ") and width of matrix specified for --fin-force option ("
                                              << fin_force_matrix->get_width() << ")";
                if (fin_force_matrix->get_height() >= k_size)
                    throw basic_error<char>() << "inconsistent component count (" << k_size
                                              << ") and height of matrix specified for --fin-force option ("
                                              << fin_force_matrix->get_height() << ")";
            }

            if (_k_from_ksize() && !fits_in_memory(k_size, height, width))
                throw too_many_components(k_size);
            randomizer.seed(options.seed);
            if (options.starts_from_svd())
                _start_from_svd(k_size);
            else
            try
            {
                if (!options.has_qin())
                {
                    if (forced_grouping)
                        q = randomizer.randomize_grouped_q(*forced_grouping);
                    else
                        q = randomizer.randomize_q(height, k_size);
                }
                if (!options.has_fin())
                {
                    const basic_matrix<T> mu = g->create_mu(options.f_epsilon);
                    if (fin_force_matrix)
                        f = randomizer.randomize_f(k_size, mu, *fin_force_matrix);
                    else
                        f = randomizer.randomize_f(k_size, mu);
                }
            }
            catch (const std::exception& e)
            {
                if (!_k_from_ksize())
                    throw;
                throw too_many_components(k_size);
            }

            if (height != q.get_height())
                throw basic_error<char>() << "inconsistent G matrix size " << g->get_size_str() << " and Q matrix size "
                                          << q.get_size_str();
            if (width != f.get_width())
                throw basic_error<char>() << "inconsistent G matrix size " << g->get_size_str() << " and F matrix size "
                                          << f.get_size_str();
            if (f.get_height() != q.get_width())
                throw basic_error<char>() << "inconsistent Q matrix size " << q.get_size_str() << " and F matrix size "
                                          << f.get_size_str();
            if (forced_grouping)
                forced_grouping->validate_q(q);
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
            return basic_error<char>() << "invalid value for --ksize option: " << k_size
                                       << " (too many components to hold in memory)";
        }

        basic_settings(const basic_settings&) = delete;
        basic_settings& operator=(const basic_settings&) = delete;

    private:
        void _start_from_svd(std::size_t k_size)
        {
            const basic_discrete_genotype_matrix<T>* calls = g->as_dgm();
            if (calls == nullptr)
                throw basic_error<char>("invalid specification of --init svd with a likelihood genotype matrix");
            const thread_team team(options.threads);
            basic_svd_start<T>(calls->get_packed(), team)
                .compute_start(k_size, options.f_epsilon, T(1) - options.f_epsilon, options.seed, q, f);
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
                return f.get_height();
            if (forced_grouping)
                return forced_grouping->get_k();
            return options.ksize;
        }
    };

    using settings = basic_settings<double>;
}

#endif
