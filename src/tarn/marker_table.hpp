#ifndef TARN_FRONT_MARKER_TABLE_HPP
#define TARN_FRONT_MARKER_TABLE_HPP

#include <cstddef>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "genoconv/marker.hpp"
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

        static void write_marker(const marker_type& m, std::basic_ostream<TChar>& out)
        {
            m.write_fields(out);
            out << '\t' << m.other_allele << '\n';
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
            d.marker.write_fields(out);
            out << '\t' << d.marker.other_allele << '\t' << d.reason << '\n';
        }

        /// The markers of a table, comment lines skipped.
        static std::vector<marker_type> read(const std::string& path)
        {
            std::basic_ifstream<TChar> in(path);
            if (!in)
                throw basic_error<char>() << "failed to open marker table '" << path << "'";
            std::vector<marker_type> markers;
            basic_marker_list<TChar>::read(in, 5, "marker table '" + path + "'",
                                           [&](const marker_type& m, std::size_t) { markers.push_back(m); });
            return markers;
        }
    };

    using dropped_marker = basic_dropped_marker<char>;
    using marker_table = basic_marker_table<char>;
}

#endif
