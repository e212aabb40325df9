// The fitting programs read a PLINK fileset directly: every run prints, and
// writes, the same bytes as the same run on the .dgm that genoconv makes of
// the fileset.

#include <gtest/gtest.h>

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
    /// Fits with lemfit, actfit and mvgfit from bed_path and from the .dgm
    /// genoconv writes of it, in the same directory, and compares them.
    void expect_same_fits(const temp_dir& dir, const std::string& bed_path, const std::string& k)
    {
        const run_result converted = tarn::test::run_genoconv({bed_path, "conv.dgm"}, dir.path());
        ASSERT_EQ(converted.status, 0) << converted.err;
        const std::string dgm = dir.file("conv.dgm");
        typedef run_result (*runner)(const std::vector<std::string>&, const std::string&);
        const struct
        {
            const char* name;
            runner run;
        } programs[] = {{"lemfit", tarn::test::run_lemfit}, {"actfit", tarn::test::run_actfit}};
        for (const auto& p : programs)
        {
            SCOPED_TRACE(p.name);
            const run_result a = p.run({"-k", k, "-s", "17", "-mi", "4", "-qo", "a.q", "-fo", "a.f", bed_path},
                                       dir.path());
            const run_result b = p.run({"-k", k, "-s", "17", "-mi", "4", "-qo", "b.q", "-fo", "b.f", dgm}, dir.path());
            ASSERT_EQ(a.status, 0) << a.err;
            ASSERT_EQ(b.status, 0) << b.err;
            EXPECT_EQ(a.err, b.err);
            std::string out_a = tarn::test::without_durations(a.out);
            std::string out_b = tarn::test::without_durations(b.out);
            // The output names differ only in their letter.
            for (const char* name : {"a.q", "a.f"})
                out_a.replace(out_a.find(name), 3, std::string(name).replace(0, 1, "b"));
            EXPECT_EQ(out_a, out_b);
            EXPECT_EQ(dir.read("a.q"), dir.read("b.q"));
            EXPECT_EQ(dir.read("a.f"), dir.read("b.f"));
        }
        const run_result a = tarn::test::run_mvgfit({"-mi", "3", bed_path, "b.f"}, dir.path());
        const run_result b = tarn::test::run_mvgfit({"-mi", "3", dgm, "b.f"}, dir.path());
        ASSERT_EQ(a.status, 0) << a.err;
        EXPECT_EQ(tarn::test::without_durations(a.out), tarn::test::without_durations(b.out));
        EXPECT_EQ(a.err, b.err);
    }
}

TEST(bed_input, hand_made_set_with_missing_calls_fits_as_its_dgm)
{
    temp_dir dir;
    // Seven individuals (a last byte holding three calls) and eleven markers,
    // some calls missing and marker 5 all missing (left out by both).
    std::string fam, bim, bed = {char(0x6c), char(0x1b), char(0x01)};
    for (int i = 0; i < 7; ++i)
        fam += "fam" + std::to_string(i) + " ind" + std::to_string(i) + " 0 0 1 -9\n";
    unsigned state = 12345;
    for (int j = 0; j < 11; ++j)
    {
        bim += "2 snp" + std::to_string(j) + " 0 " + std::to_string(1000 * (j + 1)) + " C T\n";
        for (int b = 0; b < 2; ++b)
        {
            state = state * 1103515245u + 12345u;
            unsigned byte = (state >> 8) & 0xff;
            if (b == 1)
                byte &= 0x3f;
            if (j == 5)
                byte = b == 0 ? 0x55 : 0x15;
            bed.push_back(static_cast<char>(byte));
        }
    }
    dir.write("hand.fam", fam);
    dir.write("hand.bim", bim);
    dir.write("hand.bed", bed);
    const run_result converted = tarn::test::run_genoconv({"hand.bed", "check.dgm"}, dir.path());
    ASSERT_EQ(converted.status, 0) << converted.err;
    ASSERT_NE(dir.read("check.dgm").find('3'), std::string::npos) << "the set should have missing calls";
    ASSERT_EQ(dir.read("check.dgm").substr(0, 5), "7 10\n");
    expect_same_fits(dir, dir.file("hand.bed"), "2");
}

TEST(bed_input, bundled_example_fits_as_its_dgm)
{
    temp_dir dir;
    expect_same_fits(dir, std::string(TARN_EXAMPLES_DIR) + "/hapmap3/hapmap3.bed", "3");
}

// The simulator is built with the benchmarks, which a build may leave out.
#ifdef TARN_SIMULATE_PATH
TEST(bed_input, simulator_writes_the_fileset_of_its_dgm)
{
    temp_dir dir;
    // 37 individuals: the last byte of each marker holds one call.
    const run_result sim = tarn::test::run_program(
        TARN_SIMULATE_PATH, {"-i", "37", "-j", "101", "--missing", "0.05", "--dgm", "sim.dgm", "--bed", "sim.bed"},
        dir.path());
    ASSERT_EQ(sim.status, 0) << sim.err;
    const run_result converted = tarn::test::run_genoconv({"sim.bed", "conv.dgm"}, dir.path());
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(dir.read("conv.dgm"), dir.read("sim.dgm"));
    EXPECT_EQ(dir.read("sim.bed").size(), 3u + 10u * 101u);

    const run_result bad = tarn::test::run_program(TARN_SIMULATE_PATH, {"--bed", "sim.txt"}, dir.path());
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("the --bed path 'sim.txt' does not end in .bed"), std::string::npos) << bad.err;
}
#endif
