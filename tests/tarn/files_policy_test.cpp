// What tarn admix and tarn project may write and what they must leave alone:
// results never land on an input's files or a fit's, two inputs of one name
// do not silently share a prefix, one command at a time writes into a
// prefix; and what they read: markers off the autosomes left out and
// counted, an input recognised by what it holds where its name does not say.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run_program.hpp"
#include "tarn/fixture_data.hpp"

namespace
{
    using tarn::test::admixed_sample;
    using tarn::test::contains;
    using tarn::test::run_result;
    using tarn::test::run_tarn;
    using tarn::test::temp_dir;

    admixed_sample sample() { return admixed_sample(48, 300, 7); }

    /// A quick fit's options: the files matter here, not the optimum.
    std::vector<std::string> quick(std::vector<std::string> args)
    {
        for (const char* option : {"-q", "-mi", "3", "-t", "1"})
            args.push_back(option);
        return args;
    }

    /// The lines of a text file.
    std::vector<std::string> lines_of(const std::string& text)
    {
        std::vector<std::string> lines;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line))
            lines.push_back(line);
        return lines;
    }
}

TEST(TarnFilesPolicy, OutputsThatWouldReplaceWhatACommandReadsAreRefused)
{
    temp_dir dir;
    sample().write_dgm(dir, "x.3");
    sample().write_lgm(dir, "y.2");
    sample().write_plink(dir, "g");
    ASSERT_EQ(run_tarn(quick({"admix", dir.file("g.bed"), "2", "-o", dir.file("fit")})).status, 0);
    struct refusal
    {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<refusal> cases = {
        // A matrix's marker list is x.3.markers: the set of K = 3 under x.
        {{"admix", dir.file("x.3.dgm"), "3", "-o", dir.file("x")},
         "tarn admix: refusing to write '" + dir.file("x.3.markers") + "': it is '" + dir.file("x.3.markers") +
             "', a file of the input '" + dir.file("x.3.dgm") + "' (give another --out)"},
        {{"admix", dir.file("y.2.lgm"), "2", "--out=" + dir.file("y")},
         "tarn admix: refusing to write '" + dir.file("y.2.markers") + "': it is '" + dir.file("y.2.markers") +
             "', a file of the input '" + dir.file("y.2.lgm") + "' (give another --out)"},
        // The same file by another path.
        {{"admix", dir.file("x.3.dgm"), "3", "-o", dir.path() + "/./sub/../x"},
         "tarn admix: refusing to write '" + dir.path() + "/./sub/../x.3.markers': it is '" +
             dir.file("x.3.markers") + "', a file of the input '" + dir.file("x.3.dgm") + "' (give another --out)"},
        // A projection into the fit's own prefix would replace its Q and log.
        {{"project", dir.file("g.bed"), "--ref", dir.file("fit.2"), "-o", dir.file("fit")},
         "tarn project: refusing to write '" + dir.file("fit.2.Q") + "': it is '" + dir.file("fit.2.Q") +
             "', a file of the fit '" + dir.file("fit.2") + "' (give another --out)"},
    };
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
    const std::set<std::string> before = tarn::test::list_dir(dir.path());
    const std::string fit_q = dir.read("fit.2.Q");
    for (const refusal& c : cases)
    {
        SCOPED_TRACE(c.args[1]);
        const run_result run = run_tarn(quick(c.args));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.message + "\n");
    }
    EXPECT_EQ(tarn::test::list_dir(dir.path()), before);
    EXPECT_EQ(dir.read("fit.2.Q"), fit_q);
}

TEST(TarnFilesPolicy, InputsOfOneNameDoNotShareResultsSilently)
{
    temp_dir dir;
    dir.write("h.vcf", sample().vcf());
    admixed_sample other = sample();
    other.flip(0);
    other.write_plink(dir, "h");

    // The first fit under the default prefix is written.
    ASSERT_EQ(run_tarn(quick({"admix", dir.file("h.vcf"), "2"})).status, 0);
    const std::string first = dir.read("h.2.Q");
    // The second, from the other input of that name, would replace it.
    const run_result second = run_tarn(quick({"admix", dir.file("h.bed"), "2"}));
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, "tarn admix: refusing to replace '" + dir.file("h.2.Q") + "': '" + dir.file("h.vcf") +
                              "' beside '" + dir.file("h.bed") +
                              "' has the same default prefix, and its results may be these (give --out to choose)\n");
    EXPECT_EQ(dir.read("h.2.Q"), first);
    // Another K, with nothing to replace, and an explicit prefix are written.
    EXPECT_EQ(run_tarn(quick({"admix", dir.file("h.bed"), "3"})).status, 0);
    EXPECT_EQ(run_tarn(quick({"admix", dir.file("h.bed"), "2", "-o", dir.file("h.bed-fit")})).status, 0);
    EXPECT_TRUE(dir.exists("h.bed-fit.2.Q"));
    // One PLINK fileset named by any of its files is one input.
    temp_dir single;
    sample().write_plink(single, "p");
    ASSERT_EQ(run_tarn(quick({"admix", single.file("p.bed"), "2"})).status, 0);
    EXPECT_EQ(run_tarn(quick({"admix", single.file("p.bim"), "2"})).status, 0);
    EXPECT_EQ(run_tarn(quick({"admix", single.file("p"), "2"})).status, 0);
}

TEST(TarnFilesPolicy, OneAdmixAtATimeWritesIntoAPrefix)
{
    temp_dir dir;
    sample().write_plink(dir, "g");
    // Another command holds the prefix's lock, as a running tarn admix does.
    const std::string lock = dir.file(".g.lock");
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const std::string holder = "pid 1, started 2026-01-01 00:00:00 UTC: tarn admix g.bed 2\n";
    ASSERT_EQ(::write(fd, holder.data(), holder.size()), static_cast<ssize_t>(holder.size()));
    const run_result busy = run_tarn(quick({"admix", dir.file("g.bed"), "2"}));
    EXPECT_EQ(busy.status, 1);
    EXPECT_EQ(busy.err, "tarn admix: another command is writing into '" + dir.file("g") +
                            "' (pid 1, started 2026-01-01 00:00:00 UTC: tarn admix g.bed 2); wait for it to end, "
                            "or give another --out\n");
    EXPECT_FALSE(dir.exists("g.2.Q"));
    // Another prefix is free meanwhile.
    EXPECT_EQ(run_tarn(quick({"admix", dir.file("g.bed"), "2", "-o", dir.file("h")})).status, 0);
    ::close(fd);
    ::unlink(lock.c_str());

    // Once it ends, the prefix is free, and its lock file gone.
    const run_result free = run_tarn(quick({"admix", dir.file("g.bed"), "2"}));
    EXPECT_EQ(free.status, 0) << free.err;
    EXPECT_TRUE(dir.exists("g.2.Q"));
    EXPECT_FALSE(dir.exists(".g.lock"));
}

TEST(TarnFilesPolicy, MarkersOffTheAutosomesAreLeftOutAndCounted)
{
    temp_dir dir;
    const admixed_sample s = sample();
    s.write_plink(dir, "g");
    // Every spelling of the chromosomes a diploid model cannot take for granted.
    const std::vector<std::string> names = {"X", "23", "chrY", "24", "XY", "25", "MT", "26", "chrM", "x"};
    std::vector<std::string> bim = lines_of(dir.read("g.bim"));
    std::string rewritten;
    for (std::size_t j = 0; j < bim.size(); ++j)
    {
        std::string line = bim[j];
        if (j >= 100 && j < 100 + names.size())
            line = names[j - 100] + line.substr(line.find('\t'));
        else if (j == 200)
            line = "chr22" + line.substr(line.find('\t'));
        rewritten += line + "\n";
    }
    dir.write("g.bim", rewritten);

    // The one marker without a call is left out as well.
    const run_result left_out = run_tarn({"admix", dir.file("g.bed"), "2", "-mi", "3", "-t", "1"});
    ASSERT_EQ(left_out.status, 0) << left_out.err;
    EXPECT_TRUE(contains(left_out.out, "289 markers fitted, 11 left out (listed in the .markers files); 10 markers on "
                                       "X, Y, XY or MT left out (--keep-nonautosomal keeps them)"))
        << left_out.out;
    EXPECT_TRUE(contains(dir.read("g.2.log"), "10 markers on X, Y, XY or MT left out")) << dir.read("g.2.log");
    EXPECT_EQ(tarn::test::read_rows(dir.read("g.2.P")).size(), 289u);
    std::size_t listed = 0;
    for (const std::string& line : lines_of(dir.read("g.2.markers")))
        listed += contains(line, "not on an autosome (--keep-nonautosomal keeps it)");
    EXPECT_EQ(listed, 10u);

    // A projection reads its input the same way, and says so.
    const run_result projected =
        run_tarn({"project", dir.file("g.bed"), "--ref", dir.file("g.2"), "-o", dir.file("proj"), "-mi", "3", "-t", "1"});
    ASSERT_EQ(projected.status, 0) << projected.err;
    EXPECT_TRUE(contains(projected.out, "10 markers on X, Y, XY or MT left out (--keep-nonautosomal keeps them)"))
        << projected.out;
    EXPECT_TRUE(contains(dir.read("proj.2.log"), "10 markers on X, Y, XY or MT left out")) << dir.read("proj.2.log");

    const run_result kept =
        run_tarn({"admix", dir.file("g.bed"), "2", "-mi", "3", "-t", "1", "--keep-nonautosomal", "-o", dir.file("k")});
    ASSERT_EQ(kept.status, 0) << kept.err;
    EXPECT_TRUE(contains(kept.out, "299 markers fitted, 1 left out (listed in the .markers files)")) << kept.out;
    EXPECT_FALSE(contains(kept.out, "X, Y, XY or MT")) << kept.out;
    EXPECT_EQ(tarn::test::read_rows(dir.read("k.2.P")).size(), 299u);

    // A matrix with its marker list: the same markers left out, the same Q.
    ASSERT_EQ(tarn::test::run_program(TARN_GENOCONV_PATH, {dir.file("g.bed"), dir.file("m.dgm")}).status, 0);
    const run_result matrix = run_tarn({"admix", dir.file("m.dgm"), "2", "-mi", "3", "-t", "1", "-q"});
    ASSERT_EQ(matrix.status, 0) << matrix.err;
    EXPECT_EQ(dir.read("m.2.Q"), dir.read("g.2.Q"));
}

TEST(TarnFilesPolicy, AnInputIsRecognisedByWhatItHoldsWhereItsNameDoesNotSay)
{
    temp_dir dir;
    const std::string beagle = sample().beagle();
    dir.write("g.beagle", beagle);
    tarn::test::write_bgzf(dir.file("Demo1input.gz"), beagle);
    dir.write("plain-beagle.txt", beagle);
    dir.write("calls.txt", sample().vcf());
    dir.write("notes.gz", "marker allele1\n");
    ASSERT_EQ(run_tarn(quick({"admix", dir.file("g.beagle"), "2"})).status, 0);
    for (const char* name : {"Demo1input.gz", "plain-beagle.txt"})
    {
        SCOPED_TRACE(name);
        const run_result run = run_tarn(quick({"admix", dir.file(name), "2", "-o", dir.file(std::string(name) + "-fit")}));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(dir.read(std::string(name) + "-fit.2.Q"), dir.read("g.2.Q"));
    }
    const run_result vcf = run_tarn(quick({"admix", dir.file("calls.txt"), "2", "-o", dir.file("calls")}));
    EXPECT_EQ(vcf.status, 0) << vcf.err;
    // Neither name nor content says: refused as before.
    const run_result unknown = run_tarn(quick({"admix", dir.file("notes.gz"), "2"}));
    EXPECT_EQ(unknown.status, 1);
    EXPECT_TRUE(contains(unknown.err, "tarn admix: unsupported input '" + dir.file("notes.gz") + "'")) << unknown.err;
}
