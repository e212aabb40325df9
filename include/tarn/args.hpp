#ifndef TARN_ARGS_HPP
#define TARN_ARGS_HPP

#include <cstddef>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "tarn/error.hpp"
#include "tarn/messages.hpp"

namespace tarn
{
    /// The command line as a list consumed by exact option name anywhere in
    /// it, then from the front for the positional arguments. Arguments are
    /// never interpreted by their shape: "-1" after "--epsilon" is its value.
    template <typename TChar>
    class basic_args
    {
    public:
        typedef std::basic_string<TChar> string_type;

        basic_args(int argc, const TChar* const* argv)
        {
            if (argc <= 0 || argv == nullptr)
                throw basic_error<char>("invalid command-line arguments");
            for (int i = 1; i < argc; ++i)
            {
                if (argv[i] == nullptr)
                    throw basic_error<char>("invalid command-line arguments");
                _args.emplace_back(argv[i]);
            }
        }

        basic_args(int argc, TChar** argv)
            : basic_args(argc, const_cast<const TChar* const*>(argv))
        {
        }

        bool is_empty() const
        {
            return _args.empty();
        }

        std::size_t size() const
        {
            return _args.size();
        }

        bool read_flag(const TChar* long_name, const TChar* short_name)
        {
            const int index = _find(long_name, short_name);
            if (index < 0)
                return false;
            _args.erase(_args.begin() + index);
            return true;
        }

        template <typename TValue>
        TValue read(const TChar* long_name, const TChar* short_name, TValue default_value)
        {
            const int index = _find(long_name, short_name);
            if (index < 0)
                return default_value;
            const std::size_t at = static_cast<std::size_t>(index);
            if (at + 1 >= _args.size())
                throw basic_error<char>() << "missing argument for option " << long_name;
            // Parse before removing anything, so a failed read leaves the list intact.
            const TValue value = _parse<TValue>(at + 1);
            _args.erase(_args.begin() + index, _args.begin() + index + 2);
            return value;
        }

        /// The values of an option that may be given more than once, in the
        /// order given; none when it is not given. A failed read leaves the
        /// list intact, as read does.
        template <typename TValue>
        std::vector<TValue> read_all(const TChar* long_name, const TChar* short_name)
        {
            std::vector<TValue> values;
            std::vector<std::size_t> found;
            for (std::size_t at = 0; at < _args.size(); ++at)
            {
                if (!_matches(_args[at], long_name, short_name))
                    continue;
                if (at + 1 >= _args.size())
                    throw basic_error<char>() << "missing argument for option " << long_name;
                values.push_back(_parse<TValue>(at + 1));
                found.push_back(at++);
            }
            for (std::size_t n = found.size(); n-- > 0;)
                _args.erase(_args.begin() + static_cast<std::ptrdiff_t>(found[n]),
                            _args.begin() + static_cast<std::ptrdiff_t>(found[n] + 2));
            return values;
        }

        template <typename TValue>
        TValue pop()
        {
            if (_args.empty())
                throw basic_error<char>("not enough arguments");
            const TValue value = _parse<TValue>(0);
            _args.erase(_args.begin());
            return value;
        }

        void validate_empty() const
        {
            if (_args.empty())
                return;
            const string_type& arg = _args.front();
            if (!arg.empty() && arg[0] == '-')
                throw basic_messages<char>::unexpected_option(arg);
            throw basic_error<char>() << "unexpected argument '" << arg << "'";
        }

        int _find(const TChar* long_name, const TChar* short_name) const
        {
            const std::size_t n = _args.size();
            for (std::size_t i = 0; i < n; ++i)
            {
                if (!_matches(_args[i], long_name, short_name))
                    continue;
                for (std::size_t j = i + 1; j < n; ++j)
                    if (_matches(_args[j], long_name, short_name))
                        throw basic_error<char>() << "duplicate option for " << long_name;
                return static_cast<int>(i);
            }
            return -1;
        }

        template <typename TValue>
        TValue _parse(std::size_t index) const
        {
            const string_type& arg = _args[index];
            // A text value is the argument exactly as the shell passed it:
            // paths hold blanks ("my data/g.dgm"), and taking a first word
            // would read or overwrite another file. Only an empty argument
            // names nothing.
            if constexpr (std::is_same<TValue, string_type>::value)
            {
                if (arg.empty())
                    throw basic_error<char>() << "invalid argument ''";
                return arg;
            }
            else
            {
                std::basic_istringstream<TChar> in(arg);
                TValue value{};
                in >> value;
                if (in.fail() || in.bad())
                    throw basic_error<char>() << "invalid argument '" << arg << "'";
                return value;
            }
        }

    private:
        static bool _matches(const string_type& arg, const TChar* long_name, const TChar* short_name)
        {
            return (long_name != nullptr && arg == long_name) ||
                   (short_name != nullptr && arg == short_name);
        }

        std::vector<string_type> _args;
    };

    using args = basic_args<char>;
}

#endif
