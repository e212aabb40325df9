#ifndef TARN_GENOCONV_MARKER_HPP
#define TARN_GENOCONV_MARKER_HPP

#include <cstddef>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "tarn/error.hpp"
#include "tarn/text_lines.hpp"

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

        /// A line of genoconv's marker list.
        void write(std::basic_ostream<TChar>& out) const
        {
            write_fields(out);
            out << '\n';
        }

        /// The four fields every marker list starts its lines with, tab
        /// separated, with no end of line.
        void write_fields(std::basic_ostream<TChar>& out) const
        {
            out << id << '\t' << chromosome << '\t' << position << '\t' << allele;
        }

        bool has_id() const { return !id.empty() && id != "."; }

        bool has_place() const { return chromosome != "." && position != "."; }

        string_type get_place() const { return chromosome + ":" + position; }

        /// What a marker is matched by: its ID, or chromosome:position where
        /// it has none ('.').
        string_type get_key() const { return has_id() ? id : get_place(); }
    };

    /// Reads the marker lists: genoconv's (ID, chromosome, position, counted
    /// allele) and the front command's tables, which add the other allele
    /// and comment lines that start with '#'.
    template <typename TChar>
    class basic_marker_list
    {
    public:
        typedef std::basic_string<TChar> string_type;

        /// Calls take(marker, line number) for each marker line of in; blank
        /// lines are skipped. columns is 4 (genoconv's list, the other
        /// allele '.'), or 5 (a table: with the other allele, and comment
        /// lines, which are skipped; a genoconv list has none, so an ID that
        /// starts with '#' stays a marker there); what names the list in
        /// errors.
        template <typename TTake>
        static void read(std::basic_istream<TChar>& in, std::size_t columns, const std::string& what, TTake&& take)
        {
            string_type line;
            std::vector<string_type> fields;
            for (std::size_t number = 1; std::getline(in, line); ++number)
            {
                if (basic_text_lines<TChar>::is_blank(line) || (columns == 5 && line[0] == '#'))
                    continue;
                basic_text_lines<TChar>::split(line, fields);
                if (fields.size() != columns)
                    throw basic_error<char>() << "malformed line " << number << " of " << what
                                              << ": expected ID, chromosome, position"
                                              << (columns == 5 ? ", counted and other allele" : " and allele")
                                              << ", found " << fields.size() << " fields";
                basic_marker<TChar> marker;
                marker.id = fields[0];
                marker.chromosome = fields[1];
                marker.position = fields[2];
                marker.allele = fields[3];
                marker.other_allele = columns == 5 ? fields[4] : string_type(1, TChar('.'));
                take(marker, number);
            }
            if (in.bad())
                throw basic_error<char>() << "failed to read " << what;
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
    using marker_list = basic_marker_list<char>;
    using skip_counts = basic_skip_counts<char>;
}

#endif
