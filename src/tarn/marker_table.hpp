#ifndef TARN_FRONT_MARKER_TABLE_HPP
#define TARN_FRONT_MARKER_TABLE_HPP

#include <cstddef>
#include <fstream>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "genoconv/marker.hpp"
#include "tarn/text_lines.hpp"
#include "tarn/error.hpp"

namespace tarn
{
    /// A marker the front command left out of a fit, and why.
    template <typename TChar>
    struct basic_dropped_marker
    {
        basic_marker<TChar> marker;
        std::basic_string<TChar> reason;
    };

    /// The PREFIX.K.markers file: one line per column of PREFIX.K.P, in its
    /// order (ID, chromosome, position, counted allele, other allele, tab
    /// separated), then one comment line per marker left out, with the
    /// reason. Comment lines start with '#', which read.table and most
    /// readers of such tables skip, so the file joins line for line to P.
    template <typename TChar>
    class basic_marker_table
    {
    public:
        typedef std::basic_string<TChar> string_type;
        typedef basic_marker<TChar> marker_type;

        static constexpr std::size_t npos = static_cast<std::size_t>(-1);

        static void write_marker(const marker_type& m, std::basic_ostream<TChar>& out)
        {
            out << m.id << '\t' << m.chromosome << '\t' << m.position << '\t' << m.allele << '\t' << m.other_allele
                << '\n';
        }

        static void write(const std::vector<marker_type>& kept, const std::vector<basic_dropped_marker<TChar>>& dropped,
                          std::basic_ostream<TChar>& out)
        {
            for (const marker_type& m : kept)
                write_marker(m, out);
            for (const basic_dropped_marker<TChar>& d : dropped)
            {
                out << "#dropped\t";
                write_marker_reason(d, out);
            }
        }

        static void write_marker_reason(const basic_dropped_marker<TChar>& d, std::basic_ostream<TChar>& out)
        {
            const marker_type& m = d.marker;
            out << m.id << '\t' << m.chromosome << '\t' << m.position << '\t' << m.allele << '\t' << m.other_allele
                << '\t' << d.reason << '\n';
        }

        /// The markers of a table, comment lines skipped.
        static std::vector<marker_type> read(const std::string& path)
        {
            std::basic_ifstream<TChar> in(path);
            if (!in)
                throw basic_error<char>() << "failed to open marker table '" << path << "'";
            std::vector<marker_type> markers;
            std::vector<string_type> fields;
            string_type line;
            for (std::size_t number = 1; std::getline(in, line); ++number)
            {
                if (basic_text_lines<TChar>::is_blank(line) || line[0] == '#')
                    continue;
                basic_text_lines<TChar>::split(line, fields);
                if (fields.size() != 5)
                    throw basic_error<char>() << "malformed line " << number << " of marker table '" << path
                                              << "': expected ID, chromosome, position, counted and other allele, found "
                                              << fields.size() << " fields";
                marker_type m;
                m.id = fields[0];
                m.chromosome = fields[1];
                m.position = fields[2];
                m.allele = fields[3];
                m.other_allele = fields[4];
                markers.push_back(m);
            }
            if (in.bad())
                throw basic_error<char>() << "failed to read marker table '" << path << "'";
            return markers;
        }

        /// The key a marker is matched by: its ID, or chromosome:position
        /// where it has none ('.').
        static string_type key_of(const marker_type& m)
        {
            if (!m.id.empty() && m.id != ".")
                return m.id;
            return m.chromosome + ":" + m.position;
        }

        /// Position of every key; a key given twice makes both ambiguous.
        static std::unordered_map<string_type, std::size_t> index(const std::vector<marker_type>& markers)
        {
            std::unordered_map<string_type, std::size_t> positions;
            for (std::size_t j = 0; j < markers.size(); ++j)
            {
                const auto placed = positions.emplace(key_of(markers[j]), j);
                if (!placed.second)
                    placed.first->second = npos;
            }
            return positions;
        }
    };

    using dropped_marker = basic_dropped_marker<char>;
    using marker_table = basic_marker_table<char>;
}

#endif
