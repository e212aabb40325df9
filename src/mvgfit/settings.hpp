#ifndef TARN_MVGFIT_SETTINGS_HPP
#define TARN_MVGFIT_SETTINGS_HPP

#include <cstddef>
#include <memory>
#include <string>

#include "tarn/args.hpp"
#include "tarn/error.hpp"
#include "tarn/genotype_matrix.hpp"
#include "tarn/genotype_matrix_factory.hpp"
#include "tarn/matrix.hpp"
#include "tarn/matrix_file.hpp"
#include "tarn/messages.hpp"
#include "tarn/symmetric.hpp"
#include "tarn/tuning.hpp"
#include "tarn/verification.hpp"
#include "mvgfit/agi_reader.hpp"
#include "mvgfit/options.hpp"
#include "mvgfit/simplex.hpp"

namespace tarn
{
    /// Everything mvgfit needs before it optimises, read and checked up front:
    /// the options, the admixture graph input (with --ain), F, the rooted
    /// frequencies RF (rows 1 to K-1 of F minus row 0), the per-marker allele
    /// frequencies mu and the starting C. G itself is dropped once mu is known.
    ///
    /// Inputs are read in a fixed order (AGI file, G, F, leftover arguments,
    /// C or the AGI component count, then the G/F widths), so that with
    /// several bad inputs the same one is always reported.
    ///
    /// In the free mode without --cin two inputs that the model cannot use are
    /// refused with a message instead of being run:
    /// - F with a single row: with one component there is no rooted C and
    ///   nothing to fit (the other modes meet the same case as a model without
    ///   parameters, which the driver refuses);
    /// - a single marker: the default C is a sample covariance, which needs
    ///   two markers (with one, every cell would be NaN and no C the optimiser
    ///   tries could ever be evaluated).
    template <typename T>
    class basic_settings
    {
    public:
        basic_options<T> options;
        std::unique_ptr<basic_agi_reader<T>> agi;
        basic_matrix<T> f;
        basic_matrix<T> rf;
        basic_matrix<T> c;
        basic_matrix<T> mu;

        explicit basic_settings(basic_args<char>& args)
            : options(args)
        {
            if (!options.ain.empty())
                agi = std::make_unique<basic_agi_reader<T>>(options.ain);

            const std::string g_path = args.pop<std::string>();
            const std::unique_ptr<basic_genotype_matrix<T>> g = basic_genotype_matrix_factory<T>::create_nonempty(g_path);

            const std::string f_path = args.pop<std::string>();
            basic_matrix_file<T>::read(f_path, f);
            basic_verification<T>::validate_f(f);

            args.validate_empty();

            rf = create_rf(f);
            mu = g->create_mu(options.f_epsilon);

            const std::size_t rk = rf.get_height();
            if (!options.cin.empty())
            {
                c.read(options.cin.c_str());
                basic_verification<T>::validate_c(c);
                if (f.get_height() != c.get_height() + 1)
                    throw basic_error<char>() << "inconsistent F matrix size " << f.get_size_str()
                                              << " and C matrix size " << c.get_size_str();
            }
            else if (!options.tin.empty())
            {
                c.resize(rk, rk);
                c.fill(T(0));
            }
            else if (!options.ain.empty())
            {
                agi->check_k(f.get_height());
                c.resize(rk, rk);
                c.fill(T(0));
            }
            else
            {
                if (f.get_height() < 2)
                    throw basic_messages<char>::invalid_f_size(f.get_size_str()) << " does not contain at least 2 components";
                if (rf.get_width() < 2)
                    throw basic_messages<char>::invalid_f_size(f.get_size_str())
                                              << " does not contain at least 2 markers for the default C"
                                              << " matrix; give a starting C with --cin";
                // The free C has a parameter per cell of its lower triangle;
                // a model the simplex cannot hold is refused before its C,
                // which grows with the square of K, is built.
                const std::size_t parameters = rk % 2 == 0 ? rk / 2 * (rk + 1) : (rk + 1) / 2 * rk;
                basic_simplex<T>::check_parameter_count(parameters);
                c = create_default_c(rf);
            }

            if (g->get_width() != f.get_width())
                throw basic_messages<char>::inconsistent_sizes("G", g->get_size_str(), "F", f.get_size_str());
            if (options.jackknife > f.get_width())
                throw basic_error<char>() << "invalid number of blocks for --jackknife option: "
                                          << options.jackknife << "; it must not exceed the number of markers ("
                                          << f.get_width() << ")";
        }

        basic_settings(const basic_settings&) = delete;
        basic_settings& operator=(const basic_settings&) = delete;

        /// RF[k][j] = F[k+1][j] - F[0][j]: the frequencies relative to component 0.
        static basic_matrix<T> create_rf(const basic_matrix<T>& f)
        {
            const std::size_t k = f.get_height();
            const std::size_t j_size = f.get_width();
            basic_matrix<T> rf(k == 0 ? 0 : k - 1, j_size);
            for (std::size_t r = 0; r + 1 < k; ++r)
                for (std::size_t j = 0; j < j_size; ++j)
                    rf(r, j) = f(r + 1, j) - f(0, j);
            return rf;
        }

        /// Four times the sample covariance (divisor J - 1) of the columns of
        /// RF, accumulated marker by marker in the lower triangle and mirrored.
        static basic_matrix<T> create_default_c(const basic_matrix<T>& rf)
        {
            const std::size_t rk = rf.get_height();
            const std::size_t j_size = rf.get_width();
            basic_matrix<T> m(rk, 1);
            for (std::size_t k = 0; k < rk; ++k)
            {
                T sum = T(0);
                for (std::size_t j = 0; j < j_size; ++j)
                    sum += rf(k, j);
                m[k] = sum / static_cast<T>(j_size);
            }
            const T factor = T(1) / static_cast<T>(j_size - 1) * T(4);
            basic_matrix<T> c(rk, rk);
            c.fill(T(0));
            for (std::size_t j = 0; j < j_size; ++j)
            {
                for (std::size_t i = 0; i < rk; ++i)
                {
                    const T d = (rf(i, j) - m[i]) * factor;
                    for (std::size_t k = 0; k <= i; ++k)
                        c(i, k) += (rf(k, j) - m[k]) * d;
                }
            }
            basic_symmetric<T>::mirror_lower(c);
            return c;
        }
    };
}

#endif
