// genoconv's parts from the inside: the band-wise transposition against a
// direct one and the name rules.

#include <gtest/gtest.h>

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run_program.hpp"
#include "genoconv/column_spill.hpp"
#include "genoconv/converter.hpp"
#include "tarn/result_file.hpp"
#include "genoconv/plink_reader.hpp"
#include "genoconv/vcf_reader.hpp"
#include "genoconv_test_support.hpp"

namespace
{
    using tarn::test::temp_dir;

    /// Rows first to first + rows - 1 of the columns, transposed directly.
    std::string transpose(const std::vector<std::vector<double>>& columns, std::size_t first, std::size_t rows)
    {
        std::ostringstream out;
        out.precision(17);
        for (std::size_t r = 0; r < rows; ++r)
        {
            for (std::size_t j = 0; j < columns.size(); ++j)
                out << (j > 0 ? "\t" : "") << columns[j][first + r];
            out << '\n';
        }
        return out.str();
    }
}

TEST(genoconv_parts, spill_gives_the_direct_transpose_for_every_budget)
{
    const std::size_t length = 21;   // three blocks of seven rows
    std::vector<std::vector<double>> columns;
    for (std::size_t j = 0; j < 5; ++j)
    {
        std::vector<double> column(length);
        for (std::size_t k = 0; k < length; ++k)
            column[k] = static_cast<double>(100 * j + k) + 0.25;
        columns.push_back(column);
    }
    temp_dir dir;
    tarn::basic_column_spill<double> spill(dir.path(), length);
    for (const std::vector<double>& column : columns)
        spill.append(column.data());
    ASSERT_EQ(spill.get_count(), 5u);

    const auto format = [](const double& cell, std::string& line) {
        std::ostringstream text;
        text.precision(17);
        text << cell;
        line += text.str();
    };
    // Budgets that allow less than one row, one row, some rows and all rows;
    // the uneven ones leave a short last band.
    for (std::size_t budget : {0ul, 40ul, 80ul, 120ul, 200ul, 280ul, 100000ul})
        for (std::size_t block = 0; block < 3; ++block)
        {
            std::ostringstream out;
            spill.write_rows(block * 7, 7, budget, out, format);
            EXPECT_EQ(out.str(), transpose(columns, block * 7, 7)) << "budget " << budget << ", block " << block;
        }
    // The scratch file has no name: nothing is left in the directory.
    EXPECT_TRUE(tarn::test::list_dir(dir.path()).empty());
}

TEST(genoconv_parts, spill_of_codes_writes_tab_separated_rows)
{
    temp_dir dir;
    tarn::basic_column_spill<char> spill(dir.path(), 3);
    for (const char* column : {"012", "331", "210", "000"})
        spill.append(column);
    std::ostringstream out;
    spill.write_rows(0, 3, 12, out, [](const char& c, std::string& line) { line += c; });
    EXPECT_EQ(out.str(), "0\t3\t2\t0\n1\t3\t1\t0\n2\t1\t0\t0\n");
}

TEST(genoconv_parts, names)
{
    struct name_case
    {
        const char* path;
        const char* directory;
        const char* extension;
        const char* prefix;
    };
    const std::vector<name_case> cases = {
        {"out.dgm", ".", ".dgm", "out.dgm"},
        {"a/b/out.lgm", "a/b", ".lgm", "a/b/out.lgm"},
        {"/out.dgm", "/", ".dgm", "/out.dgm"},
        {"a.b/out", "a.b", "", "a.b/out"},
        {"data/x.bed", "data", ".bed", "data/x"},
        {"x.bim", ".", ".bim", "x"},
        {"x.fam", ".", ".fam", "x"},
        {".bed", ".", ".bed", ".bed"},
        {"x.vcf.gz", ".", ".gz", "x.vcf.gz"},
    };
    for (const name_case& c : cases)
    {
        EXPECT_EQ(tarn::result_file::get_directory(c.path), c.directory) << c.path;
        EXPECT_EQ(tarn::converter::get_extension(c.path), c.extension) << c.path;
        EXPECT_EQ(tarn::plink_reader::get_prefix(c.path), c.prefix) << c.path;
    }
}

TEST(genoconv_parts, format_from_the_input_name)
{
    temp_dir dir;
    dir.write("set.bed", "");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"x.bed", "plink"}, {"x.bim", "plink"}, {"x.fam", "plink"}, {dir.file("set"), "plink"},
        {"x.vcf", "vcf"}, {"x.vcf.gz", "vcf"}, {"x.vcf.bgz", "vcf"}, {"x.bcf", "vcf"},
        {"x.beagle", "beagle"}, {"x.beagle.gz", "beagle"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tarn::converter::guess_format(c.first), c.second) << c.first;
    for (const char* name : {"x.gz", "x.txt", "vcf", ".vcf", "x.VCF"})
    {
        try
        {
            tarn::converter::guess_format(name);
            ADD_FAILURE() << name;
        }
        catch (const tarn::error& e)
        {
            EXPECT_EQ(std::string(e.what()), std::string("cannot tell the format of '") + name +
                                                 "' from its name; give --format plink, vcf or beagle");
        }
    }
}

TEST(genoconv_parts, plink_reader_decodes_every_two_bit_code_at_every_place_in_a_byte)
{
    // One marker of eight individuals: the codes 00, 01, 10, 11 at all four
    // places of the two bytes.
    temp_dir dir;
    const unsigned char bed[] = {0x6c, 0x1b, 0x01, 0xE4, 0x1B};
    dir.write("p.bed", std::string(reinterpret_cast<const char*>(bed), sizeof(bed)));
    std::string fam;
    for (int i = 0; i < 8; ++i)
        fam += "f i" + std::to_string(i) + " 0 0 0 -9\n";
    dir.write("p.fam", fam);
    dir.write("p.bim", "3 m 0 7 A C\n");
    tarn::plink_reader reader(dir.file("p"));
    tarn::marker marker;
    std::vector<char> codes;
    ASSERT_TRUE(reader.read(marker, codes));
    // 0xE4 = 11 10 01 00 from high to low bits; 0x1B = 00 01 10 11.
    EXPECT_EQ(std::string(codes.begin(), codes.end()), "23100132");
    EXPECT_EQ(marker.id, "m");
    EXPECT_EQ(marker.chromosome, "3");
    EXPECT_EQ(marker.position, "7");
    EXPECT_EQ(marker.allele, "A");
    EXPECT_FALSE(reader.read(marker, codes));
    EXPECT_EQ(reader.get_counts().markers_read, 1u);
}

// The genotype library ends the process when asked for numbers from a field a
// record stored as text; a GT that no header line defines, after an undefined
// field, is stored that way. The reader must refuse the record instead.
TEST(genoconv_parts, vcf_reader_refuses_a_field_stored_as_text)
{
    temp_dir dir;
    const std::string path =
        dir.write("text_gt.vcf", "##fileformat=VCFv4.2\n"
                                 "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tS1\tS2\n"
                                 "1\t100\trs1\tA\tG\t.\tPASS\t.\tL:GT\t0/0\t0/1\n");
    tarn::basic_vcf_reader<char> reader(path);
    tarn::basic_marker<char> marker;
    std::vector<char> codes;
    try
    {
        reader.read(marker, codes);
        FAIL() << "a GT stored as text was read";
    }
    catch (const tarn::basic_error<char>& e)
    {
        EXPECT_EQ("invalid GT field at site 1 of '" + path + "': its values are not numbers", std::string(e.what()));
    }
}
