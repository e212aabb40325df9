#ifndef MVGFIT_SCANNER_HPP
#define MVGFIT_SCANNER_HPP

#include <cctype>
#include <cstring>
#include <istream>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>

#include "tarn/error.hpp"

namespace tarn
{
    /// Character-level reader for the tree file. It looks ahead only through
    /// the stream's own peek, so the caller can hand over any input stream and
    /// find the stream positioned right after whatever was consumed.
    template <typename TChar>
    class basic_scanner
    {
    public:
        typedef std::basic_istream<TChar> stream_type;
        typedef std::basic_string<TChar> string_type;
        typedef typename stream_type::traits_type traits_type;

        /// The stream is borrowed: the caller keeps it alive while scanning.
        explicit basic_scanner(stream_type& in)
            : _in(&in)
        {
        }

        basic_scanner(const basic_scanner&) = delete;
        basic_scanner& operator=(const basic_scanner&) = delete;

        /// True when the next character is c; nothing is consumed.
        bool is_next(TChar c)
        {
            return traits_type::eq_int_type(_in->peek(), traits_type::to_int_type(c));
        }

        /// Consumes one character; the caller has seen it with is_next.
        void advance()
        {
            _in->get();
        }

        bool is_end()
        {
            return traits_type::eq_int_type(_in->peek(), traits_type::eof());
        }

        void skip_whitespace()
        {
            while (_is_space(_in->peek()))
                _in->get();
        }

        /// Reads up to, not including, the first delimiter or the end of the
        /// stream; no white space is skipped first. A null set means blank,
        /// newline and tab; an empty set reads everything that is left.
        string_type read_token(const TChar* delimiters = nullptr)
        {
            static const TChar fallback[] = {TChar(' '), TChar('\n'), TChar('\t'), TChar(0)};
            if (delimiters == nullptr)
                delimiters = fallback;
            const std::size_t count = std::char_traits<TChar>::length(delimiters);

            string_type token;
            for (;;)
            {
                const auto next = _in->peek();
                if (traits_type::eq_int_type(next, traits_type::eof()))
                    break;
                const TChar c = traits_type::to_char_type(next);
                if (std::char_traits<TChar>::find(delimiters, count, c) != nullptr)
                    break;
                _in->get();
                token.push_back(c);
            }
            return token;
        }

        /// An optional minus sign, digits, an optional point and digits; no
        /// plus sign and no exponent, so reading stops before an 'e'. White
        /// space between the integer digits and the point is skipped ('1 .5'
        /// is 1.5), none after the point ('1. 5' is 1).
        template <typename T>
        T read_real()
        {
            std::string text;
            skip_whitespace();
            if (is_next(TChar('-')))
                text.push_back(static_cast<char>(_in->get()));
            _append_digits(text);
            skip_whitespace();
            if (is_next(TChar('.')))
            {
                text.push_back(static_cast<char>(_in->get()));
                _append_digits(text);
            }

            if (text.empty())
                throw basic_error<char>("expected a floating-point value but did not encounter any digits");

            std::istringstream in(text);
            T value = T();
            in >> value;
            if (in.fail() || in.bad())
                throw basic_error<char>() << "expected a length but encountered '" << text << "'";
            return value;
        }

        /// Consumes the symbol after white space; anything else stays unread.
        void expect(TChar symbol)
        {
            skip_whitespace();
            const auto next = _in->peek();
            if (traits_type::eq_int_type(next, traits_type::eof()))
                throw basic_error<char>() << "expected symbol '" << _narrow(symbol)
                                          << "' but encountered end of stream";
            const TChar found = traits_type::to_char_type(next);
            if (traits_type::eq(found, symbol))
            {
                _in->get();
                return;
            }

            const unsigned code = _code(found);
            if (std::isprint(static_cast<int>(code)))
                throw basic_error<char>() << "expected symbol '" << _narrow(symbol)
                                          << "' but encountered symbol '" << _narrow(found) << "'";
            throw basic_error<char>() << "expected symbol '" << _narrow(symbol)
                                      << "' but encountered ASCII code " << code;
        }

    private:
        typedef typename std::make_unsigned<TChar>::type _unsigned_char;

        static unsigned _code(TChar c)
        {
            return static_cast<unsigned>(static_cast<_unsigned_char>(c));
        }

        static char _narrow(TChar c)
        {
            return static_cast<char>(c);
        }

        static bool _is_space(typename traits_type::int_type next)
        {
            if (traits_type::eq_int_type(next, traits_type::eof()))
                return false;
            return std::isspace(static_cast<int>(_code(traits_type::to_char_type(next)))) != 0;
        }

        void _append_digits(std::string& text)
        {
            for (;;)
            {
                const auto next = _in->peek();
                if (traits_type::eq_int_type(next, traits_type::eof()))
                    return;
                const TChar c = traits_type::to_char_type(next);
                if (c < TChar('0') || c > TChar('9'))
                    return;
                _in->get();
                text.push_back(static_cast<char>(c));
            }
        }

        stream_type* _in;
        // Room for a stream the scanner would own itself; every caller here
        // lends its own, so this stays empty.
        std::unique_ptr<stream_type> _owned;
    };

    using scanner = basic_scanner<char>;
}

#endif
