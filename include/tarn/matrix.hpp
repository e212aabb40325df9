#ifndef TARN_MATRIX_HPP
#define TARN_MATRIX_HPP

#include <cblas.h>

#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <istream>
#include <limits>
#include <locale>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "tarn/error.hpp"
#include "tarn/matrix_scanner.hpp"

#include "tarn/blas_threads.hpp"
#include "tarn/messages.hpp"

namespace tarn
{
    /// Dense row-major matrix and its text format: the height, the width,
    /// then the cells in row-major order, all separated by white space.
    template <typename T>
    class basic_matrix
    {
    public:
        typedef T value_type;

        basic_matrix() = default;

        basic_matrix(std::size_t height, std::size_t width)
            : _height(height), _width(width), _data(basic_matrix_scanner<T>::checked_length(height, width))
        {
        }

        std::size_t get_height() const { return _height; }
        std::size_t get_width() const { return _width; }
        std::size_t get_length() const { return _data.size(); }
        bool is_empty() const { return _data.empty(); }

        T& operator()(std::size_t row, std::size_t col) { return _data[row * _width + col]; }
        const T& operator()(std::size_t row, std::size_t col) const { return _data[row * _width + col]; }
        T& operator[](std::size_t n) { return _data[n]; }
        const T& operator[](std::size_t n) const { return _data[n]; }
        T* get_data() { return _data.data(); }
        const T* get_data() const { return _data.data(); }

        void swap(basic_matrix& other) noexcept
        {
            std::swap(_height, other._height);
            std::swap(_width, other._width);
            _data.swap(other._data);
        }

        /// Changes the shape, keeping the allocation where it suffices; the
        /// cells are left unspecified. Lets hot loops reuse work space.
        void resize(std::size_t height, std::size_t width)
        {
            _data.resize(basic_matrix_scanner<T>::checked_length(height, width));
            _height = height;
            _width = width;
        }

        void fill(T value)
        {
            for (T& cell : _data)
                cell = value;
        }

        /// A NaN cell becomes lo: the comparisons are written so that it fails
        /// the first test.
        void clamp(T lo, T hi)
        {
            for (T& cell : _data)
            {
                T x = cell > lo ? cell : lo;
                cell = hi < x ? hi : x;
            }
        }

        basic_matrix& operator+=(const basic_matrix& rhs)
        {
            const std::size_t n = _data.size();
            for (std::size_t i = 0; i < n; ++i)
                _data[i] += rhs._data[i];
            return *this;
        }

        basic_matrix& operator-=(const basic_matrix& rhs)
        {
            const std::size_t n = _data.size();
            for (std::size_t i = 0; i < n; ++i)
                _data[i] -= rhs._data[i];
            return *this;
        }

        basic_matrix& operator-=(T value)
        {
            for (T& cell : _data)
                cell -= value;
            return *this;
        }

        /// lhs times rhs through one dgemm call; the caller guarantees that the
        /// inner dimensions agree.
        template <typename U = T, typename = std::enable_if_t<std::is_same<U, double>::value>>
        static basic_matrix multiply(const basic_matrix& lhs, const basic_matrix& rhs)
        {
            basic_matrix out(lhs._height, rhs._width);
            _gemm(lhs, rhs, out);
            return out;
        }

        /// The same product into existing storage, reshaped as needed, so that
        /// loops can keep their products without reallocating.
        template <typename U = T, typename = std::enable_if_t<std::is_same<U, double>::value>>
        static void multiply(const basic_matrix& lhs, const basic_matrix& rhs, basic_matrix& out)
        {
            out.resize(lhs._height, rhs._width);
            _gemm(lhs, rhs, out);
        }

        void create_transpose(basic_matrix& out) const
        {
            if (&out == this)
            {
                if (_height > 1 && _width > 1)
                {
                    basic_matrix copy(*this);
                    copy.create_transpose(out);
                    return;
                }
                std::swap(out._height, out._width);
                return;
            }
            out.resize(_width, _height);
            for (std::size_t r = 0; r < _height; ++r)
                for (std::size_t c = 0; c < _width; ++c)
                    out._data[c * _height + r] = _data[r * _width + c];
        }

        std::string get_size_str() const { return basic_messages<char>::size_str(_height, _width); }

        /// Reads one matrix from the stream's position and stops after its last
        /// cell; whatever follows is left for the caller. The matrix changes
        /// only when every cell was read.
        ///
        /// Cells are scanned straight from the stream's buffer, accepting,
        /// converting and consuming exactly what the formatted extraction
        /// (in >> cell) would in the classic locale, without its per-cell
        /// sentry and locale look-ups; a stream with another locale, or
        /// without skipws, takes the extraction itself.
        void read(std::istream& in)
        {
            std::size_t height = 0;
            std::size_t width = 0;
            read_size(in, height, width);
            std::vector<T> data;
            data.reserve(reservation(in, height, width));
            read_cells(in, height, width, [&](const T& value) { data.push_back(value); });
            _height = height;
            _width = width;
            _data.swap(data);
        }

        /// The size line, checked; the first step of read, for readers that
        /// keep the cells in another form.
        static void read_size(std::istream& in, std::size_t& height, std::size_t& width)
        {
            if (!(in >> height) || !(in >> width))
                throw basic_error<char>("failed to parse matrix size");
            if ((height == 0) != (width == 0))
                throw basic_error<char>() << "invalid matrix size [" << height << "x" << width << "]";
        }

        /// How many of height x width cells read reserves up front; fails as
        /// read does when the count overflows.
        static std::size_t reservation(std::istream& in, std::size_t height, std::size_t width)
        {
            return basic_matrix_scanner<T>::reservation(in, basic_matrix_scanner<T>::checked_length(height, width));
        }

        /// The cells after the size line, in row-major order, each handed to
        /// keep as read does; fails with read's message at the first cell
        /// that cannot be read.
        template <typename TKeep>
        static void read_cells(std::istream& in, std::size_t height, std::size_t width, TKeep keep)
        {
            const bool direct = in.rdbuf() != nullptr && (in.flags() & std::ios_base::skipws) &&
                                in.getloc() == std::locale::classic();
            std::string token;
            for (std::size_t r = 0; r < height; ++r)
            {
                for (std::size_t c = 0; c < width; ++c)
                {
                    T value;
                    if (!(direct ? basic_matrix_scanner<T>::scan_cell(in, token, value)
                                 : static_cast<bool>(in >> value)))
                        throw basic_error<char>() << "failed to parse matrix value at cell ["
                                                  << r + 1 << "," << c + 1 << "]";
                    keep(value);
                }
            }
        }

        void read(const char* path)
        {
            _read_file(path, [this](std::istream& in) { read(in); });
        }

        /// read, keeping only the columns [begin, end) = choose(height,
        /// width) of the size line's shape: every cell is still scanned and
        /// the same texts refused, but only a slice of the columns is held.
        /// The shape read is left in height and width.
        template <typename TChoose>
        void read_columns(const char* path, TChoose&& choose, std::size_t& height, std::size_t& width)
        {
            _read_file(path, [&](std::istream& in) { read_columns(in, choose, height, width); });
        }

        /// The same from a stream, as read(in) reads one.
        template <typename TChoose>
        void read_columns(std::istream& in, TChoose&& choose, std::size_t& height, std::size_t& width)
        {
            read_size(in, height, width);
            const std::pair<std::size_t, std::size_t> range = choose(height, width);
            const std::size_t begin = range.first;
            const std::size_t kept = range.second - range.first;
            const std::size_t reserved = reservation(in, height, width);
            std::vector<T> data;
            data.reserve(reserved < height * kept ? reserved : height * kept);
            std::size_t column = 0;
            read_cells(in, height, width, [&](const T& value) {
                if (column - begin < kept)
                    data.push_back(value);
                if (++column == width)
                    column = 0;
            });
            _height = height;
            _width = kept;
            _data.swap(data);
        }

        void write(std::ostream& out) const
        {
            out << _height << ' ' << _width << '\n';
            if (_width == 0)
                return;
            for (std::size_t r = 0; r < _height; ++r)
            {
                const T* row = _data.data() + r * _width;
                out << row[0];
                for (std::size_t c = 1; c < _width; ++c)
                    out << '\t' << row[c];
                out << '\n';
            }
        }

        std::string str() const
        {
            std::ostringstream out;
            write(out);
            return out.str();
        }

    private:
        /// Runs body on the file's stream, failing with the reader's messages.
        template <typename TBody>
        static void _read_file(const char* path, TBody&& body)
        {
            std::ifstream in(path);
            if (!in.is_open())
                throw basic_messages<char>::matrix_open_failed(path);
            try
            {
                body(in);
            }
            catch (const std::exception& e)
            {
                throw basic_messages<char>::matrix_read_failed(path, e.what());
            }
        }

        template <typename U = T>
        static void _gemm(const basic_matrix& lhs, const basic_matrix& rhs, basic_matrix& out)
        {
            // BLAS rejects leading dimensions of zero; an empty product needs no call.
            if (out.is_empty())
                return;
            if (lhs._width == 0)
            {
                out.fill(0.0);
                return;
            }
            cblas_dgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans,
                        static_cast<int>(lhs._height), static_cast<int>(rhs._width),
                        static_cast<int>(lhs._width), 1.0, lhs.get_data(),
                        static_cast<int>(lhs._width), rhs.get_data(), static_cast<int>(rhs._width), 0.0,
                        out.get_data(), static_cast<int>(rhs._width));
        }

        std::size_t _height = 0;
        std::size_t _width = 0;
        std::vector<T> _data;
    };

    template <typename T>
    void swap(basic_matrix<T>& a, basic_matrix<T>& b) noexcept
    {
        a.swap(b);
    }

    using matrix = basic_matrix<double>;
    using char_matrix = basic_matrix<char>;
}

#endif
