#ifndef TARN_FRONT_MARKER_MATCHING_HPP
#define TARN_FRONT_MARKER_MATCHING_HPP

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "genoconv/marker.hpp"
#include "tarn/marker_table.hpp"

namespace tarn
{
    /// Which columns of new genotypes stand for which markers of a fit: by
    /// ID (chromosome:position where a marker has none), then by alleles. A
    /// marker whose counted allele is the fit's other allele, and the other
    /// way round, is flipped (2 - copies). The rest is left out and counted.
    template <typename TChar>
    class basic_marker_matching
    {
    public:
        typedef basic_marker<TChar> marker_type;

        /// One used column: the input's column, the fit's marker, whether flipped.
        struct pair
        {
            std::size_t input;
            std::size_t reference;
            bool flipped;
        };

        std::vector<pair> pairs;
        std::size_t flipped = 0;
        std::size_t not_in_reference = 0;
        std::size_t allele_mismatch = 0;
        std::size_t repeated = 0;
        std::size_t reference_missing = 0;

        basic_marker_matching(const std::vector<marker_type>& reference, const std::vector<marker_type>& input)
        {
            const auto positions = basic_marker_table<TChar>::index(reference);
            std::vector<std::size_t> used(reference.size(), npos);
            for (std::size_t j = 0; j < input.size(); ++j)
            {
                const auto found = positions.find(input[j].get_key());
                if (found == positions.end() || found->second == basic_marker_table<TChar>::npos)
                {
                    ++not_in_reference;
                    continue;
                }
                const std::size_t r = found->second;
                const marker_type& want = reference[r];
                const marker_type& have = input[j];
                bool flip = false;
                if (have.allele == "." && want.allele == ".")
                    flip = false; // both from lists that name no alleles: taken as they are
                else if (_same(have.allele, want.allele) && _compatible(have.other_allele, want.other_allele))
                    flip = false;
                else if (_same(have.other_allele, want.allele) && _compatible(have.allele, want.other_allele))
                    flip = true;
                else
                {
                    ++allele_mismatch;
                    continue;
                }
                if (used[r] != npos)
                {
                    ++repeated;
                    continue;
                }
                used[r] = pairs.size();
                pairs.push_back({j, r, flip});
                flipped += flip;
            }
            // The fit's order, so that the sums run as they would on the
            // fit's own columns.
            std::vector<pair> ordered;
            for (std::size_t r = 0; r < reference.size(); ++r)
                if (used[r] != npos)
                    ordered.push_back(pairs[used[r]]);
                else
                    ++reference_missing;
            pairs.swap(ordered);
        }

    private:
        static constexpr std::size_t npos = static_cast<std::size_t>(-1);

        static bool _same(const std::basic_string<TChar>& a, const std::basic_string<TChar>& b)
        {
            return a != "." && a == b;
        }

        /// An allele that is not known ('.', as a .dgm's list leaves it)
        /// agrees with any.
        static bool _compatible(const std::basic_string<TChar>& a, const std::basic_string<TChar>& b)
        {
            return a == "." || b == "." || a == b;
        }
    };

    using marker_matching = basic_marker_matching<char>;
}

#endif
