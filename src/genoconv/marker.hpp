#ifndef TARN_GENOCONV_MARKER_HPP
#define TARN_GENOCONV_MARKER_HPP

#include <cstddef>
#include <ostream>
#include <string>

namespace tarn
{
    /// What the marker list records of one written column, so that results
    /// can be joined back to the input: the allele whose copies the cells
    /// count is the one F will hold the frequency of.
    template <typename TChar>
    class basic_marker
    {
    public:
        typedef std::basic_string<TChar> string_type;

        string_type id;
        string_type chromosome;
        string_type position;
        string_type allele;
        /// The allele the cells do not count; not written, but it tells
        /// whether a marker can be flipped to another list's counted allele.
        string_type other_allele;

        void write(std::basic_ostream<TChar>& out) const
        {
            out << id << '\t' << chromosome << '\t' << position << '\t' << allele << '\n';
        }
    };

    /// What the readers dropped or changed on the way; the converter adds the
    /// markers it drops itself and reports them all.
    template <typename TChar>
    class basic_skip_counts
    {
    public:
        std::size_t markers_read = 0;
        std::size_t multiallelic = 0;
        std::size_t no_alternate = 0;
        std::size_t all_missing = 0;
        std::size_t non_diploid_calls = 0;
        std::size_t zero_likelihood_calls = 0;
        std::size_t symbolic_only = 0;
        std::size_t symbolic_ignored = 0;
        std::size_t not_snp = 0;
        std::size_t not_pass = 0;
        std::size_t non_autosomal = 0;
        std::size_t kept_for_other_field = 0;
        std::size_t flipped = 0;
        std::size_t not_in_reference = 0;
        std::size_t missing_from_input = 0;
        std::size_t allele_mismatch = 0;
        std::size_t duplicate_in_input = 0;
    };

    using marker = basic_marker<char>;
    using skip_counts = basic_skip_counts<char>;
}

#endif
