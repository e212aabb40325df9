#ifndef TARN_GENOCONV_COLUMN_SPILL_HPP
#define TARN_GENOCONV_COLUMN_SPILL_HPP

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "tarn/error.hpp"
#include "tarn/temporary_files.hpp"

namespace tarn
{
    /// Markers arrive one at a time, all individuals at once, but the matrix
    /// files are written one individual per row. The columns are therefore
    /// kept in an unnamed scratch file and read back band by band, so that
    /// memory stays within a budget however many markers there are.
    template <typename T>
    class basic_column_spill
    {
    public:
        /// The scratch file lives in directory (next to the output, where
        /// there is room for it) and has no name: it disappears with the
        /// process, whatever happens.
        basic_column_spill(const std::string& directory, std::size_t column_length)
            : _column_length(column_length)
        {
            std::string pattern = directory + "/.genoconv-spill-XXXXXX";
            int error = 0;
            {
                // A signal between making the name and removing it would
                // leave the file behind.
                const temporary_files::hold held;
                _fd = ::mkstemp(pattern.data());
                error = errno;
                if (_fd >= 0)
                    ::unlink(pattern.c_str());
            }
            if (_fd < 0)
                throw basic_error<char>() << "failed to create a scratch file in '" << directory
                                          << "': " << std::strerror(error);
        }

        basic_column_spill(const basic_column_spill&) = delete;
        basic_column_spill& operator=(const basic_column_spill&) = delete;

        ~basic_column_spill()
        {
            ::close(_fd);
        }

        std::size_t get_column_length() const { return _column_length; }
        std::size_t get_count() const { return _count; }

        /// Stores the next column of get_column_length() cells.
        void append(const T* column)
        {
            const char* bytes = reinterpret_cast<const char*>(column);
            std::size_t left = _column_length * sizeof(T);
            while (left > 0)
            {
                const ssize_t n = ::write(_fd, bytes, left);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    throw basic_error<char>() << "failed to write scratch data: " << std::strerror(errno);
                bytes += n;
                left -= static_cast<std::size_t>(n);
            }
            ++_count;
        }

        /// Writes cells first to first + rows - 1 of every column as rows of
        /// text: row r holds cell first + r of each column in the order the
        /// columns were appended, separated by tabs. format(cell, line)
        /// appends one cell's text to line. Never more than budget bytes of
        /// cells are held at once (one row at least).
        template <typename TFormat>
        void write_rows(std::size_t first, std::size_t rows, std::size_t budget,
                        std::ostream& out, TFormat format) const
        {
            if (rows == 0 || _count == 0)
                return;
            const std::size_t row_bytes = _count * sizeof(T);
            const std::size_t band = std::max<std::size_t>(1, std::min(rows, budget / row_bytes));
            std::vector<T> cells(band * _count);
            std::string line;
            for (std::size_t start = 0; start < rows; start += band)
            {
                const std::size_t height = std::min(band, rows - start);
                for (std::size_t j = 0; j < _count; ++j)
                    _read_at((j * _column_length + first + start) * sizeof(T),
                             cells.data() + j * height, height * sizeof(T));
                for (std::size_t r = 0; r < height; ++r)
                {
                    line.clear();
                    for (std::size_t j = 0; j < _count; ++j)
                    {
                        if (j > 0)
                            line += '\t';
                        format(cells[j * height + r], line);
                    }
                    line += '\n';
                    out.write(line.data(), static_cast<std::streamsize>(line.size()));
                }
            }
        }

    private:
        void _read_at(std::size_t offset, T* cells, std::size_t size) const
        {
            char* bytes = reinterpret_cast<char*>(cells);
            while (size > 0)
            {
                const ssize_t n = ::pread(_fd, bytes, size, static_cast<off_t>(offset));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    throw basic_error<char>() << "failed to read back scratch data";
                bytes += n;
                offset += static_cast<std::size_t>(n);
                size -= static_cast<std::size_t>(n);
            }
        }

        std::size_t _column_length;
        std::size_t _count = 0;
        int _fd = -1;
    };
}

#endif
