#ifndef TARN_MATRIX_FILE_HPP
#define TARN_MATRIX_FILE_HPP

#include <cmath>
#include <cstddef>
#include <exception>
#include <fstream>
#include <istream>
#include <sstream>
#include <string>

#include "tarn/matrix.hpp"
#include "tarn/messages.hpp"
#include "tarn/plain_matrix.hpp"
#include "tarn/verification.hpp"

namespace tarn
{
    /// A Q or F file as lemfit, actfit and mvgfit take it: the matrix format
    /// with its size line, or the field's layout that `tarn admix` writes
    /// (basic_plain_matrix) when the name ends in .Q or .P and the file does
    /// not begin with a size line. A .P holds F transposed, one line per
    /// marker; it is read back into F's shape, components by markers.
    ///
    /// A size line is a first non-blank line of exactly two whole numbers.
    /// Every file that has one, and every file of another name, is read by
    /// basic_matrix::read alone, so its results and its errors are those of
    /// the matrix format. A layout row holds numbers in [0, 1], so the only
    /// layout file that could pass for one is a .Q or .P of two components
    /// whose first row is written as bare 0s and 1s, which no writer of six
    /// decimals produces.
    template <typename T>
    class basic_matrix_file
    {
    public:
        /// Reads path into out in the matrix format's orientation.
        static void read(const std::string& path, basic_matrix<T>& out)
        {
            if (!read_layout(path, out))
                out.read(path.c_str());
        }

        /// Reads path into out and returns true when it is a layout file;
        /// returns false, leaving out as it was, for every other file.
        static bool read_layout(const std::string& path, basic_matrix<T>& out)
        {
            const char kind = layout_kind(path);
            if (kind == 0)
                return false;
            std::ifstream in(path);
            if (!in.is_open() || _begins_with_size(in))
                return false;
            in.clear();
            in.seekg(0);
            basic_matrix<T> m;
            try
            {
                m = basic_plain_matrix<T>::read(in, std::string());
            }
            catch (const std::exception& e)
            {
                throw basic_messages<char>::matrix_read_failed(path, e.what());
            }
            if (kind == 'P')
                m.create_transpose(out);
            else
            {
                _undo_rounding(m);
                out.swap(m);
            }
            return true;
        }

        /// 'Q' or 'P' when the name ends in .Q or .P, else 0.
        static char layout_kind(const std::string& path)
        {
            const std::size_t n = path.size();
            if (n < 2 || path[n - 2] != '.' || (path[n - 1] != 'Q' && path[n - 1] != 'P'))
                return 0;
            return path[n - 1];
        }

    private:
        /// Whether the first non-blank line is two whole numbers; a file
        /// with no value at all counts as one, so that the matrix format
        /// reports it as it reports any empty file.
        static bool _begins_with_size(std::istream& in)
        {
            std::string line;
            while (std::getline(in, line))
            {
                std::istringstream words(line);
                std::string word;
                std::size_t count = 0;
                bool whole = true;
                while (words >> word)
                {
                    ++count;
                    whole = whole && _is_whole(word);
                }
                if (count != 0)
                    return count == 2 && whole;
            }
            return true;
        }

        static bool _is_whole(const std::string& word)
        {
            std::size_t i = word[0] == '+' || word[0] == '-' ? 1 : 0;
            if (i == word.size())
                return false;
            for (; i < word.size(); ++i)
                if (word[i] < '0' || word[i] > '9')
                    return false;
            return true;
        }

        /// A row written with six decimals sums to 1 only within half a unit
        /// of the last decimal per value, which the Q check's tolerance does
        /// not allow for K above 2: such a row is scaled back to sum 1. A row
        /// the check accepts is read as written, and one further off is left
        /// for the check to refuse.
        static void _undo_rounding(basic_matrix<T>& q)
        {
            const T unit = T(0.5) * std::pow(T(10), -T(basic_plain_matrix<T>::decimals));
            const std::size_t width = q.get_width();
            for (std::size_t r = 0; r < q.get_height(); ++r)
            {
                T sum = 0;
                for (std::size_t c = 0; c < width; ++c)
                    sum += q(r, c);
                const T off = std::fabs(sum - 1);
                if (off > T(basic_verification<T>::q_row_sum_tolerance) && off <= unit * T(width))
                    for (std::size_t c = 0; c < width; ++c)
                        q(r, c) /= sum;
            }
        }
    };

    using matrix_file = basic_matrix_file<double>;
}

#endif
