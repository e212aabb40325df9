// Inputs that would hang a program or be read wrongly are refused with a
// clear message and exit status 1, and leave no file behind.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cli/run_program.hpp"

namespace
{
    using tarn::test::names_in;
    using tarn::test::run_program;
    using tarn::test::run_result;
    using tarn::test::temp_dir;

    /// Five individuals, three markers with calls.
    void write_fileset(const temp_dir& dir)
    {
        dir.write("s.fam", "F1 I1 0 0 1 -9\nF1 I2 0 0 2 -9\nF2 I3 0 0 1 1\nF3 I4 0 0 2 2\nF4 I5 0 0 0 -9\n");
        dir.write("s.bim", "1 rs1 0 100 A G\n1 rs2 0 200 C T\n2 rs3 0 300 G A\n");
        const unsigned char bed[] = {0x6c, 0x1b, 0x01, 0x78, 0x03, 0x0F, 0x02, 0x86, 0x00};
        dir.write("s.bed", std::string(reinterpret_cast<const char*>(bed), sizeof bed));
    }
}

TEST(input_faults, a_fileset_member_that_is_no_regular_file_is_refused_without_hanging)
{
    // A FIFO with no writer blocks whoever opens it for reading; the .bed's
    // size cannot be checked on one, and genoconv reads the .bim twice.
    struct program_case
    {
        const char* program;
        std::vector<std::string> args;
    };
    const std::vector<program_case> programs = {
        {TARN_LEMFIT_PATH, {"-k", "2", "-s", "1", "-mi", "1", "-qo", "q.txt", "-fo", "f.txt", "s.bed"}},
        {TARN_ACTFIT_PATH, {"-k", "2", "-s", "1", "-mi", "1", "-qo", "q.txt", "-fo", "f.txt", "s.bed"}},
        {TARN_GENOCONV_PATH, {"s.bed", "out.dgm"}},
    };
    for (const program_case& p : programs)
        for (const char* member : {"s.bed", "s.fam", "s.bim"})
            for (const bool fifo : {true, false})
            {
                SCOPED_TRACE(std::string(p.program) + ": " + member + (fifo ? " a FIFO" : " a folder"));
                temp_dir dir;
                write_fileset(dir);
                std::filesystem::remove(dir.file(member));
                if (fifo)
                    ASSERT_EQ(::mkfifo(dir.file(member).c_str(), 0600), 0);
                else
                    std::filesystem::create_directory(dir.file(member));
                const std::set<std::string> before = names_in(dir.path());
                const run_result r = run_program(p.program, p.args, dir.path(), 30);
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.err, std::string("'") + member + "' is not a regular file\n");
                EXPECT_EQ(names_in(dir.path()), before);
            }
}

TEST(input_faults, every_program_reads_a_fileset_alike)
{
    // One reader serves them all: genoconv's cells are the calls decoded by
    // hand, and a malformed .bim line fails every program with one message,
    // genoconv before it converts anything.
    temp_dir dir;
    write_fileset(dir);
    run_result r = run_program(TARN_GENOCONV_PATH, {"s.bed", "s.dgm"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.read("s.dgm"), "5 3\n2\t0\t1\n1\t0\t3\n0\t2\t2\n3\t2\t1\n0\t1\t2\n");

    temp_dir bad;
    write_fileset(bad);
    bad.write("s.bim", "1 rs1 0 100 A G\n1 rs2 0 200 C T\n\n2 rs3 0 300 G\n");
    const std::set<std::string> before = names_in(bad.path());
    const std::vector<std::vector<std::string>> runs = {
        {TARN_LEMFIT_PATH, "-k", "2", "-qo", "q.txt", "s.bed"},
        {TARN_ACTFIT_PATH, "-k", "2", "-qo", "q.txt", "s.bed"},
        {TARN_MVGFIT_PATH, "s.bed", "f.txt"},
        {TARN_GENOCONV_PATH, "s.bed", "out.dgm"},
    };
    for (const std::vector<std::string>& run : runs)
    {
        SCOPED_TRACE(run.front());
        r = run_program(run.front(), std::vector<std::string>(run.begin() + 1, run.end()), bad.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "malformed line 4 of 's.bim': expected 6 fields, found 5\n");
        EXPECT_EQ(names_in(bad.path()), before);
    }
}
