#ifndef TARN_FRONT_GNU_ARGS_HPP
#define TARN_FRONT_GNU_ARGS_HPP

#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

#include "tarn/args.hpp"
#include "tarn/error.hpp"
#include "tarn/messages.hpp"

namespace tarn
{
    /// The front command's options in the forms users type from habit:
    /// "--cv 10" and "--cv=10", "-t 4" and "-t4", and "--" ending the
    /// options. Its calls are those of basic_args, so a command switches
    /// between the two by a type; unlike basic_args it reads numbers
    /// strictly, because a count of "2e3" that runs 2 iterations, or "1.5"
    /// threads that run one, is a silently wrong result.
    ///
    /// A value is attached to a short name only when the name is one letter
    /// and the value does not begin with a letter ("-t4", "-e1e-8",
    /// "-o/tmp/x"): the two-letter short names -mi and -mt would otherwise
    /// read as -m with the value "i..." or "t...".
    template <typename TChar>
    class basic_gnu_args
    {
    public:
        typedef std::basic_string<TChar> string_type;

        basic_gnu_args(int argc, const TChar* const* argv)
            : _args(basic_args<TChar>::words(argc, argv))
        {
            _options_end = _args.size();
            for (std::size_t i = 0; i < _args.size(); ++i)
                if (_is_end_marker(_args[i]))
                {
                    _options_end = i;
                    _has_marker = true;
                    break;
                }
        }

        basic_gnu_args(int argc, TChar** argv)
            : basic_gnu_args(argc, const_cast<const TChar* const*>(argv))
        {
        }

        /// True when no argument is left, "--" aside.
        bool is_empty() const
        {
            return size() == 0;
        }

        std::size_t size() const
        {
            return _args.size() - (_has_marker ? 1 : 0);
        }

        bool read_flag(const TChar* long_name, const TChar* short_name)
        {
            const _match found = _find(long_name, short_name);
            if (!found.present)
                return false;
            if (found.has_value)
                throw basic_error<char>() << "option " << long_name << " takes no value, but was given '"
                                          << found.value << "'";
            _erase(found.index, 1);
            return true;
        }

        template <typename TValue>
        TValue read(const TChar* long_name, const TChar* short_name, TValue default_value)
        {
            const _match found = _find(long_name, short_name);
            if (!found.present)
                return default_value;
            return _take<TValue>(found, long_name);
        }

        /// The values of an option that may be given more than once, in the
        /// order given ("--f4 A,B,C,D --f4=E,F,G,H"); none when not given.
        template <typename TValue>
        std::vector<TValue> read_all(const TChar* long_name, const TChar* short_name)
        {
            std::vector<TValue> values;
            for (;;)
            {
                const _match found = _find(long_name, short_name, true);
                if (!found.present)
                    return values;
                values.push_back(_take<TValue>(found, long_name));
            }
        }

        /// The first argument left, options or not; "--" is passed over.
        template <typename TValue>
        TValue pop()
        {
            if (_has_marker && _options_end == 0)
            {
                // Only positional arguments follow: the marker has done its work.
                _args.erase(_args.begin());
                _options_end = _args.size();
                _has_marker = false;
                _positional_only = true;
            }
            if (_args.empty())
                throw basic_error<char>("not enough arguments");
            const TValue value = _parse<TValue>(nullptr, _args.front());
            _erase(0, 1);
            return value;
        }

        /// True when the next argument to pop came after "--", so that a
        /// word beginning with '-' is a name, not an option.
        bool next_is_positional() const
        {
            return _positional_only || (_has_marker && _options_end == 0);
        }

        void validate_empty() const
        {
            for (std::size_t i = 0; i < _args.size(); ++i)
            {
                if (_has_marker && i == _options_end)
                    continue;
                const string_type& arg = _args[i];
                if (!_positional_only && i < _options_end && arg.size() > 1 && arg[0] == '-')
                    throw basic_messages<char>::unexpected_option(arg);
                throw basic_error<char>() << "unexpected argument '" << arg << "'";
            }
        }

    private:
        struct _match
        {
            bool present = false;
            std::size_t index = 0;
            bool has_value = false;
            string_type value;
        };

        static bool _is_end_marker(const string_type& arg)
        {
            return arg.size() == 2 && arg[0] == TChar('-') && arg[1] == TChar('-');
        }

        /// Removes arguments before "--" (or, with none, anywhere).
        void _erase(std::size_t index, std::size_t count)
        {
            _args.erase(_args.begin() + static_cast<std::ptrdiff_t>(index),
                        _args.begin() + static_cast<std::ptrdiff_t>(index + count));
            _options_end -= count;
        }

        /// How arg names the option, if it does: exactly, "--long=value",
        /// or a one-letter short name with its value attached.
        static bool _matches(const string_type& arg, const TChar* long_name, const TChar* short_name, _match& found)
        {
            if ((long_name != nullptr && arg == long_name) || (short_name != nullptr && arg == short_name))
                return true;
            if (long_name != nullptr)
            {
                const string_type name(long_name);
                if (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 && arg[name.size()] == '=')
                {
                    found.has_value = true;
                    found.value = arg.substr(name.size() + 1);
                    return true;
                }
            }
            if (short_name != nullptr)
            {
                const string_type name(short_name);
                if (name.size() == 2 && arg.size() > 2 && arg.compare(0, 2, name) == 0 && !_is_letter(arg[2]))
                {
                    found.has_value = true;
                    found.value = arg.substr(2);
                    return true;
                }
            }
            return false;
        }

        static bool _is_letter(TChar c)
        {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        }

        /// The value of the occurrence found, which is then removed.
        template <typename TValue>
        TValue _take(const _match& found, const TChar* long_name)
        {
            if (found.has_value)
            {
                const TValue value = _parse<TValue>(long_name, found.value);
                _erase(found.index, 1);
                return value;
            }
            // A separate value is the next argument whatever its shape, as
            // getopt takes it: "--seed -1" is a seed of -1, refused as such.
            if (found.index + 1 >= _options_end)
                throw basic_error<char>() << "missing argument for option " << long_name;
            const TValue value = _parse<TValue>(long_name, _args[found.index + 1]);
            _erase(found.index, 2);
            return value;
        }

        /// The option's one occurrence; first_only: its first of several (an
        /// option that may be repeated).
        _match _find(const TChar* long_name, const TChar* short_name, bool first_only = false) const
        {
            _match found;
            for (std::size_t i = 0; i < _options_end; ++i)
            {
                _match here;
                if (!_matches(_args[i], long_name, short_name, here))
                    continue;
                if (found.present && first_only)
                    break;
                if (found.present)
                    throw basic_error<char>() << "duplicate option for " << long_name;
                found = here;
                found.present = true;
                found.index = i;
                // A value taken from the next argument is not an option of its own.
                if (!here.has_value)
                    ++i;
            }
            return found;
        }

        /// The whole of text as a TValue, or a one-line refusal naming the
        /// option and the text.
        template <typename TValue>
        static TValue _parse(const TChar* option, const string_type& text)
        {
            if (text.empty())
                throw _invalid(option, text, "an empty value");
            if constexpr (std::is_same<TValue, string_type>::value)
                return text;
            else if constexpr (std::is_integral<TValue>::value)
            {
                TValue value{};
                const char* first = text.data();
                const char* last = first + text.size();
                const std::from_chars_result r = std::from_chars(first, last, value);
                if (r.ec == std::errc::result_out_of_range)
                    throw _invalid(option, text, "out of range");
                if (r.ec != std::errc() || r.ptr != last)
                    throw _invalid(option, text, "expected a whole number");
                return value;
            }
            else
            {
                static_assert(std::is_floating_point<TValue>::value, "a text, a whole number or a real number");
                TValue value{};
                const char* first = text.data();
                const char* last = first + text.size();
                const std::from_chars_result r = std::from_chars(first, last, value);
                if (r.ec != std::errc() || r.ptr != last || !std::isfinite(value))
                    throw _invalid(option, text, "expected a number");
                return value;
            }
        }

        static basic_error<char> _invalid(const TChar* option, const string_type& text, const char* why)
        {
            if (option == nullptr)
                return basic_error<char>() << "invalid argument '" << text << "': " << why;
            return basic_messages<char>::invalid_value(option, "'" + text + "'") << " (" << why << ")";
        }

        std::vector<string_type> _args;
        /// Index of "--" in _args, or _args.size() when there is none:
        /// options are looked for before it only.
        std::size_t _options_end = 0;
        bool _has_marker = false;
        /// "--" was passed over by pop: what is left is positional.
        bool _positional_only = false;
    };

    using gnu_args = basic_gnu_args<char>;
}

#endif
