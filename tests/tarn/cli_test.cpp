// tarn run from the outside: the inputs it reads, the files it writes, its
// stopping reports, projection against the designed programs' safe route,
// and every refusal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run_program.hpp"
#include "tarn/fixture_data.hpp"
#include "tarn/sha256.hpp"

namespace
{
    using tarn::test::admixed_sample;
    using tarn::test::read_rows;
    using tarn::test::run_result;
    using tarn::test::temp_dir;

    // Runs the built binary as a separate process, so a test judges only what a user could see:
    // the exit status, both output streams and the files.
    run_result run_tarn(const std::vector<std::string>& args, const std::string& cwd = std::string())
    {
        return tarn::test::run_program(TARN_TARN_PATH, args, cwd);
    }

    /// tarn with PATH set to path.
    run_result run_tarn_with_path(const std::string& path, const std::vector<std::string>& args)
    {
        // env takes leading NAME=value words as settings and the first other word as the program,
        // so the PATH entry has to stand before the binary, and tarn's own arguments come last.
        std::vector<std::string> all{"PATH=" + path, TARN_TARN_PATH};
        all.insert(all.end(), args.begin(), args.end());
        return tarn::test::run_program("/usr/bin/env", all);
    }

    bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    // A difference in shape is reported as a failure, but the loops still cover only the part both
    // tables have, so nothing is read out of range. Rows {0.2, 0.8} and {0.25, 0.75} give 0.05;
    // two empty tables give 0.
    double max_difference(const std::vector<std::vector<double>>& a, const std::vector<std::vector<double>>& b)
    {
        EXPECT_EQ(a.size(), b.size());
        double worst = 0;
        for (std::size_t r = 0; r < a.size() && r < b.size(); ++r)
        {
            EXPECT_EQ(a[r].size(), b[r].size());
            for (std::size_t c = 0; c < a[r].size() && c < b[r].size(); ++c)
                worst = std::max(worst, std::fabs(a[r][c] - b[r][c]));
        }
        return worst;
    }

    /// The sample most tests fit; drawn anew each time, which is cheap.
    admixed_sample sample() { return admixed_sample(48, 300, 7); }

    /// One input in one format, written into dir; returns the argument.
    struct input_case
    {
        const char* name;
        std::function<std::string(const temp_dir&)> write;
        /// Hard calls from the same cells give the same bits; likelihoods
        /// of those calls reach the same optimum by other sums.
        double tolerance;
    };

    // The first entry is the reference the format test compares the others with, so it has to stay
    // a hard-call format. A tolerance of 0 asks for identical text, any other value for cells
    // within that distance. Each writer draws the sample afresh, which the fixed seed makes the
    // same data every time.
    std::vector<input_case> input_cases()
    {
        return {
            {"bed", [](const temp_dir& d) { sample().write_plink(d, "g"); return d.file("g.bed"); }, 0},
            {"prefix", [](const temp_dir& d) { sample().write_plink(d, "g"); return d.file("g"); }, 0},
            {"vcf", [](const temp_dir& d) { return d.write("g.vcf", sample().vcf()); }, 0},
            {"vcf.gz",
             [](const temp_dir& d) {
                 tarn::test::write_bgzf(d.file("g.vcf.gz"), sample().vcf());
                 return d.file("g.vcf.gz");
             },
             0},
            {"bcf",
             [](const temp_dir& d) {
                 tarn::test::write_bcf(d.write("plain.vcf", sample().vcf()), d.file("g.bcf"));
                 return d.file("g.bcf");
             },
             0},
            {"dgm", [](const temp_dir& d) { sample().write_dgm(d, "g"); return d.file("g.dgm"); }, 0},
            {"lgm", [](const temp_dir& d) { sample().write_lgm(d, "g"); return d.file("g.lgm"); }, 2e-4},
            {"beagle", [](const temp_dir& d) { return d.write("g.beagle", sample().beagle()); }, 2e-4},
            {"beagle.gz",
             [](const temp_dir& d) {
                 tarn::test::write_bgzf(d.file("g.beagle.gz"), sample().beagle());
                 return d.file("g.beagle.gz");
             },
             2e-4},
        };
    }

    // The seed fixes the start, which keeps the components in one order across formats. The tight
    // tolerance brings the likelihood inputs close enough to the shared optimum for their bound of
    // 2e-4. With K = 2 the results are named after the prefix plus .2.Q, .2.P and so on.
    std::vector<std::string> fit_args(const std::string& input, const std::string& prefix)
    {
        return {"admix", input, "2", "-o", prefix, "-s", "3", "-t", "2", "--tolerance", "1e-12"};
    }
}

TEST(TarnAdmix, EveryInputFormatGivesTheSameQForTheSameSeed)
{
    temp_dir reference_dir;
    // The reference keeps a directory of its own, and every case below gets a fresh one, so no
    // .bim or marker list written for one format lies beside the input of another.
    const run_result reference = run_tarn(fit_args(input_cases()[0].write(reference_dir), reference_dir.file("r")));
    ASSERT_EQ(reference.status, 0) << reference.err;
    const std::string q_text = reference_dir.read("r.2.Q");
    for (const input_case& c : input_cases())
    {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        const run_result run = run_tarn(fit_args(c.write(dir), dir.file("out")));
        ASSERT_EQ(run.status, 0) << run.err;
        // Hard calls are compared as text, which also covers the layout; likelihoods are compared
        // as numbers, where a last digit may differ.
        if (c.tolerance == 0)
            EXPECT_EQ(dir.read("out.2.Q"), q_text);
        else
            EXPECT_LT(max_difference(read_rows(dir.read("out.2.Q")), read_rows(q_text)), c.tolerance);
        // The marker without a call is left out of every input, and said so.
        const std::string markers = dir.read("out.2.markers");
        EXPECT_TRUE(contains(markers, "#dropped\t")) << markers.substr(0, 200);
        // The sample draws 300 markers, one of them without any call, which leaves 299 to fit.
        EXPECT_TRUE(contains(run.out, "299 markers fitted, 1 left out")) << run.out;
    }
}

// Reads the results with nothing but the shared row reader and line splitting, and without -o, so
// the default prefix is tested too: input g.bed and K = 3 must give g.3.Q in the same directory.
TEST(TarnAdmix, ResultsAreThePlainLayoutAPlainReaderTakes)
{
    temp_dir dir;
    sample().write_plink(dir, "g");
    const run_result run = run_tarn({"admix", dir.file("g.bed"), "3", "-q"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    // The prefix defaults to the input's name beside it.
    const std::vector<std::vector<double>> q = read_rows(dir.read("g.3.Q"));
    const std::vector<std::vector<double>> p = read_rows(dir.read("g.3.P"));
    ASSERT_EQ(q.size(), sample().individuals);
    // P has a row for each fitted marker only, hence one fewer than were drawn.
    ASSERT_EQ(p.size(), sample().markers - 1);
    for (const auto& row : q)
    {
        ASSERT_EQ(row.size(), 3u);
        // Each of the three values is rounded to six decimals and so is off by up to 5e-7. Their
        // sum can be off by 1.5e-6, which the bound of 2e-6 allows.
        EXPECT_NEAR(row[0] + row[1] + row[2], 1.0, 2e-6);
    }
    for (const auto& row : p)
    {
        ASSERT_EQ(row.size(), 3u);
        for (const double value : row)
            EXPECT_TRUE(value > 0 && value < 1) << value;
    }
    // Six decimals, single blanks, no size line.
    const std::string first = dir.read("g.3.Q").substr(0, dir.read("g.3.Q").find('\n'));
    // A value such as 0.123456 takes 8 characters, so a row of three with two blanks between them
    // is 26 long. A sign, a further digit or a trailing blank would change the length.
    EXPECT_EQ(first.size(), 3 * 8 + 2) << first;

    // The marker table joins line for line to P; the left-out marker follows
    // as a comment with its reason.
    std::istringstream table(dir.read("g.3.markers"));
    std::string line;
    std::size_t row = 0;
    std::vector<std::string> dropped;
    while (std::getline(table, line))
    {
        if (line[0] == '#')
        {
            dropped.push_back(line);
            continue;
        }
        // Rows of the table skip the empty marker, so from that index on the drawn marker is one
        // ahead of the row. Were marker 5 empty, row 4 would be marker 4 and row 5 marker 6.
        std::size_t j = row < admixed_sample::empty_marker ? row : row + 1;
        EXPECT_EQ(line, sample().id(j) + "\t1\t" + sample().position(j) + "\t" + sample().counted[j] + "\t" +
                            sample().other[j]);
        ++row;
    }
    // Together with the checks above this proves the join: the table has exactly one plain line
    // for each row of P, in the order of the input.
    EXPECT_EQ(row, p.size());
    const std::size_t e = admixed_sample::empty_marker;
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0], "#dropped\t" + sample().id(e) + "\t1\t" + sample().position(e) + "\t" +
                              sample().counted[e] + "\t" + sample().other[e] + "\tevery call missing");
    EXPECT_TRUE(contains(dir.read("g.3.log"), "result: converged"));
}

// Adds a site that the reader itself rejects to a sample whose empty marker is left out later, so
// that markers lost at two different stages must end up in the same count and the same list.
TEST(TarnAdmix, SitesTheVcfReaderPassesOverAreListedWithTheirReason)
{
    temp_dir dir;
    const admixed_sample drawn = sample();
    std::string vcf = drawn.vcf();
    // Two alternate alleles make the site multi-allelic. Every individual has a valid call, so
    // missing data cannot be the reason it is left out.
    std::string site = "1\t99999\trsmulti\tA\tC,G\t.\tPASS\t.\tGT";
    for (std::size_t i = 0; i < drawn.individuals; ++i)
        site += "\t0/1";
    vcf += site + "\n";
    const run_result run = run_tarn({"admix", dir.write("g.vcf", vcf), "2", "-mi", "1"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "299 markers fitted, 2 left out")) << run.out;
    // The counted allele comes before the other one in the table, so the alternates C,G precede
    // the reference A, the reverse of their order in the VCF.
    EXPECT_TRUE(contains(dir.read("g.2.markers"), "\n#dropped\trsmulti\t1\t99999\tC,G\tA\tmulti-allelic\n"))
        << dir.read("g.2.markers");
}

// With one component every share is 1 and the likelihood of a marker depends on a single
// frequency, whose maximum is copies counted over alleles called. This gives the fit an answer
// that can be worked out by hand.
TEST(TarnAdmix, OneComponentGivesTheAlleleFrequencies)
{
    temp_dir dir;
    sample().write_plink(dir, "g");
    const run_result run = run_tarn({"admix", dir.file("g.bed"), "1", "--tolerance", "1e-14"});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const auto& row : read_rows(dir.read("g.1.Q")))
        EXPECT_EQ(row, std::vector<double>{1.0});
    const std::vector<std::vector<double>> p = read_rows(dir.read("g.1.P"));
    const admixed_sample drawn = sample();
    std::size_t row = 0;
    for (std::size_t j = 0; j < drawn.markers; ++j)
    {
        if (j == admixed_sample::empty_marker)
            continue;
        double copies = 0;
        double called = 0;
        // A call of 3 means missing and adds to neither sum. Calls 0, 1, 2, 3 give 3 copies among
        // 6 alleles, a frequency of 0.5.
        for (const int call : drawn.calls[j])
            if (call != 3)
            {
                copies += call;
                called += 2;
            }
        // The fit keeps frequencies off 0, so a marker with no copies is expected at 1e-6 instead.
        // The row advances here only, after the empty marker has been skipped, which keeps it in
        // step with P.
        EXPECT_NEAR(p[row++][0], std::max(copies / called, 1e-6), 1e-6) << "marker " << j;
    }
}

// K may come as several arguments, each a list whose items may be ranges: 1,3-4 followed by 2
// means 1, 3, 4, 2. The iteration cap keeps the fits short, as only the files and their order
// matter here.
TEST(TarnAdmix, KValuesListsAndRangesWriteOneSetEach)
{
    temp_dir dir;
    sample().write_plink(dir, "g");
    const run_result run = run_tarn({"admix", dir.file("g"), "1,3-4", "2", "-o", dir.file("sets"), "-mi", "3"});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* k : {"1", "2", "3", "4"})
        for (const char* extension : {".Q", ".P", ".markers", ".log"})
            EXPECT_TRUE(dir.exists(std::string("sets.") + k + extension)) << k << extension;
    // In the order given.
    EXPECT_LT(run.out.find("K=1 run"), run.out.find("K=3 run"));
    EXPECT_LT(run.out.find("K=4 run"), run.out.find("K=2 run"));
}

// An early stop is still a success with status 0 and a full set of files, so the wording is the
// only sign that the fit is unfinished. It has to be the same on the screen and in the log.
TEST(TarnAdmix, AStopBeforeConvergenceIsSaidOnScreenAndInTheLog)
{
    struct stop_case
    {
        std::vector<std::string> options;
        std::string said;
    };
    // The time limit of 1e-9 seconds has passed before a first iteration can end, hence 0
    // iterations. The last text starts with a colon so that it cannot be found within NOT
    // converged, which has a blank in that place.
    const std::vector<stop_case> cases = {
        {{"-mi", "2"}, "NOT converged: stopped at the iteration cap after 2 iterations"},
        {{"--max-time", "1e-9"}, "NOT converged: stopped at the time limit after 0 iterations"},
        {{"-mi", "0"}, "NOT converged: stopped at the iteration cap after 0 iterations"},
        {{}, ": converged after"},
    };
    for (const stop_case& c : cases)
    {
        SCOPED_TRACE(c.said);
        temp_dir dir;
        sample().write_plink(dir, "g");
        std::vector<std::string> args{"admix", dir.file("g.bed"), "2"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const run_result run = run_tarn(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(contains(run.out, c.said)) << run.out;
        EXPECT_TRUE(contains(dir.read("g.2.log"), c.said)) << dir.read("g.2.log");
    }
}

// Runs the same short fit twice, once with a terminal and once with captured output, since the
// progress line must not reach a file or a pipe.
TEST(TarnAdmix, AProgressLineOnATerminalOnly)
{
    temp_dir dir;
    sample().write_plink(dir, "g");
    // script gives tarn a terminal.
    const std::string command = std::string(TARN_TARN_PATH) + " admix " + dir.file("g.bed") + " 2 -mi 3";
    // The e in -qec makes script return the command's own exit status, so the check below judges
    // tarn. The typescript goes to /dev/null, and what the terminal shows arrives in the captured
    // output.
    const run_result terminal = tarn::test::run_program("/usr/bin/script", {"-qec", command, "/dev/null"});
    ASSERT_EQ(terminal.status, 0) << terminal.err;
    // The carriage return and the escape sequence ending in the first K go back to the line's
    // start and erase it. The second K already belongs to the text K=2, so the doubled letter is
    // right.
    EXPECT_TRUE(contains(terminal.out, "\r\033[KK=2 run 1/1 (seed 1): iteration 3, log-likelihood ")) << terminal.out;
    const run_result plain = run_tarn({"admix", dir.file("g.bed"), "2", "-mi", "3"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err, "");
    EXPECT_FALSE(contains(plain.out, "\r"));
}

TEST(TarnAdmix, ThreadsDoNotChangeTheResults)
{
    temp_dir dir;
    sample().write_plink(dir, "g");
    std::string q;
    for (const char* threads : {"1", "3", "8"})
    {
        const run_result run = run_tarn({"admix", dir.file("g.bed"), "3", "-t", threads, "-o", dir.file(threads)});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string text = dir.read(std::string(threads) + ".3.Q") + dir.read(std::string(threads) + ".3.P");
        // The first run, with one thread, becomes the reference for the later ones.
        if (q.empty())
            q = text;
        EXPECT_EQ(text, q) << threads << " threads";
        // The text stops before a plural s, so it fits both 1 thread and 3 threads.
        EXPECT_TRUE(contains(dir.read(std::string(threads) + ".3.log"), std::string(", ") + threads + " thread"));
    }
}

TEST(TarnAdmix, ThreadsDefaultToTheCpusThisProcessMayUse)
{
    // 1.6 million genotypes are worth 3 threads; the affinity mask allows
    // fewer.
    temp_dir dir;
    // 200 individuals by 8000 markers.
    admixed_sample(200, 8000, 2).write_plink(dir, "g");
    struct cpu_case
    {
        const char* cpus;
        const char* said;
    };
    // taskset limits the process to the CPUs listed, so the machine must let it run on CPUs 0 and
    // 1. No -t is given, as the default is what is tested, and -mi 0 skips the iterations because
    // the log names the thread count anyway.
    for (const cpu_case& c : {cpu_case{"0", ", 1 thread\n"}, cpu_case{"0-1", ", 2 threads\n"}})
    {
        const run_result run = tarn::test::run_program(
            "/usr/bin/taskset", {"-c", c.cpus, TARN_TARN_PATH, "admix", dir.file("g.bed"), "2", "-mi", "0"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(contains(dir.read("g.2.log"), c.said)) << c.cpus << '\n' << dir.read("g.2.log");
    }
    // Small data keep to one thread whatever the machine.
    sample().write_plink(dir, "small");
    // 48 by 300 is only 14400 genotypes. This run has no affinity mask, so the single thread must
    // come from the size of the data.
    ASSERT_EQ(run_tarn({"admix", dir.file("small.bed"), "2", "-mi", "0"}).status, 0);
    EXPECT_TRUE(contains(dir.read("small.2.log"), ", 1 thread\n"));
}

// Checks the choice among several runs twice: by the log-likelihoods in the log, and by fitting
// again with the chosen seed alone. The second check also shows that a run does not depend on the
// runs before it.
TEST(TarnAdmix, RunsKeepTheBestSeed)
{
    temp_dir dir;
    sample().write_plink(dir, "g");
    const run_result run = run_tarn({"admix", dir.file("g.bed"), "3", "-r", "3", "-s", "5", "-o", dir.file("best")});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string log = dir.read("best.3.log");
    const std::size_t at = log.find("best: run ");
    ASSERT_NE(at, std::string::npos) << log;
    // The seed's digits start 6 characters on, after the opening bracket, the word seed and a
    // blank, and end at the closing bracket.
    const std::size_t seed_at = log.find("(seed ", at) + 6;
    const std::string seed = log.substr(seed_at, log.find(')', seed_at) - seed_at);
    // The kept run is the one with the highest log-likelihood, and its
    // files are that seed's own fit.
    std::vector<double> lles;
    std::istringstream lines(log);
    std::string line;
    // A run's line holds both phrases and ends with its value, so the number is what follows the
    // last blank. The assertion of three values catches any other line that comes to match.
    while (std::getline(lines, line))
        if (contains(line, "run ") && contains(line, "log-likelihood "))
            lles.push_back(std::stod(line.substr(line.rfind(' ') + 1)));
    ASSERT_EQ(lles.size(), 3u);
    // The searched text is 10 characters long and stoul stops at the first character that is no
    // digit. Runs are numbered from 1, hence the index of one less below.
    const std::size_t run_number = std::stoul(log.substr(at + 10));
    for (const double lle : lles)
        EXPECT_LE(lle, lles[run_number - 1]);
    const run_result single = run_tarn({"admix", dir.file("g.bed"), "3", "-s", seed, "-o", dir.file("single")});
    ASSERT_EQ(single.status, 0) << single.err;
    EXPECT_EQ(dir.read("single.3.Q"), dir.read("best.3.Q"));
}

// Reads the error of each K from the screen, then takes the log of K = 2 apart fold by fold to
// check that the total follows from its parts.
TEST(TarnAdmix, CrossValidationErrorIsLowestAtTheTrueK)
{
    temp_dir dir;
    sample().write_plink(dir, "g");
    const run_result run = run_tarn({"admix", dir.file("g.bed"), "1-3", "--cv", "4"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<double> errors;
    for (const char* k : {"1", "2", "3"})
    {
        const std::string key = std::string("CV error (K=") + k + "): ";
        const std::size_t at = run.out.find(key);
        ASSERT_NE(at, std::string::npos) << run.out;
        errors.push_back(std::stod(run.out.substr(at + key.size())));
        EXPECT_TRUE(contains(dir.read(std::string("g.") + k + ".log"), key));
    }
    EXPECT_LT(errors[1], errors[0]);
    // A component too many can predict the held-out calls almost as well, so K = 3 may come as
    // close as 1e-3 or even slightly below, while K = 1 must be clearly worse.
    EXPECT_LT(errors[1], errors[2] + 1e-3);
    // Each fold's error is logged too; their held-out calls add up to the
    // total's and their weighted mean is the total's error.
    {
        const std::string log = dir.read("g.2.log");
        double weighted = 0;
        std::size_t calls = 0;
        for (int fold = 1; fold <= 4; ++fold)
        {
            const std::string key = "fold " + std::to_string(fold) + "/4 CV error (K=2): ";
            const std::size_t at = log.find(key);
            ASSERT_NE(at, std::string::npos) << log;
            const double error = std::stod(log.substr(at + key.size()));
            const std::size_t of = log.find("deviance of ", at) + 12;
            const std::size_t n = std::stoul(log.substr(of));
            // Folds count by their number of held-out calls. Errors of 0.5 over 100 calls and 0.6
            // over 300 give (50 + 180) / 400 = 0.575, where a plain mean would give 0.55.
            weighted += error * static_cast<double>(n);
            calls += n;
        }
        // The line break in front keeps the search off the fold lines, which contain the same
        // words after their fold number.
        const std::size_t total_at = log.find("\nCV error (K=2): ");
        const std::size_t total_of = log.find("deviance of ", total_at) + 12;
        EXPECT_EQ(calls, std::stoul(log.substr(total_of)));
        // The fold errors and the total are read back from printed text, so the bound leaves room
        // for rounding.
        EXPECT_NEAR(weighted / static_cast<double>(calls), errors[1], 2e-6);
    }
    // Holding cells out and putting them back leaves the fit itself alone.
    const run_result plain = run_tarn({"admix", dir.file("g.bed"), "2", "-o", dir.file("plain")});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(dir.read("plain.2.Q"), dir.read("g.2.Q"));
}

// The two methods take different steps from the default seed, so a tight tolerance is needed
// before their results can be compared. The columns are compared as they stand, which relies on
// both methods keeping the components in the order of the start.
TEST(TarnAdmix, LemfitsStepsReachTheSameFit)
{
    temp_dir dir;
    sample().write_plink(dir, "g");
    for (const char* method : {"actfit", "lemfit"})
    {
        const run_result run = run_tarn(
            {"admix", dir.file("g.bed"), "2", "--method", method, "-o", dir.file(method), "--tolerance", "1e-13"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(contains(dir.read(std::string(method) + ".2.log"), std::string("method: ") + method));
    }
    EXPECT_LT(max_difference(read_rows(dir.read("actfit.2.Q")), read_rows(dir.read("lemfit.2.Q"))), 1e-4);
}

TEST(TarnAdmix, MatchesTheProgramsWithTheSameStartStepsAndStop)
{
    // tarn admix runs the programs' own run: with the same seed, steps,
    // start, extrapolation and iterations it ends on the same Q and F, bit
    // for bit (as the six decimals of .Q and .P show them) and at the same
    // log-likelihood (all 17 digits).
    temp_dir dir;
    sample().write_plink(dir, "g");
    struct program_case
    {
        const char* name;
        bool lemfit;
        std::vector<std::string> program_args;
        std::vector<std::string> tarn_args;
    };
    const std::vector<program_case> cases = {
        {"actfit -a", false, {"-a"}, {}},
        {"actfit", false, {}, {"--no-accelerate"}},
        {"lemfit -a", true, {"-a"}, {"-m", "lemfit"}},
        {"actfit -a --init svd", false, {"-a", "--init", "svd"}, {"--init", "svd"}},
    };
    for (const program_case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::string> program_args = {"-k", "2", "-s", "4", "-mi", "6", "-t", "2", "-qo", dir.file("q"),
                                                 "-fo", dir.file("f"), dir.file("g.bed")};
        // The case's own options go in front, so that the genotype file stays the last argument.
        program_args.insert(program_args.begin(), c.program_args.begin(), c.program_args.end());
        const run_result program =
            c.lemfit ? tarn::test::run_lemfit(program_args) : tarn::test::run_actfit(program_args);
        ASSERT_EQ(program.status, 0) << program.err;
        // A tolerance of 0 stops only on no change at all: six iterations.
        std::vector<std::string> tarn_args = {"admix", dir.file("g.bed"), "2", "-s",   "4",   "-mi", "6",
                                              "-t",    "3",            "-e", "0", "-o", dir.file("t")};
        tarn_args.insert(tarn_args.end(), c.tarn_args.begin(), c.tarn_args.end());
        const run_result run = run_tarn(tarn_args);
        ASSERT_EQ(run.status, 0) << run.err;

        // The program's table line 6: "6\t<seconds>\t<lle>\t<delta>".
        std::istringstream lines(program.out);
        std::string line;
        double lle = 0;
        // Only the line of iteration 6 starts with a 6 and a tab. Position 2 is the start of the
        // seconds, so the next tab found ends them and the log-likelihood follows: from 6, 0.12,
        // -5000.5, 0.001 it takes -5000.5.
        while (std::getline(lines, line))
            if (line.rfind("6\t", 0) == 0)
                lle = std::stod(line.substr(line.find('\t', 2) + 1));
        // Still 0 means that the table had no line for iteration 6.
        ASSERT_NE(lle, 0);
        const std::string record = dir.read("t.2.json");
        // The search starts at best_run, past the list of runs, because each run there has a
        // log_likelihood of its own and the kept run's top-level figure is wanted.
        const std::size_t at = record.find("\"log_likelihood\": ", record.find("\"best_run\""));
        ASSERT_NE(at, std::string::npos) << record;
        // The key with its quotes, colon and blank is 18 characters long. Exact equality is fair
        // because 17 significant digits are enough to restore any double.
        EXPECT_EQ(std::stod(record.substr(at + 18)), lle) << record;
        EXPECT_TRUE(contains(record, "\"iterations\": 6,")) << record;

        // Q as .Q writes it, and F transposed as .P does.
        const auto as_plain = [](const std::vector<std::vector<double>>& rows, bool transpose) {
            std::ostringstream out;
            out << std::fixed << std::setprecision(6);
            // F has a row for each component while P has one for each marker, so height and width
            // change places when transposing. The programs' values are printed again with six
            // decimals, since the comparison is of whole files.
            const std::size_t height = transpose ? rows[0].size() : rows.size();
            const std::size_t width = transpose ? rows.size() : rows[0].size();
            for (std::size_t r = 0; r < height; ++r)
                for (std::size_t c = 0; c < width; ++c)
                    out << (transpose ? rows[c][r] : rows[r][c]) << (c + 1 == width ? "\n" : " ");
            return out.str();
        };
        std::vector<std::vector<double>> q = read_rows(dir.read("q"));
        std::vector<std::vector<double>> f = read_rows(dir.read("f"));
        q.erase(q.begin()); // the size line
        f.erase(f.begin());
        EXPECT_EQ(dir.read("t.2.Q"), as_plain(q, false));
        EXPECT_EQ(dir.read("t.2.P"), as_plain(f, true));
    }
}

// Projects new individuals by two independent routes and compares their Q. The target's markers
// are damaged in known ways first, each kind counted, so that the report can be checked as well as
// the numbers.
TEST(TarnProject, FlippedMissingAndReorderedMarkersGiveTheSafeRoutesQ)
{
    temp_dir dir;
    admixed_sample reference(60, 400, 11);
    reference.write_plink(dir, "ref");
    run_result run = run_tarn({"admix", dir.file("ref.bed"), "2", "-q", "--tolerance", "1e-12"});
    ASSERT_EQ(run.status, 0) << run.err;

    // New individuals at the same markers, written with other conventions.
    admixed_sample target(30, 400, 12);
    // The same allele names as in the reference, so that the only disagreements are those the loop
    // below makes.
    target.counted = reference.counted;
    target.other = reference.other;
    std::size_t flipped = 0;
    std::size_t mismatched = 0;
    std::vector<std::size_t> order;
    // Walks from marker 399 down to 0, which gives the target the reverse of the reference's
    // order. The test comes before the decrement because an unsigned index can never be below 0.
    for (std::size_t j = 400; j-- > 0;)
    {
        // Drops 37 markers, 0, 11 and so on to 396, which leaves 363 in the target.
        if (j % 11 == 0)
            continue;
        // The branches exclude one another: a multiple of 11 is already gone, and one of both 7
        // and 13, such as 91, is only flipped. That makes 52 flipped and 24 mismatched markers.
        if (j % 7 == 0)
        {
            target.flip(j);
            ++flipped;
        }
        else if (j % 13 == 0)
        {
            // An allele the reference does not have at this marker, so no flip can reconcile the
            // two and the marker cannot be used.
            target.counted[j] = "AC";
            ++mismatched;
        }
        order.push_back(j);
    }
    target.select(order);
    target.write_plink(dir, "target");

    // The safe route: genoconv against the fit's markers, then actfit with
    // F fixed.
    std::ostringstream list;
    std::ostringstream f;
    {
        std::istringstream table(dir.read("ref.2.markers"));
        std::string line;
        while (std::getline(table, line))
            if (line[0] != '#')
                list << line.substr(0, line.rfind('\t')) << '\n';
        const std::vector<std::vector<double>> p = read_rows(dir.read("ref.2.P"));
        // actfit reads F with a size line and a row for each component, so P is written
        // transposed. 17 digits carry every value over unchanged.
        f << "2 " << p.size() << '\n';
        f.precision(17);
        for (std::size_t k = 0; k < 2; ++k)
            for (std::size_t j = 0; j < p.size(); ++j)
                f << p[j][k] << (j + 1 == p.size() ? '\n' : '\t');
    }
    dir.write("ref4.markers", list.str());
    dir.write("ref.f", f.str());
    run = tarn::test::run_program(TARN_GENOCONV_PATH, {"--reference", dir.file("ref4.markers"), dir.file("target.bed"),
                                                       dir.file("safe.dgm")});
    ASSERT_EQ(run.status, 0) << run.err;
    // The fixed F leaves only Q to be found, and a generous iteration cap lets the tolerance end
    // the run. Both routes then approach the same optimum, which is why they may be compared
    // within 1e-5.
    run = tarn::test::run_actfit({"-fi", dir.file("ref.f"), "-ff", "-s", "1", "-e", "1e-10", "-mi", "10000", "-qo",
                                  dir.file("safe.q"), dir.file("safe.dgm")});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::vector<double>> safe = read_rows(dir.read("safe.q"));
    // The first row read is the size line, not an individual.
    safe.erase(safe.begin());

    run = run_tarn({"project", dir.file("target.bed"), "--ref", dir.file("ref.2"), "--tolerance", "1e-14",
                    "--min-markers", "10"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_LT(max_difference(read_rows(dir.read("target.projected.2.Q")), safe), 1e-5);
    std::ostringstream said;
    said << "(" << flipped << " flipped to the fit's counted allele); left out: 0 not in the fit, " << mismatched
         << " with other alleles, 0 repeated in the input; 1 of the fit's markers absent";
    // Looks for the text up to the semicolon, which is the number of flips. The full sentence is
    // printed on failure.
    EXPECT_TRUE(contains(run.out, said.str().substr(0, said.str().find(';')))) << run.out << said.str();
    EXPECT_TRUE(contains(dir.read("target.projected.2.log"), "result: converged"));
    // The projection's record names the reference's files among its inputs.
    const std::string record = dir.read("target.projected.2.json");
    EXPECT_TRUE(contains(record, "\"command\": \"project\",")) << record;
    // A PLINK input is three files and a reference two, and the record must list all five. Sizes
    // and hashes are computed here from the files themselves, so the record is held to what is on
    // disk.
    for (const char* file : {"ref.2.P", "ref.2.markers", "target.bed", "target.bim", "target.fam"})
        EXPECT_TRUE(contains(record, "\"path\": \"" + dir.file(file) + "\", \"bytes\": " +
                                         std::to_string(tarn::test::read_file(dir.file(file)).size()) +
                                         ", \"sha256\": \"" + tarn::sha256::of_file(dir.file(file)) + "\"}"))
            << file << "\n" << record;
    EXPECT_TRUE(contains(record, "\"end\": \"converged\",\n  \"converged\": true,")) << record;
    EXPECT_TRUE(contains(record, "\"files\": {\"Q\": \"" + dir.file("target.projected.2.Q") + "\"")) << record;
}

// The new input has only 20 markers, so however many of them match, the number stays below the
// default minimum of 100. The refusal must come before any Q is written.
TEST(TarnProject, TooFewMatchingMarkersAreRefusedWithTheirNumber)
{
    temp_dir dir;
    sample().write_plink(dir, "g");
    ASSERT_EQ(run_tarn({"admix", dir.file("g.bed"), "2", "-q", "-mi", "3"}).status, 0);
    admixed_sample other(10, 20, 3);
    other.write_plink(dir, "few");
    const run_result run = run_tarn({"project", dir.file("few.bed"), "--ref", dir.file("g.2")});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, "tarn project: too few markers match: ")) << run.err;
    EXPECT_TRUE(contains(run.err, "of the fit's 299 markers used")) << run.err;
    EXPECT_TRUE(contains(run.err, "at least 100 are needed (--min-markers sets it)")) << run.err;
    EXPECT_FALSE(dir.exists("few.projected.2.Q"));
}

// An unknown command word is looked up as a program named tarn- plus the word. Small shell scripts
// stand in for such programs and echo their arguments, which shows what was passed on.
TEST(TarnCommand, DispatchesAsGitDoes)
{
    temp_dir dir;
    dir.write("tarn-hello", "#!/bin/sh\necho \"hello $*\"\nexit 7\n");
    // The script is written as an ordinary file and has to be made executable before it can be run
    // as a command.
    ASSERT_EQ(::chmod(dir.file("tarn-hello").c_str(), 0755), 0);
    run_result run = run_tarn_with_path(dir.path() + ":/usr/bin:/bin", {"hello", "a", "b"});
    // An unusual status such as 7 shows that the script's own status is passed through, not just
    // success or failure.
    EXPECT_EQ(run.status, 7);
    EXPECT_EQ(run.out, "hello a b\n");

    // tarn sweep runs tarn-sweep where there is one, with its arguments.
    dir.write("tarn-sweep", "#!/bin/sh\necho \"sweep $*\"\n");
    ASSERT_EQ(::chmod(dir.file("tarn-sweep").c_str(), 0755), 0);
    run = run_tarn_with_path(dir.path() + ":/usr/bin:/bin", {"sweep", "--k", "2-8"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "sweep --k 2-8\n");

    run = run_tarn({"--version"});
    EXPECT_EQ(run.status, 0);
    // Only the first line is compared, against a fixed text that has to change together with the
    // program's version.
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "kavet/tarn 0.1.7666.41124");
    for (const char* topic : {"admix", "project"})
    {
        run = run_tarn({"help", topic});
        EXPECT_EQ(run.status, 0);
        // rfind from position 0 finds a match only at the very start, so this tests how the help
        // begins.
        EXPECT_EQ(run.out.rfind(std::string("Usage: tarn ") + topic, 0), 0u) << run.out;
        EXPECT_EQ(run_tarn({topic, "--help"}).out, run.out);
        // Neither asks for the arguments a run needs.
        const run_result version = run_tarn({topic, "--version"});
        EXPECT_EQ(version.status, 0) << version.err;
        EXPECT_EQ(version.out.substr(0, version.out.find('\n')), std::string("kavet/tarn-") + topic + " 0.1.7666.41124");
    }
    EXPECT_EQ(run_tarn({"help"}).out, run_tarn({"--help"}).out);
}

// PATH holds only the system directories here, so no tarn-sweep written by a test can be picked up
// and the command has to be found in another way. The test assumes that neither directory has a
// program of that name.
TEST(TarnCommand, SweepFallsBackOnTheRepositorysScript)
{
    const run_result run = run_tarn_with_path("/usr/bin:/bin", {"sweep", "--help"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "usage:")) << run.out;
}

// Checks the exact message for each refusal, so a change of wording has to be made here too. The
// small files written first have one defect each, unless a case needs only their sizes.
TEST(TarnCommand, EveryRefusalIsOneLineOnStandardErrorAndWritesNothing)
{
    temp_dir dir;
    sample().write_plink(dir, "g");
    sample().write_lgm(dir, "l");
    // The second row holds 1.5, which is no frequency, while its marker table is well formed. The
    // pair named short has the opposite trouble: valid values, but one row for two markers.
    dir.write("bad.2.P", "0.5 0.5\n0.5 1.5\n");
    dir.write("bad.2.markers", "rs1\t1\t1\tA\tG\nrs2\t1\t2\tA\tG\n");
    dir.write("short.2.P", "0.5 0.5\n");
    dir.write("short.2.markers", "rs1\t1\t1\tA\tG\nrs2\t1\t2\tA\tG\n");
    // The size line says 2 individuals by 3 markers, and the side lists disagree with it: m lists
    // 2 markers, n has too few fields, and o lists 1 individual.
    dir.write("m.dgm", "2 3\n012\n210\n");
    dir.write("m.markers", "a\t1\t1\tA\nb\t1\t2\tA\n");
    dir.write("n.dgm", "2 3\n012\n210\n");
    dir.write("n.markers", "a\t1\t1\n");
    dir.write("o.dgm", "2 3\n012\n210\n");
    dir.write("o.individuals", "x\n");
    // Every call is missing, so every marker is left out and none remains to fit.
    dir.write("e.dgm", "2 2\n33\n33\n");
    dir.write("mal.2.P", "0.5 0.5\n");
    dir.write("mal.2.markers", "rs1\t1\t1\tA\n");
    dir.write("ragged.2.P", "0.5 0.5\n0.5\n");
    dir.write("ragged.2.markers", "");
    dir.write("empty.2.P", "\n");
    std::string labels;
    // 48 lines in turn a, b and unlabelled, 16 of each. The file three.labels gets a 49th line and
    // so fails on the number of individuals; ab.labels has the right length and fails only through
    // the options it is combined with.
    for (int i = 0; i < 48; ++i)
        labels += i % 3 == 0 ? "a\n" : (i % 3 == 1 ? "b\n" : "-\n");
    dir.write("three.labels", labels + "c\n");
    dir.write("ab.labels", labels);
    dir.write("two.force", "2 2\n0 1\n4 1\n0.5\n0\n1\n0.5\n4 1\n0\n0.5\n0.5\n1\n");
    const std::string g = dir.file("g.bed");
    struct refusal
    {
        std::vector<std::string> args;
        std::string message;
    };
    // Most cases use the valid input g, so that the argument under test is the only thing wrong.
    // Several sit right at a limit: K = 48 equals the number of individuals, and 3 runs from seed
    // 4294967294 would need 4294967296, one more than the largest seed.
    const std::vector<refusal> cases = {
        {{"frobnicate"}, "tarn: 'frobnicate' is not a tarn command, and no tarn-frobnicate was found beside tarn or on "
                         "PATH (see tarn help)"},
        {{"--bogus"}, "tarn: unknown option --bogus"},
        {{"help", "bogus"}, "tarn: no help on 'bogus'"},
        {{"admix"}, "tarn admix: missing INPUT and K: tarn admix [options] INPUT K... (see tarn admix --help)"},
        {{"admix", g}, "tarn admix: missing K: give one value (3), a list (2,4,6) or a range (2-8)"},
        {{"admix", g, "0"}, "tarn admix: invalid K '0': K runs from 1 to 1000"},
        {{"admix", g, "1001"}, "tarn admix: invalid K '1001': K runs from 1 to 1000"},
        {{"admix", g, "4-2"}, "tarn admix: invalid K '4-2': the range 4-2 runs downwards"},
        {{"admix", g, "2,x"},
         "tarn admix: invalid K '2,x': expected a number, a list such as 2,4,6 or a range such as 2-8"},
        {{"admix", g, "2", "--bogus"}, "tarn admix: unexpected option --bogus"},
        {{"admix", g, "2", "--method", "em"}, "tarn admix: invalid value for --method option: 'em' (use actfit or lemfit)"},
        {{"admix", g, "2", "--runs", "0"}, "tarn admix: invalid value for --runs option: 0 (1 to 100000)"},
        {{"admix", g, "2", "--cv", "1"}, "tarn admix: invalid value for --cv option: 1 (0 for none, or 2 to 1000 folds)"},
        {{"admix", g, "2", "--seed", "-1"},
         "tarn admix: invalid value for --seed option: -1 (a seed runs from 0 to 4294967295)"},
        {{"admix", g, "2", "--tolerance", "-1"}, "tarn admix: invalid value for --tolerance option: -1"},
        {{"admix", g, "2", "-mi", "-1"}, "tarn admix: invalid value for --max-iterations option: -1"},
        {{"admix", g, "2", "--max-time", "-1"}, "tarn admix: invalid value for --max-time option: -1"},
        {{"admix", g, "2", "--threads", "0"}, "tarn admix: invalid value for --threads option: 0"},
        {{"admix", g, "2", "--threads", "5000"},
         "tarn admix: invalid value for --threads option: 5000 (at most 1024 threads)"},
        {{"admix", g, "2", "--threads", "x"}, "tarn admix: invalid value for --threads option: 'x' (expected a whole number)"},
        {{"admix", g, "2", "-mi", "2e3"},
         "tarn admix: invalid value for --max-iterations option: '2e3' (expected a whole number)"},
        {{"admix", g, "2", "--threads=1.5"}, "tarn admix: invalid value for --threads option: '1.5' (expected a whole number)"},
        {{"admix", g, "2", "-t1.5"}, "tarn admix: invalid value for --threads option: '1.5' (expected a whole number)"},
        {{"admix", g, "2", "--seed", "4294967296"},
         "tarn admix: invalid value for --seed option: 4294967296 (a seed runs from 0 to 4294967295)"},
        {{"admix", g, "2", "--runs", "3", "-s", "4294967295"},
         "tarn admix: invalid value for --runs option: 3 runs from seed 4294967295 pass the largest seed, 4294967295"},
        {{"admix", g, "2", "--cv=", "5"}, "tarn admix: invalid value for --cv option: '' (an empty value)"},
        {{"admix", g, "2", "--quiet=1"}, "tarn admix: option --quiet takes no value, but was given '1'"},
        {{"admix", "--", g, "-2"},
         "tarn admix: invalid K '-2': expected a number, a list such as 2,4,6 or a range such as 2-8"},
        {{"admix", g, "48"}, "tarn admix: K=48 is not below the number of individuals (48)"},
        {{"admix", g, "2,60"}, "tarn admix: K=60 is not below the number of individuals (48)"},
        {{"admix", g, "2", "--init", "pca"}, "tarn admix: invalid value for --init option: 'pca' (use random or svd)"},
        {{"admix", dir.file("l.lgm"), "2", "--init", "svd"},
         "tarn admix: --init svd needs hard calls, but '" + dir.file("l.lgm") + "' holds genotype likelihoods"},
        {{"admix", g, "2", "--init", "svd", "--supervised", dir.file("ab.labels")},
         "tarn admix: invalid use of --init svd with --force or --supervised"},
        {{"admix", g, "2", "--force", dir.file("two.force"), "--supervised", dir.file("ab.labels")},
         "tarn admix: invalid use of --force with --supervised: give one of them"},
        {{"admix", g, "3", "--force", dir.file("two.force")},
         "tarn admix: K=3 differs from the 2 components of the forced grouping '" + dir.file("two.force") + "'"},
        {{"admix", g, "2", "--force", dir.file("two.force")},
         "tarn admix: the forced grouping '" + dir.file("two.force") + "' is for 2 individuals, but the input has 48"},
        {{"admix", g, "2", "--force", dir.file("none.force")},
         "tarn admix: failed to read forced-grouping file '" + dir.file("none.force") + "': error opening file"},
        {{"admix", g, "2", "--supervised", dir.file("three.labels")},
         "tarn admix: '" + dir.file("three.labels") + "' has 49 labels, but the input has 48 individuals"},
        {{"admix", g, "1", "--supervised", dir.file("ab.labels")},
         "tarn admix: K=1 is below the number of labels (2) of the supervised fit"},
        {{"admix", g, "2", "--supervised", dir.file("none.labels")},
         "tarn admix: failed to open labels '" + dir.file("none.labels") + "'"},
        {{"admix", g, "2", "--runs", "3", "--seed", "4294967294"},
         "tarn admix: invalid value for --runs option: 3 runs from seed 4294967294 pass the largest seed, "
         "4294967295"},
        {{"admix", g, "2", "--runs"}, "tarn admix: missing argument for option --runs"},
        {{"admix", dir.file("g.txt"), "2"},
         "tarn admix: unsupported input '" + dir.file("g.txt") +
             "': give a PLINK fileset (.bed or its prefix), a VCF or BCF (.vcf, .vcf.gz, .bcf), a .dgm, a .lgm or a "
             "beagle file (.beagle, .beagle.gz)"},
        {{"admix", dir.file("none.bed"), "2"}, "tarn admix: failed to open '" + dir.file("none.fam") + "'"},
        {{"admix", dir.file("l.lgm"), "2", "--cv", "5"},
         "tarn admix: --cv needs hard calls, but '" + dir.file("l.lgm") + "' holds genotype likelihoods"},
        {{"admix", g, "2", "-o", dir.file("no/such/dir/p")},
         "tarn admix: failed to create result '" + dir.file("no/such/dir/p.2.Q") + "'"},
        {{"admix", dir.file("m.dgm"), "2"},
         "tarn admix: '" + dir.file("m.markers") + "' lists 2 markers, but '" + dir.file("m.dgm") + "' has 3"},
        {{"admix", dir.file("n.dgm"), "2"},
         "tarn admix: malformed line 1 of '" + dir.file("n.markers") +
             "': expected ID, chromosome, position and allele, found 3 fields"},
        {{"admix", dir.file("o.dgm"), "2"},
         "tarn admix: '" + dir.file("o.individuals") + "' lists 1 individuals, but '" + dir.file("o.dgm") +
             "' has 2"},
        {{"admix", dir.file("e.dgm"), "2"}, "tarn admix: no markers left to fit in '" + dir.file("e.dgm") + "'"},
        {{"project", g}, "tarn project: missing --ref PREFIX.K: the fit whose allele frequencies to use"},
        {{"project", g, "--ref", dir.file("mal.2")},
         "tarn project: malformed line 1 of marker table '" + dir.file("mal.2.markers") +
             "': expected ID, chromosome, position, counted and other allele, found 4 fields"},
        {{"project", g, "--ref", dir.file("ragged.2")},
         "tarn project: line 2 of allele frequencies '" + dir.file("ragged.2.P") + "' has 1 values, expected 2"},
        {{"project", g, "--ref", dir.file("empty.2")},
         "tarn project: allele frequencies '" + dir.file("empty.2.P") + "' is empty"},
        {{"project"}, "tarn project: missing INPUT: tarn project [options] INPUT --ref PREFIX.K"},
        {{"project", g, "--ref", dir.file("none.2")},
         "tarn project: failed to open allele frequencies '" + dir.file("none.2.P") + "'"},
        {{"project", g, "--ref", dir.file("bad.2")},
         "tarn project: invalid value '1.5' on line 2 of allele frequencies '" + dir.file("bad.2.P") + "'"},
        {{"project", g, "--ref", dir.file("short.2")},
         "tarn project: '" + dir.file("short.2") + ".markers' lists 2 markers, but '" + dir.file("short.2") +
             ".P' has 1 rows"},
        {{"project", g, "--ref", dir.file("bad.2"), "--min-markers", "0"},
         "tarn project: invalid value for --min-markers option: 0"},
        {{"project", g, "extra", "--ref", dir.file("bad.2")}, "tarn project: unexpected argument 'extra'"},
    };
    // Taken once all the input files exist and compared after the last case, so a file left behind
    // by any refusal fails the test.
    const std::set<std::string> before = tarn::test::list_dir(dir.path());
    for (const refusal& c : cases)
    {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args.back() : ""));
        const run_result run = run_tarn(c.args);
        EXPECT_EQ(run.status, 1);
        // For an unknown option before any command, only the first line of the error output is
        // compared. In the other cases the message must be all there is.
        if (c.args.size() == 0 || c.args[0] != "--bogus")
            EXPECT_EQ(run.err, c.message + "\n");
        else
            EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.message);
    }
    EXPECT_EQ(tarn::test::list_dir(dir.path()), before);
    // No command at all: the usage, as a failure.
    const run_result bare = run_tarn({});
    // The same text as a help page, but on standard error and with status 1, so that a script
    // which forgot the command notices.
    EXPECT_EQ(bare.status, 1);
    EXPECT_EQ(bare.err.rfind("Usage: tarn <command>", 0), 0u);
}

TEST(TarnAdmix, SupervisedHoldsTheLabelledAndLeavesTheOthersNearTheFreeFit)
{
    // HapMap3's example with half of the CEU and YRI individuals labelled:
    // they are held to their component (the cell bounds, as six decimals
    // show them); everyone else lands within 0.02 of the unsupervised fit.
    temp_dir dir;
    const std::string examples = std::string(TARN_TESTS_DIR) + "/../examples/hapmap3/";
    std::istringstream pops(tarn::test::read_file(examples + "hapmap3.pops"));
    std::vector<std::string> populations;
    std::string labels;
    std::string population;
    while (pops >> population)
    {
        // The size before the push is the index of the current individual, so those at even
        // positions are labelled. The check of the results repeats this condition with i and has
        // to be kept the same.
        const bool labelled = (population == "CEU" || population == "YRI") && populations.size() % 2 == 0;
        labels += (labelled ? population : std::string("-")) + "\n";
        populations.push_back(population);
    }
    // Later loops index the Q rows by individual, so a changed example file must stop the test
    // here.
    ASSERT_EQ(populations.size(), 219u);
    const std::string bed = examples + "hapmap3.bed";
    const run_result supervised = run_tarn(
        {"admix", bed, "2", "--supervised", dir.write("half.labels", labels), "-o", dir.file("sup"), "-t", "2"});
    ASSERT_EQ(supervised.status, 0) << supervised.err;
    // Components are numbered from 1 in the message, and CEU being the first fixes the column
    // order that the free fit is brought into below.
    EXPECT_TRUE(contains(supervised.out, "supervised: component 1 = CEU, component 2 = YRI; 60 of 219 individuals "
                                         "labelled"))
        << supervised.out;
    EXPECT_TRUE(contains(dir.read("sup.2.log"), "supervised: component 1 = CEU, component 2 = YRI"));
    const run_result free = run_tarn({"admix", bed, "2", "-o", dir.file("free"), "-t", "2"});
    ASSERT_EQ(free.status, 0) << free.err;

    const std::vector<std::vector<double>> q = read_rows(dir.read("sup.2.Q"));
    std::vector<std::vector<double>> q_free = read_rows(dir.read("free.2.Q"));
    ASSERT_EQ(q.size(), 219u);
    ASSERT_EQ(q_free.size(), 219u);
    // The free fit's components in the labels' order: CEU's first.
    const std::size_t ceu = static_cast<std::size_t>(std::find(populations.begin(), populations.end(), "CEU") -
                                                     populations.begin());
    // The free fit may give its components in either order. The first CEU individual decides: if
    // its second share is the larger, the columns are swapped in every row.
    if (q_free[ceu][0] < q_free[ceu][1])
        for (auto& row : q_free)
            std::swap(row[0], row[1]);
    // The lines are kept as text as well, because the held rows are compared by their exact
    // digits.
    const std::vector<std::string> rows = [&]() {
        std::vector<std::string> lines;
        std::istringstream in(dir.read("sup.2.Q"));
        std::string line;
        while (std::getline(in, line))
            lines.push_back(line);
        return lines;
    }();
    std::size_t held = 0;
    for (std::size_t i = 0; i < populations.size(); ++i)
    {
        SCOPED_TRACE(i);
        const bool labelled = (populations[i] == "CEU" || populations[i] == "YRI") && i % 2 == 0;
        if (labelled)
        {
            // Held rows sit on the cell bounds rather than at 0 and 1, so six decimals show
            // 0.999999 and 0.000001.
            EXPECT_EQ(rows[i], populations[i] == "CEU" ? "0.999999 0.000001" : "0.000001 0.999999");
            ++held;
        }
        else
        {
            // With two components the second share is one minus the first, so a single column is
            // enough.
            EXPECT_NEAR(q[i][0], q_free[i][0], 0.02) << populations[i];
        }
    }
    // Must agree with the 60 in the message above, and shows that the labelled branch was really
    // taken.
    EXPECT_EQ(held, 60u);
}

// Uses two runs and two folds, the smallest numbers that make the lists in the record hold more
// than one entry. The JSON is searched as text, so blanks, line breaks and the order of keys count
// as part of the format.
TEST(TarnAdmix, TheRecordNamesTheInputsRunsAndFolds)
{
    temp_dir dir;
    sample().write_plink(dir, "g");
    const run_result run =
        run_tarn({"admix", dir.file("g.bed"), "2", "--runs", "2", "-s", "0", "--cv", "2", "-mi", "40"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string record = dir.read("g.2.json");
    // Every key, in its order.
    std::size_t at = 0;
    for (const char* key : {"record", "version", "command", "command_line", "tarn_version", "k", "method", "init",
                            "accelerate", "stopping_rule", "inputs", "individuals", "markers", "markers_left_out",
                            "runs", "best_run", "seed", "iterations", "log_likelihood", "end", "converged", "cv",
                            "files"})
    {
        // A key may start a line of its own or follow another on the same line, and the earlier
        // match is taken. npos is the largest value, so a form that is not found loses by itself.
        // Each search starts behind the previous key, so a key out of order is not found and
        // fails.
        const std::size_t found = record.find(std::string("\n  \"") + key + "\": ", at);
        const std::size_t inline_found = record.find(std::string(" \"") + key + "\": ", at);
        const std::size_t next = found < inline_found ? found : inline_found;
        ASSERT_NE(next, std::string::npos) << key << "\n" << record;
        at = next + 1;
    }
    EXPECT_TRUE(contains(record, "\"record\": \"tarn-fit\",\n  \"version\": 1,\n  \"command\": \"admix\",")) << record;
    EXPECT_TRUE(contains(record, "\"k\": 2,\n  \"method\": \"actfit\",\n  \"init\": \"random\",\n  \"accelerate\": true,"))
        << record;
    EXPECT_TRUE(contains(record, "\"stopping_rule\": {\"tolerance\": 1e-10, \"max_iterations\": 40, "
                                 "\"max_seconds\": 0},"))
        << record;
    for (const char* role : {"genotypes", "bim", "fam"})
    {
        // The role genotypes stands for the .bed file; the other two roles are named like their
        // extensions.
        const std::string path = dir.file(std::string("g.") + (std::string(role) == "genotypes" ? "bed" : role));
        EXPECT_TRUE(contains(record, std::string("{\"role\": \"") + role + "\", \"path\": \"" + path +
                                         "\", \"bytes\": " + std::to_string(tarn::test::read_file(path).size()) +
                                         ", \"sha256\": \"" + tarn::sha256::of_file(path) + "\"}"))
            << role << "\n" << record;
    }
    EXPECT_TRUE(contains(record, "\"individuals\": 48,\n  \"markers\": 299,\n  \"markers_left_out\": 1,")) << record;
    // Seeds 0 and 1 draw one start: the second run is seed 2.
    EXPECT_TRUE(contains(record, "{\"seed\": 0, \"iterations\": ")) << record;
    // A second run with seed 1 would repeat the first, so the list must go on with 2, although the
    // runs start at 0.
    EXPECT_TRUE(contains(record, "{\"seed\": 2, \"iterations\": ")) << record;
    EXPECT_TRUE(contains(dir.read("g.2.log"), "K=2 run 2/2 (seed 2)"));
    EXPECT_TRUE(contains(record, "\"cv\": {\"folds\": 2, \"error\": 0.")) << record;
    EXPECT_TRUE(contains(record, "\"complete\": true}")) << record;
    const std::size_t folds = record.find("\"fold_errors\": [");
    ASSERT_NE(folds, std::string::npos);
    // One comma up to the closing bracket means two values, one for each fold.
    EXPECT_EQ(std::count(record.begin() + folds, record.begin() + record.find(']', folds), ','), 1);
    EXPECT_TRUE(contains(record, "\"files\": {\"Q\": \"" + dir.file("g.2.Q") + "\", \"P\": \"" + dir.file("g.2.P") +
                                     "\", \"markers\": \"" + dir.file("g.2.markers") + "\", \"log\": \"" +
                                     dir.file("g.2.log") + "\", \"record\": \"" + dir.file("g.2.json") + "\"}"))
        << record;
    // The kept run's figures are the record's top-level ones.
    const std::size_t best = record.find("\"best_run\": ") + 12;
    // The record counts runs from 0, unlike the log, so index 0 leaves the search at the first
    // entry and index 1 moves it on by one.
    const std::size_t index = std::stoul(record.substr(best));
    std::size_t run_at = record.find("{\"seed\": ");
    for (std::size_t n = 0; n < index; ++n)
        run_at = record.find("{\"seed\": ", run_at + 1);
    // Takes the entry from behind its opening brace up to the end key, that is the seed,
    // iterations and log-likelihood. The same text must stand on a line of its own at the top
    // level, which ties those figures to the kept run.
    const std::string kept = record.substr(run_at + 1, record.find(", \"end\"", run_at) - run_at - 1);
    EXPECT_TRUE(contains(record, "\n  " + kept + ",\n")) << kept << "\n" << record;
}

// The side lists of a matrix are optional. A list that is present has to appear in the record with
// its size and hash, and one that is absent must not stop the fit or be named.
TEST(TarnAdmix, TheRecordNamesAMatrixsSideListsWhenTheyAreRead)
{
    struct list_case
    {
        const char* name;
        const char* extension;
        // Null keeps both lists; otherwise the extension of the one to delete.
        const char* removed;
        std::vector<std::string> listed;
    };
    const std::vector<list_case> cases = {
        {"dgm with both lists", "dgm", nullptr, {"markers", "individuals"}},
        {"lgm with both lists", "lgm", nullptr, {"markers", "individuals"}},
        {"dgm without its individuals", "dgm", "individuals", {"markers"}},
        {"lgm without its markers", "lgm", "markers", {"individuals"}},
    };
    for (const list_case& c : cases)
    {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        if (std::string(c.extension) == "dgm")
            sample().write_dgm(dir, "g");
        else
            sample().write_lgm(dir, "g");
        if (c.removed != nullptr)
        {
            // Asserting the result also proves that the list had been written, so the case really
            // tests its absence.
            ASSERT_EQ(std::remove(dir.file(std::string("g.") + c.removed).c_str()), 0);
        }
        const std::string input = dir.file(std::string("g.") + c.extension);
        const run_result run = run_tarn({"admix", input, "2", "-mi", "3", "-q"});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string record = dir.read("g.2.json");
        const auto entry = [&](const std::string& role, const std::string& path) {
            return "{\"role\": \"" + role + "\", \"path\": \"" + path + "\", \"bytes\": " +
                   std::to_string(tarn::test::read_file(path).size()) + ", \"sha256\": \"" +
                   tarn::sha256::of_file(path) + "\"}";
        };
        EXPECT_TRUE(contains(record, entry("genotypes", input))) << record;
        for (const std::string& role : {std::string("markers"), std::string("individuals")})
        {
            const bool listed = std::find(c.listed.begin(), c.listed.end(), role) != c.listed.end();
            // Compares presence with expectation in both directions, so a list named without
            // having been there fails as well as one left out.
            EXPECT_EQ(contains(record, "{\"role\": \"" + role + "\""), listed) << role << "\n" << record;
            if (listed)
            {
                EXPECT_TRUE(contains(record, entry(role, dir.file("g." + role)))) << role << "\n" << record;
            }
        }
    }
}
