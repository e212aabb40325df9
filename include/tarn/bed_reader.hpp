#ifndef TARN_BED_READER_HPP
#define TARN_BED_READER_HPP

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>

#include "tarn/error.hpp"
#include "tarn/packed_genotypes.hpp"

namespace tarn
{
    /// Reads a SNP-major PLINK fileset (prefix.bed with prefix.bim and
    /// prefix.fam beside it) as packed hard calls counting copies of A1, the
    /// allele in the .bim's fifth column. The .fam gives the individuals and
    /// the .bim the markers, one non-blank line of six fields each; the .bed's
    /// blocks are copied as they are, after its size was checked against both.
    /// A marker with every call missing is left out, as the conversion to a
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
            const std::string prefix = path.size() >= 4 ? path.substr(0, path.size() - 4) : path;
            const std::size_t individuals = _count_lines(prefix + ".fam", "individuals");
            const std::size_t markers = _count_lines(prefix + ".bim", "markers");
            const std::pair<std::size_t, std::size_t> range = choose(markers);
            std::FILE* file = std::fopen(path.c_str(), "rb");
            if (file == nullptr)
                throw basic_error<char>() << "failed to open '" << path << "'";
            try
            {
                basic_packed_genotypes<TChar> packed =
                    _read_blocks(file, path, individuals, markers, range.first, range.second);
                std::fclose(file);
                return packed;
            }
            catch (...)
            {
                std::fclose(file);
                throw;
            }
        }

        /// Fails as read does when no marker of the fileset has a call;
        /// kept counts the markers left.
        static void check_kept(const std::string& path, std::size_t kept)
        {
            if (kept == 0)
                throw basic_error<char>() << "every call of every marker in '" << path << "' is missing";
        }

    private:
        static basic_packed_genotypes<TChar> _read_blocks(std::FILE* file, const std::string& path,
                                                          std::size_t individuals, std::size_t markers,
                                                          std::size_t begin, std::size_t end)
        {
            unsigned char head[3] = {0, 0, 0};
            const std::size_t got = std::fread(head, 1, 3, file);
            if (got < 2 || head[0] != 0x6c || head[1] != 0x1b)
                throw basic_error<char>() << "'" << path << "' is not a PLINK .bed file (wrong magic number)";
            if (got < 3)
                throw basic_error<char>() << "'" << path << "' is truncated: it ends in its header";
            if (head[2] == 0x00)
                throw basic_error<char>() << "'" << path
                                          << "' is in individual-major mode; only SNP-major .bed files are supported";
            if (head[2] != 0x01)
                throw basic_error<char>() << "'" << path << "' has an unknown mode byte " << unsigned(head[2]);
            const std::size_t stride = (individuals + 3) / 4;
            const unsigned long long expected = 3ull + static_cast<unsigned long long>(stride) * markers;
            const unsigned long long size = _file_size(file, path);
            if (size != expected)
                throw basic_error<char>() << "'" << path
                                          << (size < expected ? "' is truncated: " : "' does not match its .bim and .fam: ")
                                          << individuals << " individuals and " << markers << " markers need "
                                          << expected << " bytes, but it has " << size;
            basic_packed_genotypes<TChar> packed(individuals, end - begin);
            const long offset = static_cast<long>(3 + static_cast<unsigned long long>(stride) * begin);
            if (std::fseek(file, offset, SEEK_SET) != 0 ||
                std::fread(packed.get_data(), 1, packed.get_byte_count(), file) != packed.get_byte_count())
                throw basic_error<char>() << "failed to read '" << path << "'";
            // The spare bits of each block's last byte are PLINK's padding,
            // which writers need not zero; the packed form keeps them zero.
            if (individuals % 4 != 0)
            {
                const std::uint8_t keep = std::uint8_t((1u << (2 * (individuals % 4))) - 1);
                for (std::size_t j = 0; j < end - begin; ++j)
                    packed.get_data()[j * stride + stride - 1] &= keep;
            }
            packed.remove_all_missing_markers();
            if (packed.get_width() == 0)
                return basic_packed_genotypes<TChar>(individuals, 0);
            return packed;
        }

        static unsigned long long _file_size(std::FILE* file, const std::string& path)
        {
            if (std::fseek(file, 0, SEEK_END) != 0)
                throw basic_error<char>() << "failed to read '" << path << "'";
            const long end = std::ftell(file);
            if (end < 0)
                throw basic_error<char>() << "failed to read '" << path << "'";
            return static_cast<unsigned long long>(end);
        }

        /// Counts the non-blank lines of a .fam or .bim, each of which must
        /// have six fields; what names what the lines are.
        static std::size_t _count_lines(const std::string& path, const char* what)
        {
            std::ifstream in(path, std::ios::binary);
            if (!in)
                throw basic_error<char>() << "failed to open '" << path << "'";
            std::size_t count = 0;
            std::size_t number = 0;
            std::string line;
            while (std::getline(in, line))
            {
                ++number;
                const std::size_t fields = _count_fields(line);
                if (fields == 0)
                    continue;
                if (fields != 6)
                    throw basic_error<char>() << "malformed line " << number << " of '" << path
                                              << "': expected 6 fields, found " << fields;
                ++count;
            }
            if (in.bad())
                throw basic_error<char>() << "failed to read '" << path << "'";
            if (count == 0)
                throw basic_error<char>() << "no " << what << " in '" << path << "'";
            return count;
        }

        /// Words separated by blanks, tabs or a carriage return.
        static std::size_t _count_fields(const std::string& line)
        {
            std::size_t fields = 0;
            bool in_word = false;
            for (const char c : line)
            {
                const bool space = c == ' ' || (c >= '\t' && c <= '\r');
                if (!space && !in_word)
                    ++fields;
                in_word = !space;
            }
            return fields;
        }
    };

    using bed_reader = basic_bed_reader<char>;
}

#endif
