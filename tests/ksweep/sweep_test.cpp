// scripts/ksweep.py run from the outside on small data with the built actfit:
// resumption, failed runs, the choice of K by cross-validation on simulated
// data, .lgm input, the files and figure it writes, and its error messages.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run_program.hpp"
#include "support/png_size.hpp"

namespace
{
    using tarn::test::png_size;
    using tarn::test::run_result;
    using tarn::test::temp_dir;

    // The list named small below copies this string while the file's globals are being
    // initialised, so this definition has to stay above it.
    const std::string example = std::string(TARN_EXAMPLES_DIR) + "/three-populations.dgm";

    // Relative names such as "out" or "g.lgm" resolve against cwd, which the tests set to their
    // temporary directory. Tests that need another fitting program or no -P call run_program
    // themselves.
    run_result ksweep(const std::vector<std::string>& args, const std::string& cwd)
    {
        std::vector<std::string> all = {"--program", TARN_ACTFIT_PATH, "-P", "2"};
        all.insert(all.end(), args.begin(), args.end());
        return tarn::test::run_program(TARN_KSWEEP_PATH, all, cwd, 300);
    }

    /// A small sweep of the bundled three-population example.
    const std::vector<std::string> small = {"--kmin", "2", "--kmax", "3", "-r", "2", "-v", "2",
                                            "-e", "1e-3", "-mi", "200", "-o", "out", example};

    /// The lines of a table, each cut to its first columns (dropping the
    /// seconds, which differ from run to run).
    std::vector<std::string> columns(const std::string& text, std::size_t count)
    {
        // With count 3, the line "2\t2\t0\t5" gives tab positions 1, 3 and 5, and the first five
        // characters, "2\t2\t0", are kept. A line with fewer tabs than count is kept whole.
        std::vector<std::string> rows;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
        {
            // The first search starts at 0 and later ones one past the tab just found. The loop
            // must stop at npos, because npos + 1 wraps to 0 and the search would start over.
            std::size_t end = 0;
            for (std::size_t n = 0; n < count && end != std::string::npos; ++n)
                end = line.find('\t', end + (n > 0));
            rows.push_back(line.substr(0, end));
        }
        return rows;
    }

    // Splits at tabs and keeps empty fields between them. An empty field after a final tab is
    // dropped, so a check on the number of cells would see one fewer.
    std::vector<std::string> cells(const std::string& line)
    {
        std::vector<std::string> fields;
        std::istringstream stream(line);
        for (std::string cell; std::getline(stream, cell, '\t');)
            fields.push_back(cell);
        return fields;
    }

    std::size_t count(const std::string& text, const std::string& part)
    {
        std::size_t found = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++found;
        return found;
    }

}

// Runs one sweep to completion, then repeats it in the same directory with nothing missing, with
// one record removed, and with a changed epsilon. Each step relies on the files left by the one
// before, and the first table and best Q are the reference for the later ones.
TEST(ksweep, sweeps_writes_its_files_and_resumes_only_what_is_missing)
{
    temp_dir dir;
    run_result r = ksweep(small, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(count(r.out, "] K="), 8u) << r.out;  // 4 seeded runs and 4 fold runs
    EXPECT_NE(r.out.find("[8/8] "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("stopping rule: epsilon 0.001, at most 200 iterations"), std::string::npos);
    const std::string summary = dir.read("out/summary.tsv");
    const std::vector<std::string> table = columns(summary, 9);
    // The header and one row for each of K = 2 and K = 3.
    ASSERT_EQ(table.size(), 3u) << summary;
    EXPECT_EQ(table[0], "K\truns_finished\truns_failed\tbest_seed\tbest_loglik\truns_in_main_mode\t"
                        "mean_aligned_q_diff\tcv_error\tcv_error_sd");
    EXPECT_EQ(columns(summary, 3)[1], "2\t2\t0");
    EXPECT_EQ(columns(summary, 3)[2], "3\t2\t0");
    EXPECT_EQ(dir.read("out/failures.tsv"), "run\tmessage\n");
    for (const char* name : {"best/K2.Q", "best/K2.F", "best/K3.Q", "best/K3.F", "aligned/K2_seed1.Q",
                             "aligned/K2_seed2.Q", "aligned/K3_seed1.Q", "aligned/K3_seed2.Q"})
        EXPECT_TRUE(dir.exists("out/" + std::string(name))) << name;
    // The size line of Q: 60 individuals by 3 components.
    EXPECT_EQ(dir.read("out/best/K3.Q").substr(0, 5), "60 3\n");
    // Two fitted K give two bar rows and a figure of 12 by 4.5 inches, which is 1200 by 450 pixels
    // at 100 per inch.
    EXPECT_EQ(png_size(dir.read("out/ksweep.png")), std::make_pair(1200u, 450u));
    const std::string best = dir.read("out/best/K3.Q");

    // Nothing missing: nothing runs, and the results are the same.
    r = ksweep(small, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("8 of 8 runs already done; 0 to run"), std::string::npos) << r.out;
    EXPECT_EQ(count(r.out, "] K="), 0u);

    // A run killed before its record was written is run again, alone.
    for (const char* record : {"out/runs/K3_seed2.json", "out/runs/K2_fold1.json"})
    {
        // Only the record goes; whatever else the run wrote stays, so it is the record that marks
        // a run as done. Each pass writes it again, which is why the second pass also finds 7 of 8
        // done. One record belongs to a seeded run and the other to a fold run.
        std::filesystem::remove(dir.file(record));
        r = ksweep(small, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("7 of 8 runs already done; 1 to run"), std::string::npos) << record << r.out;
        EXPECT_EQ(count(r.out, "] K="), 1u) << record << r.out;
        // A repeated run has to reproduce its numbers exactly, since the table is compared as
        // text.
        EXPECT_EQ(columns(dir.read("out/summary.tsv"), 9), table) << record;
        EXPECT_EQ(dir.read("out/best/K3.Q"), best) << record;
    }

    // Other settings in the same directory are refused before anything runs.
    std::vector<std::string> changed = small;
    // Index 9 is the value after "-e" in small; adding or moving arguments there shifts it.
    changed[9] = "1e-2";
    r = ksweep(changed, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "'out' holds a sweep made with other settings (epsilon differ); give another --out or "
                     "remove that directory\n");
    EXPECT_EQ(dir.read("out/best/K3.Q"), best);
}

// One seed fails at both values of K, and the sweep must still finish the other runs, write its
// table and exit with 1. Once the cause is gone, the same command runs just the two failed fits
// and clears the failure list.
TEST(ksweep, a_failed_run_is_reported_counted_and_run_again)
{
    temp_dir dir;
    // The program fails for seed 2 while the file "broken" exists.
    dir.write("fit.sh", "#!/bin/sh\n"
                        "case \" $* \" in *\" -s 2 \"*) if [ -e broken ]; then echo 'disk full' >&2; exit 1; fi;; esac\n"
                        "exec '" TARN_ACTFIT_PATH "' \"$@\"\n");
    std::filesystem::permissions(dir.file("fit.sh"), std::filesystem::perms::owner_all);
    // The script pads its arguments with spaces before matching " -s 2 ", so a seed such as 20
    // does not match. It looks for this file by relative name, in the directory it is started in.
    dir.write("broken", "");
    std::vector<std::string> args = {"--program", dir.file("fit.sh"), "-P", "2"};
    args.insert(args.end(), small.begin(), small.end());
    run_result r = tarn::test::run_program(TARN_KSWEEP_PATH, args, dir.path(), 300);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("K=2 seed 2: FAILED: disk full"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("failed: K=2 seed 2: disk full\nfailed: K=3 seed 2: disk full\n2 runs failed;"),
              std::string::npos)
        << r.err;
    const std::vector<std::string> table = columns(dir.read("out/summary.tsv"), 4);
    ASSERT_EQ(table.size(), 3u);
    // One run finished, one failed, and seed 1 is best because it is the only seed left.
    EXPECT_EQ(table[1], "2\t1\t1\t1");
    EXPECT_EQ(table[2], "3\t1\t1\t1");
    EXPECT_EQ(dir.read("out/failures.tsv"), "run\tmessage\nK2_seed2\tdisk full\nK3_seed2\tdisk full\n");

    std::filesystem::remove(dir.file("broken"));
    r = tarn::test::run_program(TARN_KSWEEP_PATH, args, dir.path(), 300);
    ASSERT_EQ(r.status, 0) << r.err;
    // The six finished runs are seed 1 and two folds for each of the two K.
    EXPECT_NE(r.out.find("6 of 8 runs already done; 2 to run (2 failed before and run again)"), std::string::npos)
        << r.out;
    EXPECT_EQ(columns(dir.read("out/summary.tsv"), 3)[2], "3\t2\t0");
    EXPECT_EQ(dir.read("out/failures.tsv"), "run\tmessage\n");
}

TEST(ksweep, lgm_input_runs_without_cross_validation)
{
    temp_dir dir;
    // Six individuals at eight markers; the likeliest genotype alternates.
    std::ostringstream lgm;
    // One block per genotype, each with its own size line. The term i * 3 vanishes modulo 3, so
    // individuals 0 to 2 favour genotype j mod 3 and the others 2j mod 3: at marker 1 that is 1
    // against 2. This makes two groups for K = 2, and the three values of a cell sum to 0.9 + 0.05
    // + 0.05 = 1.
    for (int block = 0; block < 3; ++block)
    {
        lgm << "6 8\n";
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 8; ++j)
                lgm << ((i * 3 + j * (i < 3 ? 1 : 2)) % 3 == block ? 0.9 : 0.05) << (j == 7 ? '\n' : ' ');
    }
    dir.write("g.lgm", lgm.str());
    const run_result r = ksweep({"--kmin", "2", "--kmax", "2", "-r", "2", "-mi", "20", "-o", "out", "g.lgm",
                                 "--figure", "k.svg"},
                                dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("cross-validation is not offered for .lgm input"), std::string::npos) << r.out;
    // Cells 7 and 8 are cv_error and cv_error_sd, which read NA without folds, while cell 1 still
    // counts both seeded runs.
    const std::vector<std::string> row = cells(columns(dir.read("out/summary.tsv"), 9)[1]);
    ASSERT_EQ(row.size(), 9u);
    EXPECT_EQ(row[1], "2");
    EXPECT_EQ(row[7], "NA");
    EXPECT_EQ(row[8], "NA");
    EXPECT_NE(dir.read("k.svg").find("<svg"), std::string::npos);
}

// Each case must exit with 1, print exactly its message and one newline on standard error, print
// nothing on standard output and leave no summary.
TEST(ksweep, bad_input_fails_with_one_line_and_leaves_files_alone)
{
    struct error_case
    {
        const char* what;
        std::vector<std::string> args;
        std::string message;
    };
    const std::string g = example;
    // A case that names its own --program overrides the fit.sh put in front of its arguments,
    // because the last value given counts.
    const std::vector<error_case> cases = {
        {"no output", {g}, "the following arguments are required: --out/-o"},
        {"K range", {"--kmin", "4", "--kmax", "3", "-o", "out", g},
         "invalid K range 4 .. 3: K starts at 1 at least and --kmax is not below --kmin"},
        {"one fold", {"-v", "1", "-o", "out", g}, "--folds must be 0 (no cross-validation) or at least 2"},
        {"no seeds", {"-r", "0", "-o", "out", g}, "--seeds must be at least 1"},
        {"negative epsilon", {"-e", "-1", "-o", "out", g}, "--epsilon must be a number of at least 0"},
        {"figure format", {"--figure", "k.jpg", "-o", "out", g}, "unsupported image format of 'k.jpg'; use .png or .svg"},
        {"extension", {"-o", "out", "g.txt"}, "unsupported genotype file 'g.txt'; G is a .dgm or .lgm file"},
        {"missing G", {"-o", "out", "absent.dgm"}, "failed to open genotype matrix 'absent.dgm'"},
        {"labels", {"--labels", "pops.txt", "-o", "out", g}, "label file 'pops.txt' has 2 labels, but Q has 60 rows"},
        // actfit offers --threads and --accelerate; old.sh stands for a build
        // that offers neither.
        {"threads", {"--program", "old.sh", "-t", "2", "-o", "out", g},
         "'old.sh' does not offer --threads; run without --threads"},
        {"accelerate", {"--program", "old.sh", "-a", "-o", "out", g}, "'old.sh' does not offer --accelerate"},
        {"not a fitting program", {"--program", "/bin/true", "-o", "out", g},
         "'/bin/true' does not look like lemfit or actfit: its --help lists no --qin and --fin"},
        {"no program", {"--program", "absent", "-o", "out", g},
         "cannot run the fitting program 'absent': [Errno 2] No such file or directory: 'absent'"},
    };
    for (const error_case& c : cases)
    {
        // A fresh directory for each case, so that no output of one can change the result of
        // another.
        temp_dir dir;
        dir.write("pops.txt", "A\nB\n");
        dir.write("fit.sh", "#!/bin/sh\nexec '" TARN_ACTFIT_PATH "' \"$@\"\n");
        std::filesystem::permissions(dir.file("fit.sh"), std::filesystem::perms::owner_all);
        // Removes the two options from the --help text alone, which is where the sweep looks to
        // learn what a program offers.
        dir.write("old.sh", "#!/bin/sh\nif [ \"$1\" = --help ]; then '" TARN_ACTFIT_PATH
                            "' --help | grep -v -e --threads -e --accelerate; else exec '" TARN_ACTFIT_PATH "' \"$@\"; fi\n");
        std::filesystem::permissions(dir.file("old.sh"), std::filesystem::perms::owner_all);
        std::vector<std::string> args = {"--program", "fit.sh"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const run_result r = tarn::test::run_program(TARN_KSWEEP_PATH, args, dir.path());
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.err, c.message + "\n") << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_FALSE(dir.exists("out/summary.tsv")) << c.what;
    }
}

TEST(ksweep, passes_threads_and_accelerate_to_a_program_that_offers_them)
{
    temp_dir dir;
    // A program whose usage lists both options; it records its arguments and
    // fits without them.
    dir.write("fit.sh", "#!/bin/sh\n"
                        "if [ \"$1\" = --help ]; then '" TARN_ACTFIT_PATH "' --help; echo '  --threads,-t'; "
                        "echo '  --accelerate,-a'; exit 0; fi\n"
                        "echo \"$*\" >> calls.txt\n"
                        "for a in \"$@\"; do shift; case \"$a\" in --threads) skip=1;; --accelerate) ;; *) "
                        "if [ -n \"$skip\" ]; then skip=; else set -- \"$@\" \"$a\"; fi;; esac; done\n"
                        "exec '" TARN_ACTFIT_PATH "' \"$@\"\n");
    // The loop in the script shifts each argument off the front and appends those it keeps, so
    // "--threads 3 --accelerate -k 2" becomes "-k 2"; skip drops the value after --threads. The
    // --help branch exits before the echo, so calls.txt holds fits only.
    std::filesystem::permissions(dir.file("fit.sh"), std::filesystem::perms::owner_all);
    const run_result r = tarn::test::run_program(TARN_KSWEEP_PATH,
                                                 {"--program", "fit.sh", "-t", "3", "-a", "--kmin", "2", "--kmax",
                                                  "2", "-r", "1", "-v", "0", "-mi", "5", "-o", "out", example},
                                                 dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(" runs at a time (3 threads each)"), std::string::npos) << r.out;
    // The sweep was given the short forms -t and -a, but must pass on the long names.
    EXPECT_NE(dir.read("calls.txt").find(" --threads 3 --accelerate "), std::string::npos) << dir.read("calls.txt");
}
