// How every program treats the paths it is given and the results it writes:
// any path the shell can pass works, a result appears under its name only
// when complete, and an output path that cannot be created fails the run
// before the fit rather than after it.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cli/run_program.hpp"

namespace
{
    using tarn::test::run_program;
    using tarn::test::run_result;
    using tarn::test::names_in;
    using tarn::test::temp_dir;

    const char* const g_text = "4 5\n0 1 2 1 0\n1 1 0 2 2\n2 0 1 1 3\n1 2 1 0 1\n";
    const char* const f_text = "3 5\n0.5 0.4 0.6 0.3 0.55\n0.6 0.35 0.7 0.4 0.5\n0.45 0.5 0.65 0.2 0.6\n";
    const char* const tree_text = "(0:0.1,(1:0.1,2:0.1):0.1);\n";
    const char* const beagle_text = "marker allele1 allele2 S1 S1 S1 S2 S2 S2\n"
                                    "1_100 A G 0.1 0.2 0.7 0.8 0.1 0.1\n"
                                    "1_200 C T 0.3 0.3 0.4 0 0 1\n";

}

TEST(result_files, every_program_takes_any_path_the_shell_passes)
{
    // Folder names with blanks, non-ASCII letters, and ones that read as
    // numbers; the file names carry blanks too.
    const std::vector<std::string> folders = {"my data", "donn\xc3\xa9" "es \xce\xb1", "42", "1e-5", " lead"};
    for (const std::string& folder : folders)
    {
        SCOPED_TRACE(folder);
        temp_dir dir;
        std::filesystem::create_directory(dir.file(folder));
        const std::string at = folder + "/";
        dir.write(at + "g 1.dgm", g_text);
        dir.write(at + "f in.txt", f_text);
        dir.write(at + "t in.nwk", tree_text);
        dir.write(at + "x y.beagle", beagle_text);

        for (const char* program : {TARN_LEMFIT_PATH, TARN_ACTFIT_PATH})
        {
            const run_result r = run_program(program, {"-k", "3", "-s", "1", "-mi", "1", "-qo", at + "q out.txt",
                                                       "-fo", at + "f out.txt", at + "g 1.dgm"},
                                              dir.path());
            EXPECT_EQ(r.status, 0) << program << r.err;
            EXPECT_NE(r.out.find("Writing Q matrix to " + at + "q out.txt\n"), std::string::npos);
            EXPECT_EQ(dir.read(at + "q out.txt").substr(0, 4), "4 3\n");
            EXPECT_EQ(dir.read(at + "f out.txt").substr(0, 4), "3 5\n");
        }
        run_result r = run_program(TARN_MVGFIT_PATH, {"-mi", "5", "--tin", at + "t in.nwk", "--tout",
                                                      at + "t out.nwk", "-co", at + "c out.txt", at + "g 1.dgm",
                                                      at + "f in.txt"},
                                   dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(dir.read(at + "c out.txt").substr(0, 4), "2 2\n");
        EXPECT_EQ(dir.read(at + "t out.nwk").front(), '(');

        r = run_program(TARN_GENOCONV_PATH, {at + "x y.beagle", at + "x y.lgm"}, dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(dir.read(at + "x y.lgm").substr(0, 4), "2 2\n");
        EXPECT_EQ(dir.read(at + "x y.markers"), "1_100\t1\t100\tG\n1_200\t1\t200\tT\n");
    }
}

TEST(result_files, an_output_path_that_cannot_be_created_fails_before_the_fit)
{
    temp_dir dir;
    dir.write("g.dgm", g_text);
    dir.write("f.txt", f_text);
    dir.write("t.nwk", tree_text);
    std::filesystem::create_directory(dir.file("sub"));
    const std::vector<std::string> fit = {"-k", "3", "-s", "1", "-mi", "2"};
    struct case_t
    {
        const char* program;
        std::vector<std::string> args;
        const char* message;
    };
    auto with = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const std::vector<case_t> cases = {
        {TARN_ACTFIT_PATH, with(fit, {"-qo", "/nonexist/dir/q.txt", "-fo", "f.out", "g.dgm"}),
         "failed to create matrix '/nonexist/dir/q.txt'"},
        {TARN_LEMFIT_PATH, with(fit, {"-qo", "q.out", "-fo", "nowhere/f.txt", "g.dgm"}),
         "failed to create matrix 'nowhere/f.txt'"},
        {TARN_ACTFIT_PATH, with(fit, {"-qo", "q.out", "-fo", "sub", "g.dgm"}), "failed to create matrix 'sub'"},
        {TARN_LEMFIT_PATH, with(fit, {"-qo", "sub/", "g.dgm"}), "failed to create matrix 'sub/'"},
        {TARN_ACTFIT_PATH, with(fit, {"-fo", "g.dgm/f.txt", "g.dgm"}), "failed to create matrix 'g.dgm/f.txt'"},
        {TARN_MVGFIT_PATH, {"-mi", "5", "-co", "nowhere/c.txt", "g.dgm", "f.txt"},
         "failed to create matrix 'nowhere/c.txt'"},
        {TARN_MVGFIT_PATH, {"-mi", "5", "-co", "c.out", "--tin", "t.nwk", "--tout", "sub", "g.dgm", "f.txt"},
         "failed to create tree 'sub'"},
    };
    for (const case_t& c : cases)
    {
        SCOPED_TRACE(c.message);
        const std::set<std::string> before = names_in(dir.path());
        const run_result r = run_program(c.program, c.args, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string(c.message) + "\n");
        // Nothing was fitted, printed or written, not even the valid output.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(names_in(dir.path()), before);
    }
}

TEST(result_files, a_write_cut_short_leaves_the_earlier_file_and_no_temporary)
{
    // A file size limit of 4 KB lets Q through and stops F (about 10 KB)
    // part way: with the limit's signal ignored the write fails (a full
    // disk), otherwise the signal ends the program in the middle of it.
    temp_dir dir;
    std::string g = "4 200\n";
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 200; ++j)
            g += (j % 3 == i % 3) ? (j + 1 == 200 ? "2\n" : "2 ") : (j + 1 == 200 ? "0\n" : "0 ");
    dir.write("g.dgm", g);
    struct case_t
    {
        const char* what;
        const char* shell;
        int status;
        const char* err;
    };
    const std::vector<case_t> cases = {
        {"full", "trap '' XFSZ; ulimit -f 8; exec \"$0\" \"$@\"", 1, "failed to write matrix 'f.txt'\n"},
        {"killed", "ulimit -f 8; exec \"$0\" \"$@\"", 128 + SIGXFSZ, ""},
    };
    for (const char* program : {TARN_LEMFIT_PATH, TARN_ACTFIT_PATH})
        for (const case_t& c : cases)
        {
            SCOPED_TRACE(std::string(program) + " " + c.what);
            dir.write("f.txt", "earlier F\n");
            const std::set<std::string> before = names_in(dir.path());
            const run_result r = run_program("/bin/sh", {"-c", c.shell, program, "-k", "2", "-s", "1", "-mi", "1",
                                                         "-q", "-qo", "q.txt", "-fo", "f.txt", "g.dgm"},
                                             dir.path());
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.err, c.err);
            // Q, written in full, goes with the F that failed.
            EXPECT_EQ(dir.read("f.txt"), "earlier F\n");
            EXPECT_EQ(names_in(dir.path()), before);
        }
}

TEST(result_files, genoconv_cut_short_leaves_no_temporary_file)
{
    // The limit's signal ends genoconv while it writes its outputs; the
    // hidden files it was writing go with it, and earlier outputs stay.
    temp_dir dir;
    std::string beagle = "marker allele1 allele2 S1 S1 S1 S2 S2 S2\n";
    for (int j = 1; j <= 200; ++j)
        beagle += "1_" + std::to_string(j) + " A G 0.125 0.25 0.625 0.5 0.375 0.125\n";
    dir.write("in.beagle", beagle);
    dir.write("out.lgm", "earlier\n");
    const std::set<std::string> before = names_in(dir.path());
    const run_result r =
        run_program("/bin/sh", {"-c", "ulimit -f 2; exec \"$0\" \"$@\"", TARN_GENOCONV_PATH, "in.beagle", "out.lgm"},
                    dir.path());
    EXPECT_EQ(r.status, 128 + SIGXFSZ) << r.err;
    EXPECT_EQ(dir.read("out.lgm"), "earlier\n");
    EXPECT_EQ(names_in(dir.path()), before);
}

TEST(result_files, a_link_is_followed_and_a_device_written_in_place)
{
    // Renaming over the name would replace the link by a file, or the
    // device node itself.
    temp_dir dir;
    dir.write("g.dgm", g_text);
    std::filesystem::create_directory(dir.file("real"));
    dir.write("real/q.txt", "earlier\n");
    std::filesystem::create_symlink("real/q.txt", dir.file("q link.txt"));
    const run_result r = run_program(
        TARN_ACTFIT_PATH, {"-k", "3", "-s", "1", "-mi", "1", "-q", "-qo", "q link.txt", "-fo", "/dev/null", "g.dgm"},
        dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("q link.txt")));
    EXPECT_EQ(dir.read("real/q.txt").substr(0, 4), "4 3\n");
    EXPECT_EQ(names_in(dir.file("real")), std::set<std::string>{"q.txt"});
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));

    // genoconv's outputs are named after its matrix, so the device is
    // reached through a link with the matrix's extension.
    dir.write("x.beagle", beagle_text);
    dir.write("real/x.lgm", "earlier\n");
    std::filesystem::create_symlink("real/x.lgm", dir.file("x link.lgm"));
    std::filesystem::create_symlink("/dev/null", dir.file("null.lgm"));
    for (const char* output : {"x link.lgm", "null.lgm"})
    {
        SCOPED_TRACE(output);
        const run_result g = run_program(TARN_GENOCONV_PATH, {"x.beagle", output}, dir.path());
        EXPECT_EQ(g.status, 0) << g.err;
        EXPECT_TRUE(std::filesystem::is_symlink(dir.file(output)));
    }
    EXPECT_EQ(dir.read("real/x.lgm").substr(0, 4), "2 2\n");
    EXPECT_EQ(names_in(dir.file("real")), (std::set<std::string>{"q.txt", "x.lgm"}));
    EXPECT_EQ(dir.read("null.markers"), "1_100\t1\t100\tG\n1_200\t1\t200\tT\n");
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}
