#ifndef QF_MPI_SLICE_READER_HPP
#define QF_MPI_SLICE_READER_HPP

#include <cstddef>
#include <istream>
#include <memory>
#include <string>
#include <utility>

#include "qf_mpi/marker_slice.hpp"
#include "tarn/bed_reader.hpp"
#include "tarn/discrete_genotype_matrix.hpp"
#include "tarn/genotype_matrix.hpp"
#include "tarn/genotype_matrix_factory.hpp"
#include "tarn/likelihood_genotype_matrix.hpp"
#include "tarn/matrix.hpp"
#include "tarn/packed_genotypes.hpp"

namespace tarn
{
    /// Reads one process's share of the genotypes: the range of markers
    /// marker_slice::share gives it, with every individual. A .bed is read
    /// only in that range's blocks (its .fam and .bim are counted whole, as
    /// the single-process reader counts them); the text of a .dgm or .lgm is
    /// scanned whole, so that it is refused as the single-process reader
    /// refuses it, but only the range's columns are kept.
    template <typename T>
    class basic_slice_reader
    {
    public:
        static std::unique_ptr<basic_genotype_matrix<T>> read(const std::string& path, int processes, int rank)
        {
            typedef basic_genotype_matrix_factory<T> factory;
            const auto choose = [processes, rank](std::size_t width) {
                return marker_slice::share(width, processes, rank);
            };
            const std::string extension = factory::extension_of(path);
            if (extension == ".dgm")
            {
                basic_packed_genotypes<char> packed;
                packed.read_columns(path.c_str(), choose);
                return std::make_unique<basic_discrete_genotype_matrix<T>>(std::move(packed));
            }
            if (extension == ".bed")
                return std::make_unique<basic_discrete_genotype_matrix<T>>(
                    basic_bed_reader<char>::read_markers(path, choose));
            if (extension == ".lgm")
                return factory::read_lgm(path, [&choose](std::istream& in) {
                    basic_matrix<T> blocks[3];
                    std::size_t heights[3];
                    std::size_t widths[3];
                    for (std::size_t b = 0; b < 3; ++b)
                        blocks[b].read_columns(
                            in, [&choose](std::size_t, std::size_t width) { return choose(width); }, heights[b],
                            widths[b]);
                    basic_likelihood_genotype_matrix<T>::check_shapes(heights[0], widths[0], heights[1], widths[1],
                                                                      heights[2], widths[2]);
                    return std::unique_ptr<basic_genotype_matrix<T>>(new basic_likelihood_genotype_matrix<T>(
                        std::move(blocks[0]), std::move(blocks[1]), std::move(blocks[2])));
                });
            throw factory::unsupported_extension(path);
        }
    };
}

#endif
