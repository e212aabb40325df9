#ifndef TARN_TEXT_LINES_HPP
#define TARN_TEXT_LINES_HPP

#include <cstddef>
#include <string>
#include <vector>

namespace tarn
{
    /// Splitting of the whitespace-separated text lines of the input formats
    /// (PLINK .fam and .bim, beagle, marker lists).
    template <typename TChar>
    class basic_text_lines
    {
    public:
        typedef std::basic_string<TChar> string_type;

        static bool is_blank(const string_type& line)
        {
            for (TChar c : line)
                if (!_is_space(c))
                    return false;
            return true;
        }

        /// Replaces fields with the words of line; blanks, tabs and a
        /// carriage return left by a foreign line ending all separate words.
        static void split(const string_type& line, std::vector<string_type>& fields)
        {
            fields.clear();
            const std::size_t n = line.size();
            std::size_t i = 0;
            while (i < n)
            {
                while (i < n && _is_space(line[i]))
                    ++i;
                if (i == n)
                    break;
                const std::size_t start = i;
                while (i < n && !_is_space(line[i]))
                    ++i;
                fields.emplace_back(line, start, i - start);
            }
        }

        /// The number of words of line, without making them.
        static std::size_t count_fields(const string_type& line)
        {
            std::size_t fields = 0;
            bool in_word = false;
            for (const TChar c : line)
            {
                const bool space = _is_space(c);
                fields += !space && !in_word;
                in_word = !space;
            }
            return fields;
        }

    private:
        static bool _is_space(TChar c)
        {
            return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
        }
    };

    using text_lines = basic_text_lines<char>;
}

#endif
