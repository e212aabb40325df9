#ifndef TARN_GENOCONV_REFERENCE_MARKERS_HPP
#define TARN_GENOCONV_REFERENCE_MARKERS_HPP

#include <cstddef>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "genoconv/marker.hpp"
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
            const std::string what = "reference markers '" + path + "'";
            basic_marker_list<TChar>::read(in, 4, what, [&](const basic_marker<TChar>& marker, std::size_t number) {
                if (!(marker.has_id() ? _by_id : _by_place).emplace(marker.get_key(), _markers.size()).second)
                    throw basic_error<char>() << "duplicate marker '" << marker.get_key() << "' on line " << number
                                              << " of " << what;
                // A place shared by markers with ids tells none of them apart.
                if (marker.has_id() && marker.has_place())
                {
                    const auto placed = _by_place.emplace(marker.get_place(), _markers.size());
                    if (!placed.second && placed.first->second != ambiguous)
                    {
                        if (!_markers[placed.first->second].has_id())
                            throw basic_error<char>() << "duplicate marker '" << marker.get_place() << "' on line "
                                                      << number << " of " << what;
                        placed.first->second = ambiguous;
                    }
                }
                _markers.push_back(marker);
            });
            if (_markers.empty())
                throw basic_error<char>() << "reference markers '" << path << "' list no marker";
        }

        const std::vector<basic_marker<TChar>>& get_markers() const { return _markers; }

        /// Markers are matched by id; where either side has no id ('.'), by
        /// chromosome and position.
        std::size_t find(const basic_marker<TChar>& marker) const
        {
            if (marker.has_id())
            {
                const auto found = _by_id.find(marker.id);
                if (found != _by_id.end())
                    return found->second;
            }
            if (!marker.has_place())
                return npos;
            const auto found = _by_place.find(marker.get_place());
            if (found == _by_place.end() || found->second == ambiguous)
                return npos;
            // A marker with an id is found by place only where the reference
            // gives none, so that a renamed marker is not taken for another.
            if (marker.has_id() && _markers[found->second].has_id())
                return npos;
            return found->second;
        }

    private:
        static constexpr std::size_t ambiguous = npos - 1;

        std::vector<basic_marker<TChar>> _markers;
        std::unordered_map<string_type, std::size_t> _by_id;
        std::unordered_map<string_type, std::size_t> _by_place;
    };

    using reference_markers = basic_reference_markers<char>;
}

#endif
