#ifndef TARN_GENOCONV_PLINK_READER_HPP
#define TARN_GENOCONV_PLINK_READER_HPP

#include <cstddef>
#include <string>
#include <vector>

#include "genoconv/marker.hpp"
#include "tarn/plink_fileset.hpp"

namespace tarn
{
    /// The markers of a PLINK binary fileset (prefix.bed, .bim, .fam) as
    /// genoconv converts them, read as the fitting programs read them, with
    /// their rules and messages. Cells count copies of A1, the allele in the
    /// fifth column of the .bim; a missing call is '3'.
    template <typename TChar>
    class basic_plink_reader
    {
    public:
        typedef std::basic_string<TChar> string_type;

        /// The fileset's prefix from any of its three file names, or from the
        /// prefix itself.
        static std::string get_prefix(const std::string& path)
        {
            for (const char* ext : {".bed", ".bim", ".fam"})
            {
                const std::size_t n = std::char_traits<char>::length(ext);
                if (path.size() > n && path.compare(path.size() - n, n, ext) == 0)
                    return path.substr(0, path.size() - n);
            }
            return path;
        }

        explicit basic_plink_reader(const std::string& prefix)
            : _fileset(prefix + ".bed")
        {
        }

        const std::vector<string_type>& get_individuals() const { return _fileset.get_individuals(); }
        std::size_t get_marker_count() const { return _fileset.get_marker_count(); }
        const basic_skip_counts<TChar>& get_counts() const { return _counts; }

        /// The next marker; false after the last. codes gets one cell per
        /// individual.
        bool read(basic_marker<TChar>& marker, std::vector<char>& codes)
        {
            if (!_fileset.next(_fields, _block))
                return false;
            marker.chromosome = _fields[0];
            marker.id = _fields[1];
            marker.position = _fields[3];
            marker.allele = _fields[4];
            marker.other_allele = _fields[5];
            const std::size_t n = _fileset.get_individuals().size();
            codes.resize(n);
            for (std::size_t i = 0; i < n; ++i)
                codes[i] = static_cast<char>('0' + basic_plink_fileset<TChar>::get_call(_block.data(), i));
            ++_counts.markers_read;
            return true;
        }

    private:
        basic_plink_fileset<TChar> _fileset;
        std::vector<string_type> _fields;
        std::vector<unsigned char> _block;
        basic_skip_counts<TChar> _counts;
    };

    using plink_reader = basic_plink_reader<char>;
}

#endif
