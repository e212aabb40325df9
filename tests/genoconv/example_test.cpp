// The bundled example converted by genoconv: its shape, its lists, and the
// allele counts against PLINK's own --freq (kept beside this test, and run
// afresh where plink1.9 is installed).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run_program.hpp"
#include "genoconv_test_support.hpp"

namespace
{
    using tarn::test::run_result;
    using tarn::test::temp_dir;

    const std::string example = std::string(TARN_EXAMPLES_DIR) + "/hapmap3/hapmap3";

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
            if (fields >> chr >> snp >> f.allele >> a2 >> f.maf >> f.chromosomes)
                table[snp] = f;
        }
        return table;
    }

    std::vector<std::string> lines(const std::string& text)
    {
        std::vector<std::string> out;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line))
            out.push_back(line);
        return out;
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
                dgm >> c;
                rows[i] += c;
            }
        const std::vector<std::string> markers = lines(dir.read("ex.markers"));
        ASSERT_EQ(markers.size(), width);
        ASSERT_EQ(table.size(), width);
        for (std::size_t j = 0; j < width; ++j)
        {
            std::istringstream fields(markers[j]);
            std::string id, chromosome, position, allele;
            fields >> id >> chromosome >> position >> allele;
            const auto found = table.find(id);
            ASSERT_NE(found, table.end()) << id;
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
    for (const std::string& line : lines(tarn::test::read_file(example + ".fam")))
    {
        std::istringstream fields(line);
        std::string family, id;
        fields >> family >> id;
        ids.push_back(id);
    }
    EXPECT_EQ(lines(dir.read("ex.individuals")), ids);
    EXPECT_EQ(lines(tarn::test::read_file(example + ".pops")).size(), ids.size());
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
    if (std::system("command -v plink1.9 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "plink1.9 is not installed; the kept --freq table was checked instead";
    temp_dir dir;
    const run_result plink = tarn::test::run_program(
        "/bin/sh", {"-c", "plink1.9 --bfile '" + example + "' --freq --keep-allele-order --out plink"}, dir.path());
    ASSERT_EQ(plink.status, 0) << plink.out << plink.err;
    const run_result r = tarn::test::run_genoconv({example + ".bed", "ex.dgm"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    expect_matches_freq(dir, read_frq(dir.read("plink.frq")));
}
