#ifndef TARN_TESTS_CORE_MATRIX_READER_CHECK_HPP
#define TARN_TESTS_CORE_MATRIX_READER_CHECK_HPP

// The differential check of the matrix reader: basic_matrix::read scans the
// stream's buffer itself, and must accept and reject exactly what formatted
// extraction does (read_by_extraction), with the same values, the same
// messages, the same stream state and the same stream position afterwards.
// Shared by the unit test and the fuzz target.

#include <cstdint>
#include <cstring>
#include <exception>
#include <istream>
#include <sstream>
#include <string>
#include <vector>

#include "tarn/error.hpp"
#include "tarn/matrix.hpp"
#include "tarn/matrix_scanner.hpp"

namespace tarn::test
{
    template <typename T>
    class basic_matrix_reader_check
    {
    public:
        /// The reading of cells by formatted extraction alone, as
        /// basic_matrix::read did before it scanned the buffer itself: the
        /// reference the differential checks compare read with.
        static void read_by_extraction(basic_matrix<T>& m, std::istream& in)
        {
            std::size_t height = 0;
            std::size_t width = 0;
            if (!(in >> height) || !(in >> width))
                throw basic_error<char>("failed to parse matrix size");
            if ((height == 0) != (width == 0))
                throw basic_error<char>() << "invalid matrix size [" << height << "x" << width << "]";

            typedef basic_matrix_scanner<T> scanner;
            std::vector<T> data;
            data.reserve(scanner::reservation(in, scanner::checked_length(height, width)));
            for (std::size_t r = 0; r < height; ++r)
            {
                for (std::size_t c = 0; c < width; ++c)
                {
                    T value;
                    if (!(in >> value))
                        throw basic_error<char>() << "failed to parse matrix value at cell ["
                                                  << r + 1 << "," << c + 1 << "]";
                    data.push_back(value);
                }
            }
            basic_matrix<T> result(height, width);
            for (std::size_t n = 0; n < data.size(); ++n)
                result[n] = data[n];
            m.swap(result);
        }

        /// Reads up to three matrices one after another (as a .lgm is read)
        /// from two streams over the same bytes, one with each reader, and
        /// returns a description of the first difference, or "" when none.
        static std::string compare_streams(std::istream& fast, std::istream& reference)
        {
            for (int block = 0; block < 3; ++block)
            {
                basic_matrix<T> a = _sentinel();
                basic_matrix<T> b = _sentinel();
                const std::string fast_error = _attempt([&] { a.read(fast); });
                const std::string reference_error = _attempt([&] { read_by_extraction(b, reference); });
                const std::string where = "block " + std::to_string(block + 1) + ": ";
                if (fast_error != reference_error)
                    return where + "error '" + fast_error + "' instead of '" + reference_error + "'";
                const std::string cells = _compare_cells(a, b);
                if (!cells.empty())
                    return where + cells;
                if (fast.rdstate() != reference.rdstate())
                    return where + "stream state " + std::to_string(fast.rdstate()) + " instead of " +
                           std::to_string(reference.rdstate());
                fast.clear();
                reference.clear();
                const auto fast_at = fast.tellg();
                const auto reference_at = reference.tellg();
                if (fast_at != reference_at)
                    return where + "stream position " + std::to_string(fast_at) + " instead of " +
                           std::to_string(reference_at);
                if (!fast_error.empty())
                    return "";
            }
            return "";
        }

        static std::string compare(const std::string& bytes)
        {
            std::istringstream fast(bytes);
            std::istringstream reference(bytes);
            return compare_streams(fast, reference);
        }

    private:
        /// A failed read must leave the matrix as it was: start from a value
        /// no input produces by accident.
        static basic_matrix<T> _sentinel()
        {
            basic_matrix<T> m(1, 2);
            m[0] = T(42);
            m[1] = T(7);
            return m;
        }

        template <typename Fn>
        static std::string _attempt(Fn fn)
        {
            try
            {
                fn();
            }
            catch (const std::exception& e)
            {
                return std::string("threw: ") + e.what();
            }
            return "";
        }

        static std::string _compare_cells(const basic_matrix<T>& a, const basic_matrix<T>& b)
        {
            if (a.get_height() != b.get_height() || a.get_width() != b.get_width())
                return "size " + a.get_size_str() + " instead of " + b.get_size_str();
            if (a.get_length() != b.get_length())
                return "cell count differs";
            for (std::size_t n = 0; n < a.get_length(); ++n)
            {
                if (std::memcmp(&a[n], &b[n], sizeof(T)) != 0)
                {
                    std::ostringstream out;
                    out.precision(17);
                    out << "cell " << n << " is " << a[n] << " instead of " << b[n];
                    return out.str();
                }
            }
            return "";
        }
    };

    /// Both cell types on the same bytes; "" when the readers agree.
    inline std::string compare_matrix_readers(const std::string& bytes)
    {
        std::string diff = basic_matrix_reader_check<double>::compare(bytes);
        if (!diff.empty())
            return "double cells, " + diff;
        diff = basic_matrix_reader_check<char>::compare(bytes);
        if (!diff.empty())
            return "char cells, " + diff;
        return "";
    }
}

#endif
