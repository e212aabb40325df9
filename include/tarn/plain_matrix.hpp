#ifndef TARN_PLAIN_MATRIX_HPP
#define TARN_PLAIN_MATRIX_HPP

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <istream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tarn/error.hpp"
#include "tarn/matrix.hpp"

namespace tarn
{
    /// The .Q and .P layout of the field's plotting and alignment tools and
    /// of read.table: one line per row, values with six decimals separated
    /// by single blanks, no size line. P is written from F [K x J] as its
    /// transpose, one line per marker.
    template <typename T>
    class basic_plain_matrix
    {
    public:
        static constexpr int decimals = 6;

        static void write(const basic_matrix<T>& m, bool transposed, std::ostream& out)
        {
            const std::size_t rows = transposed ? m.get_width() : m.get_height();
            const std::size_t columns = transposed ? m.get_height() : m.get_width();
            std::string line;
            char cell[64];
            for (std::size_t r = 0; r < rows; ++r)
            {
                line.clear();
                for (std::size_t c = 0; c < columns; ++c)
                {
                    const T value = transposed ? m(c, r) : m(r, c);
                    const int n = std::snprintf(cell, sizeof cell, "%.*f", decimals, static_cast<double>(value));
                    if (c != 0)
                        line += ' ';
                    line.append(cell, static_cast<std::size_t>(n));
                }
                line += '\n';
                out << line;
            }
        }

        /// Reads a file of this layout as rows x columns, every value a
        /// number in [0, 1]; what names the file in the messages.
        static basic_matrix<T> read(const std::string& path, const char* what)
        {
            std::ifstream in(path);
            if (!in)
                throw basic_error<char>() << "failed to open " << what << " '" << path << "'";
            const std::string source = std::string(what) + " '" + path + "'";
            basic_matrix<T> m = read(in, source);
            if (m.is_empty())
                throw basic_error<char>() << source << " is empty";
            return m;
        }

        /// The same from a stream, empty when the stream holds no value;
        /// source, when not empty, names the stream in the messages
        /// ("line 3 of <source> has ..."), which otherwise name the line alone.
        static basic_matrix<T> read(std::istream& in, const std::string& source)
        {
            const std::string of = source.empty() ? std::string() : " of " + source;
            std::vector<T> values;
            std::size_t columns = 0;
            std::size_t rows = 0;
            std::string line;
            for (std::size_t number = 1; std::getline(in, line); ++number)
            {
                std::istringstream words(line);
                std::string word;
                std::size_t count = 0;
                while (words >> word)
                {
                    std::istringstream parse(word);
                    T value{};
                    if (!(parse >> value) || !parse.eof() || !(value >= T(0) && value <= T(1)))
                        throw basic_error<char>() << "invalid value '" << word << "' on line " << number << of;
                    values.push_back(value);
                    ++count;
                }
                if (count == 0)
                    continue;
                if (rows == 0)
                    columns = count;
                else if (count != columns)
                    throw basic_error<char>() << "line " << number << of << " has " << count << " values, expected "
                                              << columns;
                ++rows;
            }
            if (in.bad())
                throw basic_error<char>() << "failed to read" << (source.empty() ? std::string() : " " + source);
            basic_matrix<T> m(rows, columns);
            for (std::size_t c = 0; c < values.size(); ++c)
                m[c] = values[c];
            return m;
        }
    };

    using plain_matrix = basic_plain_matrix<double>;
}

#endif
