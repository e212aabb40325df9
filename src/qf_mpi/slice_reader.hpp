#ifndef QF_MPI_SLICE_READER_HPP
#define QF_MPI_SLICE_READER_HPP

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "qf_mpi/marker_slice.hpp"
#include "tarn/bed_reader.hpp"
#include "tarn/discrete_genotype_matrix.hpp"
#include "tarn/error.hpp"
#include "tarn/genotype_matrix_factory.hpp"
#include "tarn/packed_genotypes.hpp"

namespace tarn
{
    /// Reads one process's share of the genotypes: the range of markers
    /// marker_slice::share gives it, with every individual. A .bed is read
    /// only in that range's blocks (its .fam and .bim are counted whole, as
    /// the single-process reader counts them); a .dgm's text is scanned
    /// whole, so that it is refused as the single-process reader refuses it,
    /// but only the range's columns are kept. Likelihood genotypes (.lgm)
    /// are refused: they are held as doubles, and no process could hold a
    /// large set's share of them where the programs are meant for.
    template <typename T>
    class basic_slice_reader
    {
    public:
        static std::unique_ptr<basic_discrete_genotype_matrix<T>> read(const std::string& path, const char* program,
                                                                      int processes, int rank)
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
                throw basic_error<char>() << "likelihood genotype matrix '" << path << "' is not supported by "
                                          << program << ": give hard calls in a .dgm or a .bed file";
            throw factory::unsupported_extension(path);
        }
    };
}

#endif
