#ifndef TARN_BED_READER_HPP
#define TARN_BED_READER_HPP

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tarn/error.hpp"
#include "tarn/packed_genotypes.hpp"
#include "tarn/text_lines.hpp"

namespace tarn
{
    /// Reads a SNP-major PLINK fileset (prefix.bed with prefix.bim and
    /// prefix.fam beside it), for the fitting programs as packed hard calls
    /// and for genoconv one marker at a time. Calls count copies of A1, the
    /// allele in the .bim's fifth column. The .fam gives the individuals and
    /// the .bim the markers, one non-blank line of six fields each; the
    /// .bed's size is checked against both before any call is read.
    ///
    /// The three are regular files: the .bed's size must be known, and a
    /// pipe would hang the reader (a FIFO with no writer) or be read once
    /// where the reader needs twice.
    template <typename TChar>
    class basic_bed_reader
    {
    public:
        typedef std::basic_string<TChar> string_type;

        /// A call that is missing, beside 0, 1 and 2 copies of A1.
        static constexpr unsigned missing = 3;

        /// Opens the fileset of the .bed file path and checks it.
        explicit basic_bed_reader(const std::string& path)
            : _bed_path(path)
        {
            const std::string prefix = path.size() >= 4 ? path.substr(0, path.size() - 4) : path;
            _fam_path = prefix + ".fam";
            _bim_path = prefix + ".bim";
            _scan_lines(_fam_path, "individuals",
                        [this](const std::vector<string_type>& fields) { _individuals.push_back(fields[1]); });
            _marker_count = _scan_lines(_bim_path, "markers", [](const std::vector<string_type>&) {});
            _stride = (_individuals.size() + 3) / 4;
            _open_bed();
        }

        basic_bed_reader(const basic_bed_reader&) = delete;
        basic_bed_reader& operator=(const basic_bed_reader&) = delete;

        /// The second field of every .fam line.
        const std::vector<string_type>& get_individuals() const { return _individuals; }
        std::size_t get_marker_count() const { return _marker_count; }
        /// Bytes per marker in the .bed.
        std::size_t get_stride() const { return _stride; }

        /// The next marker's six .bim fields and its get_stride() bytes of
        /// calls; false after the last.
        bool next(std::vector<string_type>& fields, std::vector<unsigned char>& block)
        {
            if (_next_marker == _marker_count)
                return false;
            if (_next_marker == 0)
            {
                _bim.open(_bim_path, std::ios::binary);
                if (!_bim)
                    throw basic_error<char>() << "failed to open '" << _bim_path << "'";
                if (std::fseek(_bed.get(), 3, SEEK_SET) != 0)
                    throw basic_error<char>() << "failed to read '" << _bed_path << "'";
            }
            string_type line;
            while (std::getline(_bim, line) && basic_text_lines<TChar>::is_blank(line))
            {
            }
            if (!_bim)
                throw basic_error<char>() << "failed to read '" << _bim_path << "'";
            basic_text_lines<TChar>::split(line, fields);
            if (fields.size() != 6)
                throw basic_error<char>() << "failed to read '" << _bim_path << "'";
            block.resize(_stride);
            if (std::fread(block.data(), 1, _stride, _bed.get()) != _stride)
                throw basic_error<char>() << "failed to read '" << _bed_path << "'";
            ++_next_marker;
            return true;
        }

        /// The call of individual i in a marker's block: copies of A1, or
        /// missing. Two bits per individual, lowest bits first: 00 two
        /// copies, 01 missing, 10 one copy, 11 none.
        static unsigned get_call(const unsigned char* block, std::size_t i)
        {
            static constexpr unsigned char calls[4] = {2, missing, 1, 0};
            return calls[(block[i / 4] >> (2 * (i % 4))) & 3];
        }

        /// The markers [begin, end) of the fileset as packed calls: only
        /// those blocks' bytes are read, and of them the markers with a call
        /// kept in order, with every individual (so a range can keep none).
        basic_packed_genotypes<TChar> read_packed(std::size_t begin, std::size_t end)
        {
            const std::size_t individuals = _individuals.size();
            basic_packed_genotypes<TChar> packed(individuals, end - begin);
            const long offset = static_cast<long>(3 + static_cast<unsigned long long>(_stride) * begin);
            if (std::fseek(_bed.get(), offset, SEEK_SET) != 0 ||
                std::fread(packed.get_data(), 1, packed.get_byte_count(), _bed.get()) != packed.get_byte_count())
                throw basic_error<char>() << "failed to read '" << _bed_path << "'";
            // The spare bits of each block's last byte are PLINK's padding,
            // which writers need not zero; the packed form keeps them zero.
            if (individuals % 4 != 0)
            {
                const std::uint8_t keep = std::uint8_t((1u << (2 * (individuals % 4))) - 1);
                for (std::size_t j = 0; j < end - begin; ++j)
                    packed.get_data()[j * _stride + _stride - 1] &= keep;
            }
            packed.remove_all_missing_markers();
            if (packed.get_width() == 0)
                return basic_packed_genotypes<TChar>(individuals, 0);
            return packed;
        }

        /// Every marker with a call, of the fileset whose .bed is path. A
        /// marker with every call missing is left out, as the conversion to
        /// a .dgm leaves it out, so that a fit on the fileset and on its .dgm
        /// are the same fit.
        static basic_packed_genotypes<TChar> read(const std::string& path)
        {
            basic_packed_genotypes<TChar> packed =
                read_markers(path, [](std::size_t markers) { return std::make_pair(std::size_t(0), markers); });
            check_kept(path, packed.get_width());
            return packed;
        }

        /// The markers [begin, end) = choose(J) of the fileset's J, every
        /// check but check_kept's made as read makes them.
        template <typename TChoose>
        static basic_packed_genotypes<TChar> read_markers(const std::string& path, TChoose&& choose)
        {
            basic_bed_reader reader(path);
            const std::pair<std::size_t, std::size_t> range = choose(reader.get_marker_count());
            return reader.read_packed(range.first, range.second);
        }

        /// Fails as read does when no marker of the fileset has a call;
        /// kept counts the markers left.
        static void check_kept(const std::string& path, std::size_t kept)
        {
            if (kept == 0)
                throw basic_error<char>() << "every call of every marker in '" << path << "' is missing";
        }

    private:
        struct _closer
        {
            void operator()(std::FILE* file) const { std::fclose(file); }
        };

        /// Fails unless path can be opened as a regular file.
        static void _check_regular(const std::string& path)
        {
            struct stat status;
            if (::stat(path.c_str(), &status) != 0)
                throw basic_error<char>() << "failed to open '" << path << "'";
            if (!S_ISREG(status.st_mode))
                throw basic_error<char>() << "'" << path << "' is not a regular file";
        }

        /// Passes the fields of each non-blank line of a .fam or .bim, which
        /// must have six, to each_line; returns their count. what names what
        /// the lines are.
        template <typename TEach>
        static std::size_t _scan_lines(const std::string& path, const char* what, TEach each_line)
        {
            _check_regular(path);
            std::basic_ifstream<TChar> in(path, std::ios::binary);
            if (!in)
                throw basic_error<char>() << "failed to open '" << path << "'";
            std::size_t count = 0;
            std::size_t number = 0;
            string_type line;
            std::vector<string_type> fields;
            while (std::getline(in, line))
            {
                ++number;
                basic_text_lines<TChar>::split(line, fields);
                if (fields.empty())
                    continue;
                if (fields.size() != 6)
                    throw basic_error<char>() << "malformed line " << number << " of '" << path
                                              << "': expected 6 fields, found " << fields.size();
                each_line(fields);
                ++count;
            }
            if (in.bad())
                throw basic_error<char>() << "failed to read '" << path << "'";
            if (count == 0)
                throw basic_error<char>() << "no " << what << " in '" << path << "'";
            return count;
        }

        /// Checks the magic number, the mode and the size, so that a
        /// truncated or mismatched file fails before any call is used.
        void _open_bed()
        {
            _check_regular(_bed_path);
            _bed.reset(std::fopen(_bed_path.c_str(), "rb"));
            if (!_bed)
                throw basic_error<char>() << "failed to open '" << _bed_path << "'";
            unsigned char head[3] = {0, 0, 0};
            const std::size_t got = std::fread(head, 1, 3, _bed.get());
            if (got < 2 || head[0] != 0x6c || head[1] != 0x1b)
                throw basic_error<char>() << "'" << _bed_path << "' is not a PLINK .bed file (wrong magic number)";
            if (got < 3)
                throw basic_error<char>() << "'" << _bed_path << "' is truncated: it ends in its header";
            if (head[2] == 0x00)
                throw basic_error<char>() << "'" << _bed_path
                                          << "' is in individual-major mode; only SNP-major .bed files are supported";
            if (head[2] != 0x01)
                throw basic_error<char>() << "'" << _bed_path << "' has an unknown mode byte " << unsigned(head[2]);
            struct stat status;
            if (::fstat(::fileno(_bed.get()), &status) != 0)
                throw basic_error<char>() << "failed to read '" << _bed_path << "'";
            const unsigned long long size = static_cast<unsigned long long>(status.st_size);
            const unsigned long long expected = 3ull + static_cast<unsigned long long>(_stride) * _marker_count;
            if (size != expected)
                throw basic_error<char>() << "'" << _bed_path
                                          << (size < expected ? "' is truncated: " : "' does not match its .bim and .fam: ")
                                          << _individuals.size() << " individuals and " << _marker_count
                                          << " markers need " << expected << " bytes, but it has " << size;
        }

        std::string _bed_path;
        std::string _fam_path;
        std::string _bim_path;
        std::vector<string_type> _individuals;
        std::size_t _marker_count = 0;
        std::size_t _stride = 0;
        std::size_t _next_marker = 0;
        std::unique_ptr<std::FILE, _closer> _bed;
        std::basic_ifstream<TChar> _bim;
    };

    using bed_reader = basic_bed_reader<char>;
}

#endif
