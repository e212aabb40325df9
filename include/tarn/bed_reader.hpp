#ifndef TARN_BED_READER_HPP
#define TARN_BED_READER_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "tarn/error.hpp"
#include "tarn/packed_genotypes.hpp"
#include "tarn/plink_fileset.hpp"

namespace tarn
{
    /// Reads a PLINK fileset (see plink_fileset.hpp) as the packed hard
    /// calls the fitting programs fit: its blocks are copied as they are. A
    /// marker with every call missing is left out, as the conversion to a
    /// .dgm leaves it out, so that a fit on the fileset and on its .dgm are
    /// the same fit.
    template <typename TChar>
    class basic_bed_reader
    {
    public:
        /// path is the .bed file's name.
        static basic_packed_genotypes<TChar> read(const std::string& path)
        {
            basic_packed_genotypes<TChar> packed =
                read_markers(path, [](std::size_t markers) { return std::make_pair(std::size_t(0), markers); });
            check_kept(path, packed.get_width());
            return packed;
        }

        /// The markers [begin, end) = choose(J) of the fileset's J, every
        /// check but check_kept's made as read makes them: only those
        /// blocks' bytes are read, and of them the markers with a call kept
        /// in order, with every individual (so a slice can keep none).
        template <typename TChoose>
        static basic_packed_genotypes<TChar> read_markers(const std::string& path, TChoose&& choose)
        {
            basic_plink_fileset<TChar> fileset(path);
            const std::pair<std::size_t, std::size_t> range = choose(fileset.get_marker_count());
            const std::size_t individuals = fileset.get_individuals().size();
            const std::size_t count = range.second - range.first;
            const std::size_t stride = fileset.get_stride();
            basic_packed_genotypes<TChar> packed(individuals, count);
            fileset.read_blocks(range.first, count, packed.get_data());
            // The spare bits of each block's last byte are PLINK's padding,
            // which writers need not zero; the packed form keeps them zero.
            if (individuals % 4 != 0)
            {
                const std::uint8_t keep = std::uint8_t((1u << (2 * (individuals % 4))) - 1);
                for (std::size_t j = 0; j < count; ++j)
                    packed.get_data()[j * stride + stride - 1] &= keep;
            }
            packed.remove_all_missing_markers();
            if (packed.get_width() == 0)
                return basic_packed_genotypes<TChar>(individuals, 0);
            return packed;
        }

        /// Fails as read does when no marker of the fileset has a call;
        /// kept counts the markers left.
        static void check_kept(const std::string& path, std::size_t kept)
        {
            if (kept == 0)
                throw basic_error<char>() << "every call of every marker in '" << path << "' is missing";
        }
    };

    using bed_reader = basic_bed_reader<char>;
}

#endif
