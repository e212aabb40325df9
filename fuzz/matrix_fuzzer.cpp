// The matrix text format, for the cell type named by TARN_FUZZ_CELL (double
// or char). A successful read must give a consistent shape whose text form
// reads back to the same cells; a failed read must leave the matrix as it was.

#include <cstddef>
#include <cstdint>
#include <cctype>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string>

#include "fuzz_support.hpp"
#include "tarn/matrix.hpp"

namespace
{
    typedef TARN_FUZZ_CELL cell_type;
    typedef tarn::basic_matrix<cell_type> matrix_type;

    [[maybe_unused]] bool same_cell(double a, double b) { return tarn::fuzz::same_value(a, b); }
    [[maybe_unused]] bool same_cell(char a, char b) { return a == b; }

    [[maybe_unused]] void check_cell(double value)
    {
        // The reader refuses nan and inf, so every cell it keeps is finite.
        tarn::fuzz::check(std::isfinite(value), "a non-finite cell was accepted");
    }

    [[maybe_unused]] void check_cell(char value)
    {
        tarn::fuzz::check(std::isspace(static_cast<unsigned char>(value)) == 0, "a white-space cell was accepted");
    }

    void check_shape(const matrix_type& m)
    {
        using tarn::fuzz::check;
        check((m.get_height() == 0) == (m.get_width() == 0), "a matrix with one zero dimension was read");
        check(m.get_length() == m.get_height() * m.get_width(), "cell count differs from height x width");
        check(m.is_empty() == (m.get_length() == 0), "is_empty disagrees with the cell count");
        std::ostringstream size;
        size << '[' << m.get_height() << 'x' << m.get_width() << ']';
        check(m.get_size_str() == size.str(), "get_size_str disagrees with the dimensions");
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using tarn::fuzz::check;
    const std::string text(reinterpret_cast<const char*>(data), size);

    matrix_type m(1, 1);
    m(0, 0) = cell_type(7);
    std::istringstream in(text);
    const bool ok = tarn::fuzz::attempt([&] { m.read(in); }, "basic_matrix::read");
    if (!ok)
    {
        check(m.get_height() == 1 && m.get_width() == 1 && m(0, 0) == cell_type(7),
              "a failed read changed the matrix");
        return 0;
    }

    check_shape(m);
    for (std::size_t n = 0; n < m.get_length(); ++n)
        check_cell(m[n]);

    // Written at full precision, the text form must read back cell for cell.
    std::ostringstream out;
    out << std::setprecision(std::numeric_limits<double>::max_digits10);
    m.write(out);
    matrix_type back;
    std::istringstream again(out.str());
    const bool reread = tarn::fuzz::attempt([&] { back.read(again); }, "basic_matrix::read of written text");
    check(reread, "the written form of a matrix does not read back");
    check(back.get_height() == m.get_height() && back.get_width() == m.get_width(),
          "the written form reads back with another shape");
    for (std::size_t n = 0; n < m.get_length(); ++n)
        check(same_cell(back[n], m[n]), "the written form reads back with another cell");
    return 0;
}
