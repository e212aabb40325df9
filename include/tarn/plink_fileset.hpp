#ifndef TARN_PLINK_FILESET_HPP
#define TARN_PLINK_FILESET_HPP

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tarn/error.hpp"
#include "tarn/text_lines.hpp"

namespace tarn
{
    /// A SNP-major PLINK fileset (prefix.bed with prefix.bim and prefix.fam
    /// beside it), read by the fitting programs as blocks of calls (see
    /// bed_reader.hpp) and by genoconv one marker at a time. Calls count
    /// copies of A1, the allele in the .bim's fifth column. The .fam gives
    /// the individuals and the .bim the markers, one non-blank line of six
    /// fields each; the .bed's size is checked against both before any call
    /// is read.
    ///
    /// The three are regular files: the .bed's size must be known, and a
    /// pipe would hang the reader (a FIFO with no writer) or be read once
    /// where the reader needs twice.
    template <typename TChar>
    class basic_plink_fileset
    {
    public:
        typedef std::basic_string<TChar> string_type;

        /// A call that is missing, beside 0, 1 and 2 copies of A1.
        static constexpr unsigned missing = 3;

        /// Opens the fileset of the .bed file path and checks it.
        explicit basic_plink_fileset(const std::string& path)
            : _bed_path(path)
        {
            const std::string prefix = path.size() >= 4 ? path.substr(0, path.size() - 4) : path;
            _fam_path = prefix + ".fam";
            _bim_path = prefix + ".bim";
            std::vector<string_type> fields;
            _scan_lines(_fam_path, "individuals", [this, &fields](const string_type& line) {
                basic_text_lines<TChar>::split(line, fields);
                _individuals.push_back(fields[1]);
            });
            _marker_count = _scan_lines(_bim_path, "markers", [](const string_type&) {});
            _stride = (_individuals.size() + 3) / 4;
            _open_bed();
        }

        basic_plink_fileset(const basic_plink_fileset&) = delete;
        basic_plink_fileset& operator=(const basic_plink_fileset&) = delete;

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

        /// The blocks of the markers [begin, begin + count), read into
        /// get_stride() * count bytes at out; not to be mixed with next().
        void read_blocks(std::size_t begin, std::size_t count, unsigned char* out)
        {
            const std::size_t bytes = _stride * count;
            const long offset = static_cast<long>(3 + static_cast<unsigned long long>(_stride) * begin);
            if (std::fseek(_bed.get(), offset, SEEK_SET) != 0 || std::fread(out, 1, bytes, _bed.get()) != bytes)
                throw basic_error<char>() << "failed to read '" << _bed_path << "'";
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

        /// Passes each non-blank line of a .fam or .bim, which must have six
        /// fields, to each_line; returns their count. what names what the
        /// lines are.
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
            while (std::getline(in, line))
            {
                ++number;
                const std::size_t fields = basic_text_lines<TChar>::count_fields(line);
                if (fields == 0)
                    continue;
                if (fields != 6)
                    throw basic_error<char>() << "malformed line " << number << " of '" << path
                                              << "': expected 6 fields, found " << fields;
                each_line(line);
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

    using plink_fileset = basic_plink_fileset<char>;
}

#endif
