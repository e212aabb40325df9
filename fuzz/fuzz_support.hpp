#ifndef TARN_FUZZ_SUPPORT_HPP
#define TARN_FUZZ_SUPPORT_HPP

// Shared pieces of the fuzz targets: a private scratch directory for the
// readers that take a path, and the one rule every target enforces: a read
// either succeeds or fails with the suite's error type (or the standard
// library's allocation and length errors) carrying a message.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include <ftw.h>
#include <unistd.h>

#include "tarn/error.hpp"

namespace tarn::fuzz
{
    /// Reports a broken invariant and aborts, which libFuzzer records as a
    /// crash together with the input that caused it.
    [[noreturn]] inline void fail(const std::string& what)
    {
        std::fprintf(stderr, "fuzz invariant violated: %s\n", what.c_str());
        std::fflush(stderr);
        std::abort();
    }

    inline void check(bool condition, const std::string& what)
    {
        if (!condition)
            fail(what);
    }

    inline void check_message(const char* message, const char* where)
    {
        if (message == nullptr || *message == '\0')
            fail(std::string("empty error message from ") + where);
    }

    /// Runs body; true when it returned normally, false when it threw an
    /// accepted failure. Any other exception is a finding.
    template <typename TBody>
    bool attempt(TBody body, const char* where)
    {
        try
        {
            body();
            return true;
        }
        catch (const tarn::error& e)
        {
            check_message(e.what(), where);
        }
        catch (const std::bad_alloc& e)
        {
            check_message(e.what(), where);
        }
        catch (const std::length_error& e)
        {
            check_message(e.what(), where);
        }
        catch (const std::exception& e)
        {
            fail(std::string(where) + " threw a foreign exception: " + e.what());
        }
        return false;
    }

    /// The last accepted failure's message, for targets that check prefixes.
    template <typename TBody>
    bool attempt(TBody body, const char* where, std::string& message)
    {
        message.clear();
        try
        {
            body();
            return true;
        }
        catch (const tarn::error& e)
        {
            check_message(e.what(), where);
            message = e.what();
        }
        catch (const std::bad_alloc& e)
        {
            check_message(e.what(), where);
            message = e.what();
        }
        catch (const std::length_error& e)
        {
            check_message(e.what(), where);
            message = e.what();
        }
        catch (const std::exception& e)
        {
            fail(std::string(where) + " threw a foreign exception: " + e.what());
        }
        return false;
    }

    /// Whether text prints a number that is not finite: "inf" or "nan", with
    /// or without a sign, standing between the separators that printed numbers
    /// stand between. A name that the input gave and the output echoes (a
    /// tree's node label such as "log-linfikel") is not a number.
    inline bool prints_non_finite(const std::string& text)
    {
        const std::string before = " \t\n:=,([";
        const std::string after = " \t\n,);]";
        for (const char* word : {"inf", "nan"})
            for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
            {
                std::size_t begin = at;
                if (begin > 0 && (text[begin - 1] == '-' || text[begin - 1] == '+'))
                    --begin;
                const std::size_t end = at + 3;
                const bool starts = begin == 0 || before.find(text[begin - 1]) != std::string::npos;
                const bool ends = end == text.size() || after.find(text[end]) != std::string::npos;
                if (starts && ends)
                    return true;
            }
        return false;
    }

    inline bool starts_with(const std::string& text, const std::string& prefix)
    {
        return text.compare(0, prefix.size(), prefix) == 0;
    }

    /// A directory of this process's own, removed at exit. Every file a target
    /// writes or names lies inside it.
    class scratch
    {
    public:
        static const std::string& path()
        {
            static scratch instance;
            return instance._path;
        }

        static std::string file(const std::string& name)
        {
            return path() + "/" + name;
        }

        static std::string write(const std::string& name, const std::uint8_t* data, std::size_t size)
        {
            const std::string target = file(name);
            std::ofstream out(target, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
            out.close();
            if (!out)
                fail("cannot write scratch file " + target);
            return target;
        }

        static std::string write(const std::string& name, const std::string& content)
        {
            return write(name, reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
        }

    private:
        scratch()
        {
            const char* base = std::getenv("TMPDIR");
            std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tarn-fuzz-XXXXXX";
            if (mkdtemp(pattern.data()) == nullptr)
                fail("cannot create a scratch directory");
            _path = pattern;
        }

        ~scratch()
        {
            nftw(_path.c_str(), &_remove, 16, FTW_DEPTH | FTW_PHYS);
        }

        static int _remove(const char* path, const struct stat*, int, struct FTW*)
        {
            std::remove(path);
            return 0;
        }

        std::string _path;
    };

    /// Equal as results: the same number, or both NaN.
    inline bool same_value(double a, double b)
    {
        if (std::isnan(a) || std::isnan(b))
            return std::isnan(a) && std::isnan(b);
        return a == b;
    }
}

#endif
