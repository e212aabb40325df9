// The bundled example converted by genoconv: its shape, its lists, and the
// allele counts against PLINK's own --freq (kept beside this test, and run
// afresh with plink1.9, which the set-up installs).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/output_text.hpp"
#include "cli/run_program.hpp"
#include "genoconv_test_support.hpp"

namespace
{
    using tarn::test::run_result;
    using tarn::test::temp_dir;

    // Path stem without an extension: the tests append .bed, .fam or .pops to it, and plink's
    // --bfile takes it bare.
    const std::string example = std::string(TARN_EXAMPLES_DIR) + "/hapmap3/hapmap3";

    // One row of a --freq table: the A1 allele, its frequency, and the number of chromosomes
    // observed, which is two per called diploid individual.
    struct frequency
    {
        std::string allele;
        double maf = 0;
        long chromosomes = 0;
    };

    /// plink --freq output by SNP id.
    std::map<std::string, frequency> read_frq(const std::string& text)
    {
        std::istringstream in(text);
        std::string line;
        std::getline(in, line);   // header
        std::map<std::string, frequency> table;
        while (std::getline(in, line))
        {
            std::istringstream fields(line);
            std::string chr, snp, a2;
            frequency f;
            // A row whose six fields do not all parse is dropped, as happens when plink prints NA
            // as the frequency of a SNP without calls. The table then has fewer entries, and
            // expect_matches_freq compares its size with the matrix width.
            if (fields >> chr >> snp >> f.allele >> a2 >> f.maf >> f.chromosomes)
                table[snp] = f;
        }
        return table;
    }

    /// Converts the example and checks it against a --freq table.
    void expect_matches_freq(const temp_dir& dir, const std::map<std::string, frequency>& table)
    {
        std::istringstream dgm(dir.read("ex.dgm"));
        std::size_t height = 0, width = 0;
        dgm >> height >> width;
        std::vector<std::string> rows(height);
        for (std::size_t i = 0; i < height; ++i)
            for (std::size_t j = 0; j < width; ++j)
            {
                char c = 0;
                // Extraction into a char skips tabs and line ends, so one read gives one cell.
                dgm >> c;
                rows[i] += c;
            }
        const std::vector<std::string> markers = tarn::test::lines_of(dir.read("ex.markers"));
        // The sizes are checked before markers[j] is used below. A failed ASSERT here leaves this
        // helper, not the calling test, so the tests call it as their last step.
        ASSERT_EQ(markers.size(), width);
        ASSERT_EQ(table.size(), width);
        for (std::size_t j = 0; j < width; ++j)
        {
            std::istringstream fields(markers[j]);
            std::string id, chromosome, position, allele;
            fields >> id >> chromosome >> position >> allele;
            const auto found = table.find(id);
            ASSERT_NE(found, table.end()) << id;
            // For codes 2, 1, 3 and 0 the loop gives copies 3 and observed 6, a frequency of 0.5.
            // Code 3 is a missing call and adds to neither sum.
            long copies = 0, observed = 0;
            for (std::size_t i = 0; i < height; ++i)
                if (rows[i][j] != '3')
                {
                    copies += rows[i][j] - '0';
                    observed += 2;
                }
            EXPECT_EQ(allele, found->second.allele) << id;
            EXPECT_EQ(observed, found->second.chromosomes) << id;
            // plink prints four significant digits.
            EXPECT_NEAR(static_cast<double>(copies) / static_cast<double>(observed), found->second.maf, 5e-5) << id;
        }
    }
}

TEST(genoconv_example, converts_to_the_documented_shape_and_lists)
{
    temp_dir dir;
    const run_result r = tarn::test::run_genoconv({example + ".bed", "ex.dgm"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.read("ex.dgm").substr(0, 9), "219 3295\n");
    EXPECT_NE(r.err.find("markers written: 3295\n"), std::string::npos) << r.err;

    std::vector<std::string> ids;
    for (const std::string& line : tarn::test::lines_of(tarn::test::read_file(example + ".fam")))
    {
        std::istringstream fields(line);
        std::string family, id;
        fields >> family >> id;
        ids.push_back(id);
    }
    // Comparing the vectors checks the order as well as the names: the list has to follow the .fam
    // line by line.
    EXPECT_EQ(tarn::test::lines_of(dir.read("ex.individuals")), ids);
    EXPECT_EQ(tarn::test::lines_of(tarn::test::read_file(example + ".pops")).size(), ids.size());
}

TEST(genoconv_example, allele_counts_match_plink_freq_kept_in_the_tests)
{
    temp_dir dir;
    const run_result r = tarn::test::run_genoconv({example + ".bed", "ex.dgm"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    expect_matches_freq(dir, read_frq(tarn::test::read_file(tarn::test::fixture("genoconv/hapmap3_plink.frq"))));
}

TEST(genoconv_example, allele_counts_match_plink_freq_run_now)
{
    // FAIL returns from the test, so a machine without plink1.9 shows a failure and not a skipped
    // test.
    if (std::system("command -v plink1.9 >/dev/null 2>&1") != 0)
        FAIL() << "plink1.9 is not installed; scripts/setup.sh installs it";
    temp_dir dir;
    // --keep-allele-order stops plink from making the rarer allele A1. Without it, A1 and A2 would
    // trade places at some SNPs, and allele and frequency would both disagree with genoconv's.
    const run_result plink = tarn::test::run_program(
        "/bin/sh", {"-c", "plink1.9 --bfile '" + example + "' --freq --keep-allele-order --out plink"}, dir.path());
    ASSERT_EQ(plink.status, 0) << plink.out << plink.err;
    const run_result r = tarn::test::run_genoconv({example + ".bed", "ex.dgm"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    expect_matches_freq(dir, read_frq(dir.read("plink.frq")));
}

TEST(genoconv_example, vcf_written_by_plink_gives_the_same_calls)
{
    if (std::system("command -v plink1.9 >/dev/null 2>&1") != 0)
        FAIL() << "plink1.9 is not installed; scripts/setup.sh installs it";
    // plink writes A1 as ALT, so both paths count the same allele; the SNPs
    // without A1 have no ALT and are skipped on the VCF path.
    temp_dir dir;
    const run_result plink = tarn::test::run_program(
        "/bin/sh", {"-c", "plink1.9 --bfile '" + example + "' --recode vcf --keep-allele-order --out ex"}, dir.path());
    ASSERT_EQ(plink.status, 0) << plink.out << plink.err;
    run_result r = tarn::test::run_genoconv({example + ".bed", "bed.dgm"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    r = tarn::test::run_genoconv({"ex.vcf", "vcf.dgm"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("skipped, no alternate allele: 38\n"), std::string::npos) << r.err;

    const std::vector<std::string> bed_rows = tarn::test::lines_of(dir.read("bed.dgm"));
    const std::vector<std::string> vcf_rows = tarn::test::lines_of(dir.read("vcf.dgm"));
    const std::vector<std::string> bed_markers = tarn::test::lines_of(dir.read("bed.markers"));
    std::vector<std::string> kept_markers;
    std::vector<std::size_t> kept;
    // The last tab-separated field of a marker line is the counted allele. A "0" there means that
    // the .bim names no A1, and these are the SNPs that the VCF path skips.
    for (std::size_t j = 0; j < bed_markers.size(); ++j)
        if (bed_markers[j].substr(bed_markers[j].rfind('\t') + 1) != "0")
        {
            kept.push_back(j);
            kept_markers.push_back(bed_markers[j]);
        }
    // Whole lines are compared, so ID, chromosome, position and allele must survive the way
    // through VCF.
    EXPECT_EQ(tarn::test::lines_of(dir.read("vcf.markers")), kept_markers);
    ASSERT_EQ(vcf_rows.size(), bed_rows.size());
    EXPECT_EQ(vcf_rows[0], "219 " + std::to_string(kept.size()));
    for (std::size_t i = 1; i < bed_rows.size(); ++i)
    {
        std::string expected;
        // Cells are single digits with one tab between them, so column j stands at character 2 *
        // j: in "0\t1\t2\t3", column 3 is character 6. Row 0 is the size line, which is why the
        // loop starts at 1.
        for (std::size_t j : kept)
            expected += std::string(expected.empty() ? "" : "\t") + bed_rows[i][2 * j];
        EXPECT_EQ(vcf_rows[i], expected) << "row " << i;
    }
}
