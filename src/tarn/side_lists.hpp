#ifndef TARN_FRONT_SIDE_LISTS_HPP
#define TARN_FRONT_SIDE_LISTS_HPP

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

#include "genoconv/marker.hpp"
#include "tarn/text_lines.hpp"
#include "tarn/error.hpp"

namespace tarn
{
    /// The lists genoconv writes beside a .dgm or .lgm (stem.markers: ID,
    /// chromosome, position, counted allele; stem.individuals: one ID a
    /// line), which give a matrix file's columns and rows their names.
    template <typename TChar>
    class basic_side_lists
    {
    public:
        typedef std::basic_string<TChar> string_type;

        /// The markers of the matrix at path, numbered 1, 2, .. where there
        /// is no list; the other allele is not known (".").
        static std::vector<basic_marker<TChar>> markers(const std::string& path, std::size_t width)
        {
            const std::string list = _stem(path) + ".markers";
            std::vector<basic_marker<TChar>> found;
            std::basic_ifstream<TChar> in(list);
            if (!in)
            {
                for (std::size_t j = 0; j < width; ++j)
                {
                    basic_marker<TChar> m;
                    m.id = _number(j + 1);
                    m.chromosome = m.position = m.allele = m.other_allele = _unknown();
                    found.push_back(m);
                }
                return found;
            }
            basic_marker_list<TChar>::read(in, 4, "'" + list + "'",
                                           [&](const basic_marker<TChar>& m, std::size_t) { found.push_back(m); });
            if (found.size() != width)
                throw basic_error<char>() << "'" << list << "' lists " << found.size() << " markers, but '" << path
                                          << "' has " << width;
            return found;
        }

        /// The individuals of the matrix at path, numbered where there is no list.
        static std::vector<string_type> individuals(const std::string& path, std::size_t height)
        {
            const std::string list = _stem(path) + ".individuals";
            std::vector<string_type> ids;
            std::basic_ifstream<TChar> in(list);
            if (!in.is_open())
            {
                for (std::size_t i = 0; i < height; ++i)
                    ids.push_back(_number(i + 1));
                return ids;
            }
            string_type line;
            std::vector<string_type> fields;
            while (std::getline(in, line))
            {
                basic_text_lines<TChar>::split(line, fields);
                if (!fields.empty())
                    ids.push_back(fields[0]);
            }
            if (ids.size() != height)
                throw basic_error<char>() << "'" << list << "' lists " << ids.size() << " individuals, but '" << path
                                          << "' has " << height;
            return ids;
        }

        /// The lists of the matrix at path, whether or not they exist.
        static std::vector<std::string> files(const std::string& path)
        {
            return {_stem(path) + ".markers", _stem(path) + ".individuals"};
        }

    private:
        /// The path without its four-character extension (.dgm, .lgm).
        static std::string _stem(const std::string& path) { return path.substr(0, path.size() - 4); }

        static string_type _unknown() { return string_type(1, TChar('.')); }

        static string_type _number(std::size_t n)
        {
            const std::string digits = std::to_string(n);
            return string_type(digits.begin(), digits.end());
        }
    };

    using side_lists = basic_side_lists<char>;
}

#endif
