#ifndef TARN_MPI_GENOTYPE_SHARE_HPP
#define TARN_MPI_GENOTYPE_SHARE_HPP

#include <cstddef>
#include <cstring>
#include <memory>
#include <utility>

#include "tarn/discrete_genotype_matrix.hpp"
#include "tarn/genotype_input.hpp"
#include "tarn/genotype_matrix.hpp"
#include "tarn/likelihood_genotype_matrix.hpp"
#include "tarn/matrix.hpp"
#include "tarn/packed_genotypes.hpp"

namespace tarn
{
    /// The markers one process of the front command fits. Every process
    /// reads the input whole, with the front's own reader, so the markers
    /// kept and left out are decided by one rule on identical bytes, never
    /// agreed on after the fact; each then keeps the genotypes of its range
    /// of the kept markers (marker_slice::share) and lets the rest go.
    template <typename T>
    class basic_genotype_share
    {
    public:
        /// Keeps columns [begin, end) of data's G; the lists of markers stay
        /// whole only on the process that writes them.
        static void keep(basic_genotype_data<T>& data, std::size_t begin, std::size_t end, bool writes)
        {
            data.g = columns(*data.g, begin, end);
            if (!writes)
            {
                data.markers.clear();
                data.markers.shrink_to_fit();
                data.dropped.clear();
                data.dropped.shrink_to_fit();
            }
        }

        /// A copy of columns [begin, end) of g, every row.
        static std::unique_ptr<basic_genotype_matrix<T>> columns(const basic_genotype_matrix<T>& g, std::size_t begin,
                                                                  std::size_t end)
        {
            if (const basic_discrete_genotype_matrix<T>* calls = g.as_dgm())
            {
                const basic_packed_genotypes<char>& all = calls->get_packed();
                basic_packed_genotypes<char> own(g.get_height(), end - begin);
                const std::size_t stride = all.get_stride();
                if (end > begin && stride != 0)
                    std::memcpy(own.get_data(), all.get_column(begin), (end - begin) * stride);
                return std::make_unique<basic_discrete_genotype_matrix<T>>(std::move(own));
            }
            const basic_likelihood_genotype_matrix<T>& l = *g.as_lgm();
            return std::make_unique<basic_likelihood_genotype_matrix<T>>(
                columns(l.get_g0(), begin, end), columns(l.get_g1(), begin, end), columns(l.get_g2(), begin, end));
        }

        /// A copy of columns [begin, end) of m, every row (a process's
        /// share of the markers' likelihoods, or of a projection's F).
        static basic_matrix<T> columns(const basic_matrix<T>& m, std::size_t begin, std::size_t end)
        {
            basic_matrix<T> out(m.get_height(), end - begin);
            for (std::size_t i = 0; i < m.get_height(); ++i)
                for (std::size_t j = begin; j < end; ++j)
                    out(i, j - begin) = m(i, j);
            return out;
        }
    };
}

#endif
