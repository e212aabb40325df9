// A Q or F file as lemfit, actfit and mvgfit read it: written under a .Q,
// .P or .txt name (the first byte chooses), the rest its content. A file the
// layout does not take must give what the matrix reader gives, success or
// message; a layout file read must hold its lines' values in [0, 1], with a
// .P's lines as F's columns.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz_support.hpp"
#include "tarn/matrix.hpp"
#include "tarn/matrix_file.hpp"
#include "tarn/plain_matrix.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using tarn::fuzz::check;
    if (size == 0)
        return 0;
    const char* const names[] = {"x.Q", "x.P", "x.txt"}; // the first byte modulo 3
    const std::string name = names[data[0] % 3];
    const std::string path = tarn::fuzz::scratch::write(name, data + 1, size - 1);

    tarn::matrix read;
    std::string message;
    const bool ok = tarn::fuzz::attempt([&] { tarn::matrix_file::read(path, read); }, "matrix_file::read", message);

    // Whether the layout takes the file: it either reads it or refuses it.
    tarn::matrix layout;
    bool is_layout = true;
    tarn::fuzz::attempt([&] { is_layout = tarn::matrix_file::read_layout(path, layout); }, "read_layout");
    check(!is_layout || name != "x.txt", "a .txt was read as a layout file");

    if (!is_layout)
    {
        tarn::matrix designed;
        std::string designed_message;
        const bool designed_ok = tarn::fuzz::attempt([&] { designed.read(path.c_str()); }, "basic_matrix::read",
                                                     designed_message);
        check(ok == designed_ok, "the matrix reader and matrix_file disagree on success");
        check(message == designed_message, "the matrix reader and matrix_file disagree on the message");
        if (ok)
            check(read.str() == designed.str(), "the matrix reader and matrix_file read different cells");
        return 0;
    }
    if (!ok)
    {
        check(tarn::fuzz::starts_with(message, "failed to read matrix '" + path + "': "),
              "a layout refusal does not name the file");
        return 0;
    }
    check(read.get_length() == read.get_height() * read.get_width() && !read.is_empty(),
          "a layout file gave an inconsistent or empty shape");
    for (std::size_t c = 0; c < read.get_length(); ++c)
        check(read[c] >= 0 && read[c] <= 1, "a layout value outside [0, 1] was accepted");
    if (name == "x.P")
    {
        std::istringstream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
        const tarn::matrix rows = tarn::plain_matrix::read(in, std::string());
        check(rows.get_height() == read.get_width() && rows.get_width() == read.get_height(),
              "a .P was not read as F's transpose");
        for (std::size_t r = 0; r < rows.get_height(); ++r)
            for (std::size_t c = 0; c < rows.get_width(); ++c)
                check(rows(r, c) == read(c, r), "a .P cell moved in the transpose");
    }
    return 0;
}
