#ifndef BENCH_TEXT_SINK_HPP
#define BENCH_TEXT_SINK_HPP

#include <cstddef>
#include <cstdio>
#include <string>

#include "tarn/error.hpp"

namespace tarn::bench
{
    /// Where simulated data is written as text: a file for the simulator
    /// program, or a string for the tests, which hold their data in memory.
    /// Both get the same bytes. Cells go through printf formatting into a
    /// buffer: the files are large, and a formatted stream insertion per cell
    /// would dominate.
    class basic_text_sink
    {
    public:
        /// Keeps the text for str().
        basic_text_sink() = default;

        /// Writes the text to path, replacing any file there.
        explicit basic_text_sink(const std::string& path) : _path(path), _file(std::fopen(path.c_str(), "wb"))
        {
            if (_file == nullptr)
                throw basic_error<char>() << "failed to create '" << path << "'";
            _buffer.reserve(_flush_size);
        }

        basic_text_sink(const basic_text_sink&) = delete;
        basic_text_sink& operator=(const basic_text_sink&) = delete;

        ~basic_text_sink()
        {
            if (_file != nullptr)
                std::fclose(_file);
        }

        void put(char c)
        {
            _buffer.push_back(c);
            if (_file != nullptr && _buffer.size() >= _flush_size)
                _flush();
        }

        void put(const char* s)
        {
            while (*s != '\0')
                put(*s++);
        }

        /// As printf's %.{digits}g, which is also what a stream prints at
        /// that precision.
        void put_number(double value, int digits)
        {
            char text[64];
            std::snprintf(text, sizeof text, "%.*g", digits, value);
            put(text);
        }

        void put_size(std::size_t value) { put(std::to_string(value).c_str()); }

        /// The text so far of a sink without a file.
        const std::string& str() const { return _buffer; }

        /// Writes what is left to the file and closes it; a full disk or any
        /// other failure is an error here rather than a short file. Nothing
        /// to do for a sink without a file.
        void close()
        {
            if (_file == nullptr)
                return;
            _flush();
            const bool failed = std::ferror(_file) != 0;
            const int status = std::fclose(_file);
            _file = nullptr;
            if (failed || status != 0)
                throw basic_error<char>() << "failed to write '" << _path << "'";
        }

    private:
        static constexpr std::size_t _flush_size = std::size_t(1) << 20;

        void _flush()
        {
            if (!_buffer.empty())
                std::fwrite(_buffer.data(), 1, _buffer.size(), _file);
            _buffer.clear();
        }

        std::string _path;
        std::FILE* _file = nullptr;
        std::string _buffer;
    };
}

#endif
