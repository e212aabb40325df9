#ifndef TARN_GENOCONV_BEAGLE_READER_HPP
#define TARN_GENOCONV_BEAGLE_READER_HPP

#include <charconv>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "genoconv/hts_handles.hpp"
#include "genoconv/marker.hpp"
#include "tarn/text_lines.hpp"
#include "tarn/error.hpp"

namespace tarn
{
    /// Streams a beagle genotype-likelihood file, plain or gzip-compressed:
    /// a header 'marker allele1 allele2' followed by three columns per
    /// individual, then one line per marker with the likelihoods of
    /// allele1/allele1, allele1/allele2 and allele2/allele2 for each
    /// individual. The counted allele is allele2, so the three values are
    /// L(0), L(1) and L(2) as they stand.
    template <typename TChar>
    class basic_beagle_reader
    {
    public:
        typedef std::basic_string<TChar> string_type;

        explicit basic_beagle_reader(const std::string& path)
            : _path(path)
        {
            basic_hts_handles<TChar>::silence();
            _file.reset(hts_open(path.c_str(), "r"));
            if (!_file)
            {
                // htslib refuses files it cannot classify as well as files
                // it cannot open; only the second kind is an opening failure.
                std::error_code ignored;
                if (std::filesystem::is_regular_file(path, ignored) && std::ifstream(path))
                    throw basic_error<char>() << "'" << path << "' is not a beagle file";
                throw basic_error<char>() << "failed to open '" << path << "'";
            }
            if (!_next_line())
                throw basic_error<char>() << "'" << path << "' is empty";
            basic_text_lines<TChar>::split(_line_text(), _fields);
            if (_fields.size() < 6 || _fields.size() % 3 != 0)
                throw basic_error<char>() << "'" << path << "' does not start with a beagle header: "
                                          << "expected 'marker allele1 allele2' and three columns per individual, found "
                                          << _fields.size() << " columns";
            for (std::size_t c = 3; c < _fields.size(); c += 3)
                _individuals.push_back(_fields[c]);
        }

        const std::vector<string_type>& get_individuals() const { return _individuals; }
        const basic_skip_counts<TChar>& get_counts() const { return _counts; }

        /// The next marker; false after the last. likelihoods gets three
        /// blocks of one value per individual: L(0), then L(1), then L(2).
        bool read(basic_marker<TChar>& marker, std::vector<double>& likelihoods)
        {
            do
            {
                if (!_next_line())
                    return false;
            } while (basic_text_lines<TChar>::is_blank(_line_text()));
            basic_text_lines<TChar>::split(_line_text(), _fields);
            const std::size_t n = _individuals.size();
            if (_fields.size() != 3 + 3 * n)
                throw basic_error<char>() << "line " << _line_number << " of '" << _path << "' has "
                                          << _fields.size() << " columns, expected " << (3 + 3 * n);
            marker.id = _fields[0];
            _split_id(marker);
            marker.allele = _fields[2];
            marker.other_allele = _fields[1];
            likelihoods.resize(3 * n);
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t g = 0; g < 3; ++g)
                    likelihoods[g * n + i] = _parse(3 + 3 * i + g);
            ++_counts.markers_read;
            return true;
        }

    private:
        bool _next_line()
        {
            const int status = hts_getline(_file.get(), '\n', _line.get());
            if (status == -1)
                return false;
            if (status < -1)
                throw basic_error<char>() << "failed to read line " << (_line_number + 1) << " of '" << _path
                                          << "': the file is truncated or corrupt";
            ++_line_number;
            return true;
        }

        string_type _line_text() const
        {
            return string_type(_line.data(), _line.size());
        }

        /// Likelihoods are non-negative finite numbers in plain decimal or
        /// exponent notation.
        double _parse(std::size_t column) const
        {
            const string_type& text = _fields[column];
            double value = 0.0;
            const char* first = text.data();
            const char* last = first + text.size();
            const std::from_chars_result result = std::from_chars(first, last, value);
            if (result.ec != std::errc() || result.ptr != last || !std::isfinite(value) || value < 0.0)
                throw basic_error<char>() << "invalid likelihood '" << text << "' on line " << _line_number
                                          << ", column " << (column + 1) << " of '" << _path << "'";
            return value;
        }

        /// Marker names such as 1_14000023 are chromosome_position; other
        /// names give no location.
        static void _split_id(basic_marker<TChar>& marker)
        {
            const std::size_t underscore = marker.id.find_last_of('_');
            const bool located = underscore != string_type::npos && underscore > 0 &&
                                 underscore + 1 < marker.id.size() &&
                                 marker.id.find_first_not_of("0123456789", underscore + 1) == string_type::npos;
            marker.chromosome = located ? marker.id.substr(0, underscore) : string_type(".");
            marker.position = located ? marker.id.substr(underscore + 1) : string_type(".");
        }

        std::string _path;
        typename basic_hts_handles<TChar>::file_ptr _file;
        typename basic_hts_handles<TChar>::line _line;
        std::size_t _line_number = 0;
        std::vector<string_type> _individuals;
        std::vector<string_type> _fields;
        basic_skip_counts<TChar> _counts;
    };

    using beagle_reader = basic_beagle_reader<char>;
}

#endif
