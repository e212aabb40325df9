// Hard calls held at two bits each: every way of reading them back agrees
// with the codes they were packed from, at every height around the four calls
// of a byte, and the text is read exactly as the plain matrix reader reads it.

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "tarn/matrix.hpp"
#include "tarn/packed_genotypes.hpp"

using tarn::char_matrix;
using tarn::packed_genotypes;

namespace
{
    char_matrix random_codes(std::size_t height, std::size_t width, std::mt19937& rng)
    {
        const char codes[] = {'0', '1', '2', '0', '1', '2', '3', 'x', '\xff'};
        std::uniform_int_distribution<int> pick(0, sizeof codes - 1);
        char_matrix g(height, width);
        for (std::size_t n = 0; n < g.get_length(); ++n)
            g[n] = codes[pick(rng)];
        return g;
    }

    char held(char c) { return c == '0' || c == '1' || c == '2' ? c : '3'; }

    /// A stream buffer that cannot seek, like a pipe's.
    class pipe_buffer : public std::streambuf
    {
    public:
        explicit pipe_buffer(std::string text) : _text(std::move(text))
        {
            setg(&_text[0], &_text[0], &_text[0] + _text.size());
        }

    private:
        std::string _text;
    };

    /// What the plain reader makes of text: its codes, or its message.
    std::string read_plain(std::istream& in)
    {
        try
        {
            char_matrix codes;
            codes.read(in);
            for (std::size_t n = 0; n < codes.get_length(); ++n)
                codes[n] = held(codes[n]);
            return codes.str();
        }
        catch (const std::exception& e)
        {
            return std::string("error: ") + e.what();
        }
    }

    std::string read_packed(std::istream& in)
    {
        try
        {
            packed_genotypes packed;
            packed.read(in);
            return packed.str();
        }
        catch (const std::exception& e)
        {
            return std::string("error: ") + e.what();
        }
    }
}

TEST(packed_genotypes, every_reading_agrees_with_the_codes_around_byte_edges)
{
    std::mt19937 rng(5);
    for (std::size_t height = 1; height <= 9; ++height)
    {
        for (std::size_t width : {1u, 3u, 17u})
        {
            SCOPED_TRACE("I=" + std::to_string(height) + " J=" + std::to_string(width));
            const char_matrix codes = random_codes(height, width, rng);
            const packed_genotypes packed = packed_genotypes::from_codes(codes);
            ASSERT_EQ(packed.get_stride(), (height + 3) / 4);
            ASSERT_EQ(packed.get_byte_count(), packed.get_stride() * width);
            std::vector<char> out(height > width ? height : width);
            for (std::size_t j = 0; j < width; ++j)
            {
                std::size_t counts[4] = {0, 0, 0, 0};
                for (std::size_t i = 0; i < height; ++i)
                {
                    EXPECT_EQ(packed.get(i, j), held(codes(i, j)));
                    ++counts[held(codes(i, j)) - '0'];
                }
                std::size_t got[4];
                packed.count_column(j, got);
                for (int c = 0; c < 4; ++c)
                    EXPECT_EQ(got[c], counts[c]) << "code " << c;
                // Every run of individuals, starting anywhere in a byte.
                for (std::size_t i0 = 0; i0 < height; ++i0)
                    for (std::size_t n = 0; i0 + n <= height; ++n)
                    {
                        packed.decode_column(j, i0, n, out.data());
                        for (std::size_t c = 0; c < n; ++c)
                        {
                            ASSERT_EQ(out[c], held(codes(i0 + c, j))) << "i0=" << i0 << " n=" << n;
                        }
                    }
                // The spare bits of the last byte stay zero, as PLINK writes them.
                if (height % 4 != 0)
                {
                    EXPECT_EQ(packed.get_column(j)[packed.get_stride() - 1] >> (2 * (height % 4)), 0);
                }
            }
            for (std::size_t i = 0; i < height; ++i)
                for (std::size_t j0 = 0; j0 < width; ++j0)
                {
                    packed.decode_row(i, j0, width - j0, out.data());
                    for (std::size_t c = 0; c + j0 < width; ++c)
                    {
                        ASSERT_EQ(out[c], held(codes(i, j0 + c))) << "i=" << i << " j0=" << j0;
                    }
                }
            const char_matrix back = packed.to_codes();
            for (std::size_t n = 0; n < codes.get_length(); ++n)
                EXPECT_EQ(back[n], held(codes[n]));
        }
    }
}

TEST(packed_genotypes, bytes_are_laid_out_as_in_a_bed_file)
{
    // Marker 0 of five individuals 0 1 2 3 0: two bits each from the lowest,
    // 11 10 00 01 in the first byte, then 11 and zero padding.
    std::istringstream text("5 2\n0 2\n1 2\n2 2\n3 2\n0 1\n");
    packed_genotypes packed;
    packed.read(text);
    ASSERT_EQ(packed.get_byte_count(), 4u);
    const unsigned char want[] = {0x4b, 0x03, 0x00, 0x02};
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ(packed.get_data()[b], want[b]) << "byte " << b;
    packed.set(3, 0, '1');
    packed.set(4, 1, 'z');
    EXPECT_EQ(packed.get_data()[0], 0x8b);
    EXPECT_EQ(packed.get_data()[3], 0x01);
    EXPECT_EQ(packed.str(), "5 2\n0\t2\n1\t2\n2\t2\n1\t2\n0\t3\n");
}

TEST(packed_genotypes, reads_text_as_the_matrix_reader_does)
{
    const std::vector<std::string> texts = {
        "2 3\n012\n3 1 x\n",
        "3 5\n01201 12012 2\t0 1 2 0 trailing",
        "0 0\n",
        "0 0",
        "",
        "x 2",
        "2",
        "0 3\n",
        "2 0\n",
        "2 2\n0 1\n2",
        "2 2\n0 1\n2 ",
        "-1 2\n0 1\n",
        "99999999999999999999 2\n",
        "4294967296 4294967296\n01\n",
        "1000000 1000000\n0120\n",
        "1 7\n0120120",
        // A width no text backs must not be reserved for a row either.
        "41 99999999999999\n0 1\n",
        "1 999999999999999999\n0\n",
    };
    for (const std::string& text : texts)
    {
        SCOPED_TRACE(text);
        std::istringstream a(text), b(text);
        const std::string plain = read_plain(a);
        EXPECT_EQ(read_packed(b), plain);
        // From a stream that cannot tell how much text is left.
        pipe_buffer pa(text), pb(text);
        std::istream sa(&pa), sb(&pb);
        EXPECT_EQ(read_packed(sb), read_plain(sa));
    }
}

TEST(packed_genotypes, reading_a_path_fails_as_the_matrix_reader_does)
{
    packed_genotypes packed;
    try
    {
        packed.read("/nonexistent/g.dgm");
        ADD_FAILURE() << "no failure";
    }
    catch (const std::exception& e)
    {
        EXPECT_STREQ(e.what(), "failed to open matrix '/nonexistent/g.dgm'");
    }
}

TEST(packed_genotypes, markers_without_a_call_are_removed_in_order)
{
    std::istringstream text("5 6\n3 0 3 x 1 3\n3 3 3 3 3 3\n3 1 3 3 3 3\n3 3 3 3 3 3\n3 3 3 3 2 3\n");
    packed_genotypes packed;
    packed.read(text);
    EXPECT_EQ(packed.remove_all_missing_markers(), 4u);
    EXPECT_EQ(packed.str(), "5 2\n0\t1\n3\t3\n1\t3\n3\t3\n3\t2\n");
    EXPECT_EQ(packed.get_byte_count(), 4u);
    EXPECT_EQ(packed.remove_all_missing_markers(), 0u);
    packed_genotypes none = packed_genotypes::from_codes(char_matrix(3, 2));
    EXPECT_EQ(none.remove_all_missing_markers(), 2u);
    EXPECT_EQ(none.get_size_str(), "[0x0]");
}

// A process of an MPI run keeps a slice of the columns: it must be exactly
// those columns of the whole read, at any slice (empty, at the edges), and
// a text the whole read refuses must be refused with the same message.
TEST(packed_genotypes, a_slice_of_columns_is_those_columns_of_the_whole)
{
    std::mt19937 rng(11);
    const char_matrix codes = random_codes(7, 9, rng);
    const std::string text = codes.str();
    std::istringstream whole_in(text);
    packed_genotypes whole;
    whole.read(whole_in);
    const std::pair<std::size_t, std::size_t> slices[] = {{0, 9}, {0, 1}, {3, 7}, {8, 9}, {4, 4}, {9, 9}};
    for (const auto& slice : slices)
    {
        SCOPED_TRACE(std::to_string(slice.first) + ".." + std::to_string(slice.second));
        std::istringstream in(text);
        packed_genotypes part;
        part.read_columns(in, [&](std::size_t width) {
            EXPECT_EQ(width, 9u);
            return slice;
        });
        ASSERT_EQ(part.get_height(), 7u);
        ASSERT_EQ(part.get_width(), slice.second - slice.first);
        for (std::size_t i = 0; i < 7; ++i)
            for (std::size_t j = slice.first; j < slice.second; ++j)
                EXPECT_EQ(part.get(i, j - slice.first), whole.get(i, j)) << i << "," << j;
    }
    // Cut short, claiming more than the text holds, or from a pipe.
    const std::string texts[] = {text.substr(0, text.size() / 2), "3 4\n0 1 2\n", "2 2\n0 1 2 0\n"};
    for (const std::string& bad : texts)
    {
        std::istringstream plain_in(bad);
        const std::string expected = read_plain(plain_in);
        for (const bool piped : {false, true})
        {
            pipe_buffer pipe(bad);
            std::istringstream seekable(bad);
            std::istream pipe_in(&pipe);
            std::istream& in = piped ? pipe_in : static_cast<std::istream&>(seekable);
            std::string got;
            try
            {
                packed_genotypes part;
                part.read_columns(in, [](std::size_t width) { return std::make_pair(width / 2, width); });
                got = "read";
            }
            catch (const std::exception& e)
            {
                got = std::string("error: ") + e.what();
            }
            if (expected.rfind("error: ", 0) == 0)
                EXPECT_EQ(got, expected) << bad;
            else
                EXPECT_EQ(got, "read") << bad;
        }
    }
}
