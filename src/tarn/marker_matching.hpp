#ifndef TARN_FRONT_MARKER_MATCHING_HPP
#define TARN_FRONT_MARKER_MATCHING_HPP

#include <cstddef>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "genoconv/marker.hpp"
#include "tarn/chromosome_names.hpp"

namespace tarn
{
    /// Which columns of new genotypes stand for which markers of a fit.
    /// First by ID; then, for a marker whose ID is absent, '.' or of another
    /// scheme (rsID against chr:pos), by chromosome and position, the
    /// chromosome names read one way ("chr1" is "1"). Either way the alleles
    /// must agree: a marker whose counted allele is the fit's other allele,
    /// and the other way round, is flipped (2 - copies). The rest is left
    /// out and counted, and the counts say why too few matched.
    template <typename TChar>
    class basic_marker_matching
    {
    public:
        typedef std::basic_string<TChar> string_type;
        typedef basic_marker<TChar> marker_type;

        /// One used column: the input's column, the fit's marker, whether flipped.
        struct pair
        {
            std::size_t input;
            std::size_t reference;
            bool flipped;
        };

        std::vector<pair> pairs;
        std::size_t by_id = 0;
        std::size_t by_place = 0;
        std::size_t flipped = 0;
        /// A/T and C/G markers: another strand's file counts the other
        /// allele of them with nothing to tell it by. Used, or left out
        /// where asked.
        std::size_t ambiguous = 0;
        bool ambiguous_dropped = false;
        std::size_t not_in_reference = 0;
        std::size_t allele_mismatch = 0;
        std::size_t repeated = 0;
        std::size_t reference_missing = 0;

        /// What tells the reason when few match: input markers whose ID the
        /// fit has, and of those (where both sides give a place) how many
        /// sit at the same place, at another position, or at the same
        /// position on a chromosome named otherwise.
        std::size_t ids_in_common = 0;
        std::size_t same_place = 0;
        std::size_t other_position = 0;
        std::size_t other_chromosome_name = 0;
        /// Input markers whose chromosome and position the fit has.
        std::size_t places_in_common = 0;
        /// Whether chromosome and position were left unused, since the
        /// markers with IDs in common show the positions of another build.
        bool place_unreliable = false;

        basic_marker_matching(const std::vector<marker_type>& reference, const std::vector<marker_type>& input,
                              bool drop_ambiguous = false)
            : ambiguous_dropped(drop_ambiguous)
            , _reference_size(reference.size())
            , _used(reference.size(), npos)
            , _by_its_id(reference.size(), false)
        {
            _index(reference);
            std::vector<bool> done(input.size(), false);
            for (std::size_t j = 0; j < input.size(); ++j)
                done[j] = _match_by_id(reference, input, j);
            place_unreliable = other_position + other_chromosome_name > same_place;
            for (std::size_t j = 0; j < input.size(); ++j)
                if (!done[j])
                    _match_by_place(reference, input, j);
            _describe_lists(reference, input);
            // The fit's order, so that the sums run as they would on the
            // fit's own columns.
            std::vector<pair> ordered;
            for (std::size_t r = 0; r < reference.size(); ++r)
                if (_used[r] != npos)
                    ordered.push_back(pairs[_used[r]]);
                else
                    ++reference_missing;
            pairs.swap(ordered);
        }

        /// Whether both alleles make an A/T or C/G pair, which reads the same
        /// on the other strand.
        static bool is_ambiguous(const string_type& a, const string_type& b)
        {
            if (a.size() != 1 || b.size() != 1)
                return false;
            const TChar x = _upper(a[0]);
            const TChar y = _upper(b[0]);
            return (x == 'A' && y == 'T') || (x == 'T' && y == 'A') || (x == 'C' && y == 'G') ||
                   (x == 'G' && y == 'C');
        }

        /// The counts, for the screen and the log.
        string_type describe() const
        {
            std::basic_ostringstream<TChar> out;
            out << pairs.size() << " of the fit's " << _reference_size << " markers used (" << flipped
                << " flipped to the fit's counted allele), " << by_id << " by ID and " << by_place
                << " by chromosome and position";
            if (!ambiguous_dropped)
                out << ", " << ambiguous << " of them strand-ambiguous (A/T or C/G)";
            out << "; left out: " << not_in_reference << " not in the fit, " << allele_mismatch
                << " with other alleles, " << repeated << " repeated in the input";
            if (ambiguous_dropped)
                out << ", " << ambiguous << " strand-ambiguous (A/T or C/G)";
            out << "; " << reference_missing << " of the fit's markers absent from the input";
            return out.str();
        }

        /// What a user of the results should know of the match, one line
        /// each: used markers that may count the other allele unseen, and
        /// positions that disagree with the fit's.
        std::vector<string_type> notes() const
        {
            std::vector<string_type> lines;
            if (ambiguous > 0 && !ambiguous_dropped)
            {
                std::basic_ostringstream<TChar> out;
                out << "note: " << ambiguous << " of the markers used are strand-ambiguous (A/T or C/G); "
                    << "where the input's strand is not the fit's, they count the other allele unnoticed "
                    << "(--drop-ambiguous leaves them out)";
                lines.push_back(out.str());
            }
            if (other_position + other_chromosome_name > 0)
            {
                std::basic_ostringstream<TChar> out;
                out << "note: " << other_position + other_chromosome_name << " of the " << ids_in_common
                    << " markers with IDs in common sit elsewhere in the fit (" << _differing << ")";
                if (place_unreliable)
                    out << "; the input seems to be on another build or to name its chromosomes otherwise, so "
                           "markers were matched by ID only";
                lines.push_back(out.str());
            }
            return lines;
        }

        /// Why few markers matched, for a refusal.
        string_type explain() const
        {
            std::basic_ostringstream<TChar> out;
            if (place_unreliable && other_chromosome_name > other_position)
                out << "the chromosomes are named otherwise: " << other_chromosome_name << " of the "
                    << ids_in_common << " markers with IDs in common sit at the same position on a chromosome "
                    << "of another name (" << _differing << ")";
            else if (place_unreliable)
                out << "the input seems to be on another build than the fit: positions disagree for "
                    << other_position << " of the " << ids_in_common << " markers with IDs in common ("
                    << _differing << ")";
            else if (ids_in_common == 0 && places_in_common == 0 && _names_differ)
                out << "no IDs in common, and the chromosomes are named otherwise (the fit's " << _fit_chromosomes
                    << "; the input's " << _input_chromosomes << ")";
            else if (ids_in_common == 0 && places_in_common == 0)
                out << "no IDs in common (" << _fit_ids << "; " << _input_ids << "), nor any chromosome and position";
            else if (allele_mismatch > pairs.size())
                out << allele_mismatch << " of the markers in common have other alleles";
            else
                out << "the input and the fit share few markers";
            return out.str();
        }

    private:
        static constexpr std::size_t npos = static_cast<std::size_t>(-1);
        static constexpr std::size_t ambiguous_key = npos - 1;

        enum class _orientation
        {
            same,
            flipped,
            other_alleles
        };

        std::size_t _reference_size;
        /// For each of the fit's markers, its place in pairs, or npos.
        std::vector<std::size_t> _used;
        /// The fit's markers an input marker was found by ID for.
        std::vector<bool> _by_its_id;
        std::unordered_map<string_type, std::size_t> _by_id;
        std::unordered_map<string_type, std::vector<std::size_t>> _by_place;
        /// What the messages quote of the lists: the first marker with an
        /// ID in common found elsewhere, the chromosome names and IDs each
        /// side gives, and whether no chromosome is shared for a name one
        /// side spells as no other file would.
        string_type _differing;
        string_type _fit_chromosomes;
        string_type _input_chromosomes;
        string_type _fit_ids;
        string_type _input_ids;
        bool _names_differ = false;

        static TChar _upper(TChar c) { return c >= TChar('a') && c <= TChar('z') ? TChar(c - 'a' + 'A') : c; }

        /// chromosome:position with the chromosome's one name.
        static string_type _place(const marker_type& m)
        {
            return basic_chromosome_names<TChar>::normalise(m.chromosome) + TChar(':') + m.position;
        }

        void _index(const std::vector<marker_type>& reference)
        {
            for (std::size_t r = 0; r < reference.size(); ++r)
            {
                const marker_type& m = reference[r];
                // An ID given twice tells neither apart: the input's marker
                // of that ID is not found in the fit.
                if (m.has_id())
                {
                    const auto placed = _by_id.emplace(m.id, r);
                    if (!placed.second)
                        placed.first->second = ambiguous_key;
                }
                if (m.has_place())
                    _by_place[_place(m)].push_back(r);
            }
        }

        bool _match_by_id(const std::vector<marker_type>& reference, const std::vector<marker_type>& input,
                          std::size_t j)
        {
            const marker_type& have = input[j];
            if (!have.has_id())
                return false;
            const auto found = _by_id.find(have.id);
            if (found == _by_id.end())
                return false;
            if (found->second == ambiguous_key)
            {
                ++not_in_reference;
                return true;
            }
            const std::size_t r = found->second;
            ++ids_in_common;
            _by_its_id[r] = true;
            _compare_places(input[j], reference[r]);
            _take(input[j], reference[r], j, r, by_id);
            return true;
        }

        void _compare_places(const marker_type& have, const marker_type& want)
        {
            if (!have.has_place() || !want.has_place())
                return;
            if (_place(have) == _place(want))
            {
                ++same_place;
                return;
            }
            if (have.position == want.position)
                ++other_chromosome_name;
            else
                ++other_position;
            if (_differing.empty())
                _differing = "'" + have.id + "' at " + have.chromosome + ":" + have.position + " in the input, " +
                             want.chromosome + ":" + want.position + " in the fit";
        }

        void _match_by_place(const std::vector<marker_type>& reference, const std::vector<marker_type>& input,
                             std::size_t j)
        {
            const marker_type& have = input[j];
            const auto found = have.has_place() ? _by_place.find(_place(have)) : _by_place.end();
            if (found == _by_place.end())
            {
                ++not_in_reference;
                return;
            }
            ++places_in_common;
            if (place_unreliable)
            {
                ++not_in_reference;
                return;
            }
            // Several of the fit's markers at one place (the alleles of one
            // site split): the alleles choose, and must choose one. A marker
            // of the fit found by its ID has its match; another at its place
            // is another variant, or a copy under another name.
            std::size_t chosen = npos;
            std::size_t fitting = 0;
            for (const std::size_t r : found->second)
                if (!_by_its_id[r] && _orient(have, reference[r]) != _orientation::other_alleles)
                {
                    chosen = r;
                    ++fitting;
                }
            if (fitting == 1)
                _take(have, reference[chosen], j, chosen, by_place);
            else if (fitting > 1)
                ++repeated;
            // Where the input names the marker, its place was a guess
            // across ID schemes, and a place holding other alleles is
            // another marker; without a name, the place is the marker.
            else if (have.has_id())
                ++not_in_reference;
            else
                ++allele_mismatch;
        }

        /// Pairs input marker j with the fit's marker r where their alleles
        /// agree and r is not taken; counted in way where it is.
        void _take(const marker_type& have, const marker_type& want, std::size_t j, std::size_t r, std::size_t& way)
        {
            const _orientation orientation = _orient(have, want);
            if (orientation == _orientation::other_alleles)
            {
                ++allele_mismatch;
                return;
            }
            if (_used[r] != npos)
            {
                ++repeated;
                return;
            }
            if (is_ambiguous(want.allele, want.other_allele) || is_ambiguous(have.allele, have.other_allele))
            {
                ++ambiguous;
                if (ambiguous_dropped)
                    return;
            }
            const bool flip = orientation == _orientation::flipped;
            _used[r] = pairs.size();
            pairs.push_back({j, r, flip});
            flipped += flip;
            ++way;
        }

        static _orientation _orient(const marker_type& have, const marker_type& want)
        {
            if (have.allele == "." && want.allele == ".")
                return _orientation::same; // both from lists that name no alleles: taken as they are
            if (_same(have.allele, want.allele) && _compatible(have.other_allele, want.other_allele))
                return _orientation::same;
            if (_same(have.other_allele, want.allele) && _compatible(have.allele, want.other_allele))
                return _orientation::flipped;
            return _orientation::other_alleles;
        }

        static bool _same(const string_type& a, const string_type& b) { return a != "." && a == b; }

        /// An allele that is not known ('.', as a .dgm's list leaves it)
        /// agrees with any.
        static bool _compatible(const string_type& a, const string_type& b) { return a == "." || b == "." || a == b; }

        void _describe_lists(const std::vector<marker_type>& reference, const std::vector<marker_type>& input)
        {
            _fit_chromosomes = _chromosome_examples(reference);
            _input_chromosomes = _chromosome_examples(input);
            _fit_ids = _ids(reference, "the fit");
            _input_ids = _ids(input, "the input");
            std::set<string_type> fit;
            bool unknown = false;
            for (const marker_type& m : reference)
                if (m.has_place())
                {
                    fit.insert(basic_chromosome_names<TChar>::normalise(m.chromosome));
                    unknown = unknown || !basic_chromosome_names<TChar>::is_known(m.chromosome);
                }
            bool shared = false;
            bool placed = false;
            for (const marker_type& m : input)
                if (m.has_place())
                {
                    placed = true;
                    shared = shared || fit.count(basic_chromosome_names<TChar>::normalise(m.chromosome)) != 0;
                    unknown = unknown || !basic_chromosome_names<TChar>::is_known(m.chromosome);
                }
            _names_differ = !fit.empty() && placed && !shared && unknown;
        }

        /// The first few distinct chromosome names of markers, quoted.
        static string_type _chromosome_examples(const std::vector<marker_type>& markers)
        {
            std::vector<string_type> seen;
            for (const marker_type& m : markers)
            {
                if (!m.has_place())
                    continue;
                bool known = false;
                for (const string_type& s : seen)
                    known = known || s == m.chromosome;
                if (!known)
                    seen.push_back(m.chromosome);
                if (seen.size() == 3)
                    break;
            }
            std::basic_ostringstream<TChar> out;
            for (std::size_t s = 0; s < seen.size(); ++s)
                out << (s == 0 ? "" : ", ") << "'" << seen[s] << "'";
            if (seen.empty())
                out << "none";
            return out.str();
        }

        /// Whose IDs, as an example: "the fit's IDs are like 'rs3'".
        static string_type _ids(const std::vector<marker_type>& markers, const string_type& whose)
        {
            for (const marker_type& m : markers)
                if (m.has_id())
                    return whose + "'s IDs are like '" + m.id + "'";
            return whose + " gives no IDs";
        }
    };

    using marker_matching = basic_marker_matching<char>;
}

#endif
