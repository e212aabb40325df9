#ifndef TARN_GENOCONV_REFERENCE_MARKERS_HPP
#define TARN_GENOCONV_REFERENCE_MARKERS_HPP

#include <cstddef>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "genoconv/marker.hpp"
#include "tarn/text_lines.hpp"
#include "tarn/error.hpp"

namespace tarn
{
    /// A marker list (as genoconv writes beside a matrix) that a conversion
    /// is made to match: F estimated on one data set can only be applied to
    /// another whose columns are the same markers, in the same order,
    /// counting the same allele.
    template <typename TChar>
    class basic_reference_markers
    {
    public:
        typedef std::basic_string<TChar> string_type;

        /// Position returned by find for a marker the list does not hold.
        static constexpr std::size_t npos = static_cast<std::size_t>(-1);

        explicit basic_reference_markers(const std::string& path)
        {
            std::basic_ifstream<TChar> in(path);
            if (!in)
                throw basic_error<char>() << "failed to open reference markers '" << path << "'";
            string_type line;
            std::vector<string_type> fields;
            for (std::size_t number = 1; std::getline(in, line); ++number)
            {
                if (basic_text_lines<TChar>::is_blank(line))
                    continue;
                basic_text_lines<TChar>::split(line, fields);
                if (fields.size() != 4)
                    throw basic_error<char>() << "malformed line " << number << " of reference markers '" << path
                                              << "': expected id, chromosome, position and allele, found "
                                              << fields.size() << " fields";
                basic_marker<TChar> marker;
                marker.id = fields[0];
                marker.chromosome = fields[1];
                marker.position = fields[2];
                marker.allele = fields[3];
                const bool has_id = _has_id(marker);
                if (!(has_id ? _by_id : _by_place).emplace(get_key(marker), _markers.size()).second)
                    throw basic_error<char>() << "duplicate marker '" << get_key(marker) << "' on line " << number
                                              << " of reference markers '" << path << "'";
                // A place shared by markers with ids tells none of them apart.
                if (has_id && _has_place(marker))
                {
                    const auto placed = _by_place.emplace(_get_place(marker), _markers.size());
                    if (!placed.second && placed.first->second != ambiguous)
                    {
                        if (!_has_id(_markers[placed.first->second]))
                            throw basic_error<char>() << "duplicate marker '" << _get_place(marker) << "' on line "
                                                      << number << " of reference markers '" << path << "'";
                        placed.first->second = ambiguous;
                    }
                }
                _markers.push_back(marker);
            }
            if (in.bad())
                throw basic_error<char>() << "failed to read reference markers '" << path << "'";
            if (_markers.empty())
                throw basic_error<char>() << "reference markers '" << path << "' list no marker";
        }

        const std::vector<basic_marker<TChar>>& get_markers() const { return _markers; }

        /// Markers are matched by id; where either side has no id ('.'), by
        /// chromosome and position.
        std::size_t find(const basic_marker<TChar>& marker) const
        {
            if (_has_id(marker))
            {
                const auto found = _by_id.find(marker.id);
                if (found != _by_id.end())
                    return found->second;
            }
            if (!_has_place(marker))
                return npos;
            const auto found = _by_place.find(_get_place(marker));
            if (found == _by_place.end() || found->second == ambiguous)
                return npos;
            // A marker with an id is found by place only where the reference
            // gives none, so that a renamed marker is not taken for another.
            if (_has_id(marker) && _has_id(_markers[found->second]))
                return npos;
            return found->second;
        }

        static string_type get_key(const basic_marker<TChar>& marker)
        {
            return _has_id(marker) ? marker.id : _get_place(marker);
        }

    private:
        static constexpr std::size_t ambiguous = npos - 1;

        static bool _has_id(const basic_marker<TChar>& marker)
        {
            return !marker.id.empty() && marker.id != ".";
        }

        static bool _has_place(const basic_marker<TChar>& marker)
        {
            return marker.chromosome != "." && marker.position != ".";
        }

        static string_type _get_place(const basic_marker<TChar>& marker)
        {
            return marker.chromosome + ":" + marker.position;
        }

        std::vector<basic_marker<TChar>> _markers;
        std::unordered_map<string_type, std::size_t> _by_id;
        std::unordered_map<string_type, std::size_t> _by_place;
    };

    using reference_markers = basic_reference_markers<char>;
}

#endif
