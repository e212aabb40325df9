#ifndef TARN_ERROR_HPP
#define TARN_ERROR_HPP

#include <exception>
#include <sstream>
#include <string>

namespace tarn
{
    /// The one error type of the suite. A message is composed by streaming
    /// values into a default-constructed error, each formatted by a fresh
    /// stream with default flags, so numbers read as 1e-06, 0.1 or 2.
    template <typename TChar>
    class basic_error : public std::exception
    {
    public:
        basic_error() = default;

        explicit basic_error(const TChar* message)
            : _message(message == nullptr ? "" : message)
        {
        }

        basic_error(const basic_error&) = default;
        basic_error& operator=(const basic_error&) = default;
        ~basic_error() override = default;

        const char* what() const noexcept override
        {
            return _message.c_str();
        }

        template <typename TValue>
        basic_error& operator<<(TValue value)
        {
            std::basic_ostringstream<TChar> out;
            out << value;
            _message += out.str();
            return *this;
        }

        basic_error& operator<<(const TChar* value)
        {
            if (value != nullptr)
                _message += value;
            return *this;
        }

    private:
        std::basic_string<TChar> _message;
    };

    using error = basic_error<char>;
}

#endif
