// A PLINK fileset read as a discrete genotype matrix: the calls of a
// hand-made set, and every refusal of a malformed one.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/run_program.hpp"
#include "tarn/bed_reader.hpp"
#include "tarn/genotype_matrix_factory.hpp"
#include "tarn/packed_genotypes.hpp"

using tarn::genotype_matrix_factory;
using tarn::test::temp_dir;

namespace
{
    std::string fam_lines(int n)
    {
        std::string text;
        for (int i = 0; i < n; ++i)
            text += "f" + std::to_string(i) + " i" + std::to_string(i) + " 0 0 0 -9\n";
        return text;
    }

    std::string bim_lines(int n)
    {
        std::string text;
        for (int j = 0; j < n; ++j)
            text += "1\trs" + std::to_string(j) + "\t0\t" + std::to_string(100 + j) + "\tA\tG\n";
        return text;
    }

    std::string bytes(std::initializer_list<unsigned> list)
    {
        std::string s;
        for (unsigned b : list)
            s.push_back(static_cast<char>(b));
        return s;
    }

    const std::string header = bytes({0x6c, 0x1b, 0x01});
}

TEST(bed_reader, reads_the_calls_of_a_fileset_counting_a1)
{
    temp_dir dir;
    // Five individuals, so each marker's block has one call in a second byte,
    // whose spare bits hold garbage here; blank lines are skipped.
    dir.write("s.fam", fam_lines(2) + "\n  \n" + fam_lines(3).replace(0, 2, "g0"));
    dir.write("s.bim", bim_lines(4) + "\n");
    // Marker 0: 00 01 10 11 | 00 -> 2 3 1 0 2; marker 1: every call missing,
    // so left out as genoconv leaves it out; marker 2: 11 11 11 11 | 10 -> 0
    // 0 0 0 1 (spare bits 111111 ignored); marker 3: 01 01 01 11 | 01 -> 3 3
    // 3 0 3 (spare bits 010101, which a missing call's pattern would have).
    dir.write("s.bed", header + bytes({0xe4, 0x00, 0x55, 0x01, 0xff, 0xfe, 0xd5, 0x55}));
    const auto g = genotype_matrix_factory::create(dir.file("s.bed"));
    ASSERT_NE(g->as_dgm(), nullptr);
    EXPECT_EQ(g->get_size_str(), "[5x3]");
    EXPECT_EQ(g->str(), "5 3\n2\t0\t3\n3\t0\t3\n1\t0\t3\n0\t0\t0\n2\t1\t3\n");
    // The spare bits were cleared on reading.
    EXPECT_EQ(g->as_dgm()->get_packed().get_data()[3], 0x02);
    EXPECT_EQ(g->as_dgm()->get_packed().get_data()[5], 0x01);
}

// A process of an MPI run reads only a range of markers: it must hold those
// markers of the whole read, the ones without a call left out, and every
// individual even when none of its markers is left.
TEST(bed_reader, a_range_of_markers_is_that_range_of_the_whole)
{
    temp_dir dir;
    dir.write("s.fam", fam_lines(5));
    dir.write("s.bim", bim_lines(4));
    // Markers: 2 3 1 0 2 | all missing | 0 0 0 0 1 | 3 3 3 0 3.
    dir.write("s.bed", header + bytes({0xe4, 0x00, 0x55, 0x01, 0xff, 0x02, 0xd5, 0x01}));
    struct range_case
    {
        std::size_t begin;
        std::size_t end;
        const char* text;
    };
    const range_case cases[] = {
        {0, 4, "5 3\n2\t0\t3\n3\t0\t3\n1\t0\t3\n0\t0\t0\n2\t1\t3\n"},
        {0, 2, "5 1\n2\n3\n1\n0\n2\n"},
        {2, 4, "5 2\n0\t3\n0\t3\n0\t3\n0\t0\n1\t3\n"},
        {1, 2, "0 0\n"},
        {4, 4, "0 0\n"},
    };
    for (const range_case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.begin) + ".." + std::to_string(c.end));
        const tarn::packed_genotypes part = tarn::bed_reader::read_markers(dir.file("s.bed"), [&](std::size_t j) {
            EXPECT_EQ(j, 4u);
            return std::make_pair(c.begin, c.end);
        });
        EXPECT_EQ(part.get_height(), 5u);
        if (part.get_width() != 0)
            EXPECT_EQ(part.str(), c.text);
        else
            EXPECT_EQ("0 0\n", c.text);
    }
}

TEST(bed_reader, every_malformed_fileset_is_refused_with_its_reason)
{
    struct bad_case
    {
        const char* what;
        std::string fam;
        std::string bim;
        std::string bed;
        std::string message; // after the directory
    };
    const std::string two_markers_of_five = header + bytes({0, 0, 0, 0});
    const std::vector<bad_case> cases = {
        {"no .fam", "", bim_lines(2), two_markers_of_five, "failed to open '@/s.fam'"},
        {"no .bim", fam_lines(5), "", two_markers_of_five, "failed to open '@/s.bim'"},
        {"no .bed", fam_lines(5), bim_lines(2), "", "failed to open '@/s.bed'"},
        {"empty .fam", "\n \n", bim_lines(2), two_markers_of_five, "no individuals in '@/s.fam'"},
        {"empty .bim", fam_lines(5), "", two_markers_of_five, "no markers in '@/s.bim'"},
        {"short .fam line", fam_lines(2) + "f i 0 0 0\n", bim_lines(2), two_markers_of_five,
         "malformed line 3 of '@/s.fam': expected 6 fields, found 5"},
        {"long .bim line", fam_lines(5), "1 rs1 0 1 A G extra\n", two_markers_of_five,
         "malformed line 1 of '@/s.bim': expected 6 fields, found 7"},
        {"wrong magic", fam_lines(5), bim_lines(2), bytes({0x6c, 0x1c, 0x01, 0, 0, 0, 0}),
         "'@/s.bed' is not a PLINK .bed file (wrong magic number)"},
        {"empty .bed", fam_lines(5), bim_lines(2), std::string(),
         "'@/s.bed' is not a PLINK .bed file (wrong magic number)"},
        {"header cut short", fam_lines(5), bim_lines(2), bytes({0x6c, 0x1b}),
         "'@/s.bed' is truncated: it ends in its header"},
        {"individual-major", fam_lines(5), bim_lines(2), bytes({0x6c, 0x1b, 0x00, 0, 0, 0, 0}),
         "'@/s.bed' is in individual-major mode; only SNP-major .bed files are supported"},
        {"unknown mode", fam_lines(5), bim_lines(2), bytes({0x6c, 0x1b, 0x07, 0, 0, 0, 0}),
         "'@/s.bed' has an unknown mode byte 7"},
        {"truncated", fam_lines(5), bim_lines(2), header + bytes({0, 0, 0}),
         "'@/s.bed' is truncated: 5 individuals and 2 markers need 7 bytes, but it has 6"},
        {"a marker too few in .bim", fam_lines(5), bim_lines(1), two_markers_of_five,
         "'@/s.bed' does not match its .bim and .fam: 5 individuals and 1 markers need 5 bytes, but it has 7"},
        {"every call missing", fam_lines(5), bim_lines(2), header + bytes({0x55, 0x01, 0x55, 0x01}),
         "every call of every marker in '@/s.bed' is missing"},
        {"an individual too many in .fam", fam_lines(9), bim_lines(2), two_markers_of_five,
         "'@/s.bed' is truncated: 9 individuals and 2 markers need 9 bytes, but it has 7"},
    };
    for (const bad_case& c : cases)
    {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        if (!c.fam.empty() || std::string(c.what) == "empty .fam")
            dir.write("s.fam", c.fam);
        if (!c.bim.empty() || std::string(c.what) == "empty .bim")
            dir.write("s.bim", c.bim);
        if (std::string(c.what) != "no .bed")
            dir.write("s.bed", c.bed);
        std::string message = c.message;
        message.replace(message.find('@'), 1, dir.path());
        try
        {
            genotype_matrix_factory::create(dir.file("s.bed"));
            ADD_FAILURE() << "no failure";
        }
        catch (const std::exception& e)
        {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}
