#ifndef TARN_TESTS_QF_TEST_UTIL_HPP
#define TARN_TESTS_QF_TEST_UTIL_HPP

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "tarn/args.hpp"

namespace tarn::test
{
    /// An argument reader over words, with a program name in front as the
    /// real command line has.
    class arg_list
    {
    public:
        explicit arg_list(std::vector<std::string> words)
            : _words(std::move(words))
        {
            _pointers.push_back("qf");
            for (const std::string& word : _words)
                _pointers.push_back(word.c_str());
        }

        tarn::args make() const
        {
            return tarn::args(static_cast<int>(_pointers.size()), _pointers.data());
        }

    private:
        std::vector<std::string> _words;
        std::vector<const char*> _pointers;
    };

    /// The message of the exception that action throws, or "no exception".
    inline std::string message_of(const std::function<void()>& action)
    {
        try
        {
            action();
        }
        catch (const std::exception& e)
        {
            return e.what();
        }
        return "no exception";
    }
}

#endif
