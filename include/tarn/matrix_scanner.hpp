#ifndef TARN_MATRIX_SCANNER_HPP
#define TARN_MATRIX_SCANNER_HPP

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <cstddef>
#include <istream>
#include <limits>
#include <stdexcept>
#include <streambuf>
#include <string>

namespace tarn
{
    /// Reads the cells of a matrix text straight from a stream's buffer,
    /// accepting, converting and consuming exactly what the formatted
    /// extraction (in >> cell) would in the classic locale, without its
    /// per-cell sentry and locale look-ups; and sizes the cell array a size
    /// line asks for.
    template <typename T>
    class basic_matrix_scanner
    {
    public:
        /// A size line whose cell count overflows is as impossible to hold as
        /// one that exhausts memory, and fails the same way.
        static std::size_t checked_length(std::size_t height, std::size_t width)
        {
            if (width != 0 && height > std::numeric_limits<std::size_t>::max() / width)
                throw std::length_error("vector::reserve");
            return height * width;
        }

        /// The size line is only a claim: every cell takes at least one
        /// character, so no more cells are reserved than the rest of a
        /// seekable stream could hold. A size the text cannot back then fails
        /// at its first missing cell, as it would with unlimited memory,
        /// instead of asking for memory that no cell will ever fill; the
        /// cells of a real file are still allocated once.
        static std::size_t reservation(std::istream& in, std::size_t cells)
        {
            if (!in.good())
                return 0;
            typedef std::istream::pos_type pos_type;
            const pos_type invalid = pos_type(std::istream::off_type(-1));
            std::streambuf* buffer = in.rdbuf();
            const pos_type here = buffer->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
            if (here == invalid)
                return cells < _unseekable_reservation ? cells : _unseekable_reservation;
            const pos_type end = buffer->pubseekoff(0, std::ios_base::end, std::ios_base::in);
            if (buffer->pubseekpos(here, std::ios_base::in) != here)
                in.setstate(std::ios_base::badbit);
            if (end == invalid)
                return cells < _unseekable_reservation ? cells : _unseekable_reservation;
            if (end <= here)
                return 0;
            const std::size_t remaining = static_cast<std::size_t>(end - here);
            return cells < remaining ? cells : remaining;
        }

        /// One cell into value; false, with the stream's state set as the
        /// extraction would set it, when there is none.
        static bool scan_cell(std::istream& in, std::string& token, T& value)
        {
            return _scan(in, token, value);
        }

    private:
        /// Cells reserved ahead when a pipe hides how much text is left;
        /// beyond this the cell array grows as cells arrive.
        static constexpr std::size_t _unseekable_reservation = std::size_t(1) << 20;

        /// White space as the classic locale's ctype classifies it.
        static bool _is_space(int c)
        {
            return c == ' ' || (c >= '\t' && c <= '\r');
        }

        /// Skips white space like the extraction's sentry; false, with eofbit
        /// and failbit set, when the stream ends first.
        static bool _skip_space(std::istream& in, std::streambuf& buffer)
        {
            typedef std::char_traits<char> traits;
            for (int c = buffer.sgetc();; c = buffer.snextc())
            {
                if (traits::eq_int_type(c, traits::eof()))
                {
                    in.setstate(std::ios_base::eofbit | std::ios_base::failbit);
                    return false;
                }
                if (!_is_space(c))
                    return true;
            }
        }

        /// Any other cell type: the extraction itself.
        template <typename U>
        static bool _scan(std::istream& in, std::string&, U& value)
        {
            return static_cast<bool>(in >> value);
        }

        /// One character cell: the next character that is not white space.
        static bool _scan(std::istream& in, std::string&, char& value)
        {
            std::streambuf& buffer = *in.rdbuf();
            if (!_skip_space(in, buffer))
                return false;
            value = std::char_traits<char>::to_char_type(buffer.sbumpc());
            return true;
        }

        /// One number cell. The characters are taken as the extraction takes
        /// them: an optional sign, digits with at most one point, then, once
        /// a digit was seen, at most one 'e' or 'E' with an optional sign and
        /// digits; the first other character ends the token and stays unread.
        /// The token must then be a complete number whose value is finite;
        /// values too small to represent become zero or subnormal.
        static bool _scan(std::istream& in, std::string& token, double& value)
        {
            typedef std::char_traits<char> traits;
            std::streambuf& buffer = *in.rdbuf();
            if (!_skip_space(in, buffer))
                return false;
            token.clear();
            int c = buffer.sgetc();
            bool at_end = false;
            if (c == '+' || c == '-')
            {
                token.push_back(static_cast<char>(c));
                c = buffer.snextc();
                at_end = traits::eq_int_type(c, traits::eof());
            }
            bool mantissa = false;
            bool point = false;
            bool exponent = false;
            while (!at_end)
            {
                if (c >= '0' && c <= '9')
                {
                    token.push_back(static_cast<char>(c));
                    mantissa = true;
                }
                else if (c == '.' && !point && !exponent)
                {
                    token.push_back('.');
                    point = true;
                }
                else if ((c == 'e' || c == 'E') && !exponent && mantissa)
                {
                    token.push_back('e');
                    exponent = true;
                    c = buffer.snextc();
                    if (traits::eq_int_type(c, traits::eof()))
                    {
                        at_end = true;
                        break;
                    }
                    if (c != '+' && c != '-')
                        continue;
                    token.push_back(static_cast<char>(c));
                }
                else
                {
                    break;
                }
                c = buffer.snextc();
                at_end = traits::eq_int_type(c, traits::eof());
            }
            if (at_end)
                in.setstate(std::ios_base::eofbit);
            if (!_convert(token, value))
            {
                in.setstate(std::ios_base::failbit);
                return false;
            }
            return true;
        }

        /// The whole token as a finite number, rounded as strtod rounds.
        static bool _convert(const std::string& token, double& value)
        {
            const char* begin = token.data();
            const char* end = begin + token.size();
            const char* digits = (begin != end && *begin == '+') ? begin + 1 : begin;
            const std::from_chars_result fast = std::from_chars(digits, end, value);
            if (fast.ec == std::errc() && fast.ptr == end)
                return true;
            // Out of range, or not a number at all: strtod decides, and the
            // extraction's rules apply to its result (overflow fails,
            // underflow does not).
            // The C locale, whatever the program's own: the point is '.'.
            static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
            char* stop = nullptr;
            const double slow = strtod_l(begin, &stop, c_locale);
            if (stop == begin || stop != end || slow == std::numeric_limits<double>::infinity() ||
                slow == -std::numeric_limits<double>::infinity())
                return false;
            value = slow;
            return true;
        }
    };
}

#endif
