#ifndef TARN_GENOTYPE_MATRIX_FACTORY_HPP
#define TARN_GENOTYPE_MATRIX_FACTORY_HPP

#include <cstddef>
#include <exception>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include "tarn/bed_reader.hpp"
#include "tarn/discrete_genotype_matrix.hpp"
#include "tarn/error.hpp"
#include "tarn/likelihood_genotype_matrix.hpp"
#include "tarn/messages.hpp"

namespace tarn
{
    /// Reads a genotype file and creates the kind its extension names: ".dgm"
    /// for hard calls, ".lgm" for likelihoods, ".bed" for hard calls in a
    /// SNP-major PLINK fileset, compared exactly.
    template <typename T>
    class basic_genotype_matrix_factory
    {
    public:
        static std::unique_ptr<basic_genotype_matrix<T>> create(const std::string& path)
        {
            const std::string extension = extension_of(path);
            if (extension == ".dgm")
            {
                auto matrix = std::make_unique<basic_discrete_genotype_matrix<T>>();
                matrix->read(path.c_str());
                return matrix;
            }
            if (extension == ".lgm")
                return _read_lgm(path);
            if (extension == ".bed")
                return std::make_unique<basic_discrete_genotype_matrix<T>>(basic_bed_reader<char>::read(path));
            throw unsupported_extension(path);
        }

        /// The extension that decides the kind of the file at path, from
        /// its last dot on; fails when there is none.
        static std::string extension_of(const std::string& path)
        {
            const std::string::size_type dot = path.rfind('.');
            if (dot == std::string::npos)
                throw basic_error<char>() << "missing file extension for G matrix '" << path << "'.";
            return path.substr(dot);
        }

        static basic_error<char> unsupported_extension(const std::string& path)
        {
            basic_error<char> error;
            error << "unsupported file extension for G matrix '" << path << "'.";
            return error;
        }

        /// The G of a fit, which needs at least one individual and one marker.
        static std::unique_ptr<basic_genotype_matrix<T>> create_nonempty(const std::string& path)
        {
            std::unique_ptr<basic_genotype_matrix<T>> g = create(path);
            check_nonempty(g->get_height(), g->get_width());
            return g;
        }

        /// create_nonempty's check, for a G of height individuals and width
        /// markers in all, wherever its columns are held.
        static void check_nonempty(std::size_t height, std::size_t width)
        {
            if (height == 0)
                throw basic_error<char>() << "invalid G matrix size [" << height << "x" << width
                                          << "] does not contain any individuals";
            if (width == 0)
                throw basic_error<char>() << "invalid G matrix size [" << height << "x" << width
                                          << "] does not contain any markers";
        }

        /// Reads a likelihood genotype matrix with read(in), which returns it,
        /// failing with the reader's messages.
        template <typename TRead>
        static std::unique_ptr<basic_genotype_matrix<T>> read_lgm(const std::string& path, TRead&& read)
        {
            try
            {
                std::ifstream in(path);
                if (!in.is_open())
                    throw basic_messages<char>::reading_failed();
                return read(in);
            }
            catch (const std::exception& e)
            {
                throw basic_error<char>() << "error reading likelihood genotype matrix '" << path
                                          << "': " << e.what();
            }
        }

    private:
        static std::unique_ptr<basic_genotype_matrix<T>> _read_lgm(const std::string& path)
        {
            return read_lgm(path, [](std::istream& in) {
                auto matrix = std::make_unique<basic_likelihood_genotype_matrix<T>>();
                matrix->read(in);
                return std::unique_ptr<basic_genotype_matrix<T>>(std::move(matrix));
            });
        }
    };

    using genotype_matrix_factory = basic_genotype_matrix_factory<double>;
}

#endif
