// tarn project on files that name the fit's markers otherwise: IDs missing
// or of another scheme, chromosomes with "chr", strand-ambiguous markers,
// another build. Each projects the same individuals onto one hand-written
// fit and must use the same markers, giving the same Q to the byte, or
// refuse with its reason.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run_program.hpp"
#include "tarn/fixture_data.hpp"

namespace
{
    using tarn::test::admixed_sample;
    using tarn::test::run_result;
    using tarn::test::temp_dir;

    // Runs the built program as a separate process, so the tests see what a user would: exit
    // status, screen output and error output. The path is a macro that must be defined when this
    // file is compiled.
    run_result run_tarn(const std::vector<std::string>& args)
    {
        return tarn::test::run_program(TARN_TARN_PATH, args);
    }

    bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    /// The individuals every case projects.
    admixed_sample sample() { return admixed_sample(40, 240, 5); }

    // Each of these pairs is its own complement. Read from the other strand, A/T becomes T/A,
    // which looks like a swap of the counted allele, so the alleles alone can't reveal a strand
    // difference.
    bool is_ambiguous(const std::string& a, const std::string& b)
    {
        return (a == "A" && b == "T") || (a == "T" && b == "A") || (a == "C" && b == "G") || (a == "G" && b == "C");
    }

    /// The strand-ambiguous markers among those the readers keep.
    std::size_t ambiguous_kept(const admixed_sample& s)
    {
        // The condition adds 0 or 1. The empty marker is skipped because the readers drop it
        // before matching, so it can't appear in the counts the program prints.
        std::size_t n = 0;
        for (std::size_t j = 0; j < s.markers; ++j)
            n += j != admixed_sample::empty_marker && is_ambiguous(s.counted[j], s.other[j]);
        return n;
    }

    /// ref.2.markers and ref.2.P as a fit on s would leave them, with
    /// frequencies that differ between the two components.
    void write_fit(const temp_dir& dir, const admixed_sample& s)
    {
        std::ostringstream markers;
        std::ostringstream p;
        // Both files are written in one loop because line j of the frequencies belongs to line j
        // of the markers. All 240 markers are included, even the one the readers drop from the
        // input, which is why one is later reported absent.
        for (std::size_t j = 0; j < s.markers; ++j)
        {
            markers << s.id(j) << "\t1\t" << s.position(j) << '\t' << s.counted[j] << '\t' << s.other[j] << '\n';
            // The first component's frequency runs from 0.1 to 0.9 in nine steps and the second
            // has the rest up to 1. For j = 2 this gives 0.1 + 0.8 * 2 / 8 = 0.3 and 0.7. Neither
            // reaches 0 or 1.
            const double f = 0.1 + 0.8 * static_cast<double>(j % 9) / 8;
            p << f << ' ' << 1 - f << '\n';
        }
        dir.write("ref.2.markers", markers.str());
        dir.write("ref.2.P", p.str());
    }

    /// Every line's first field (the chromosome of a .bim line or a VCF
    /// record, a contig's ID in a VCF header) named chromosome.
    std::string rename_chromosome(const std::string& text, const std::string& chromosome)
    {
        // multiline lets ^ match at the start of each line and not just the first. The tab after
        // the 1 keeps longer names that start with 1 from being changed.
        const std::string records = std::regex_replace(text, std::regex("^1\t", std::regex::multiline),
                                                       chromosome + "\t");
        // The VCF header must name the same chromosome as its records, so both are renamed
        // together. A .bim has no such line and passes through unchanged.
        return std::regex_replace(records, std::regex("##contig=<ID=1>"), "##contig=<ID=" + chromosome + ">");
    }

    std::string write_bed(const temp_dir& dir, const admixed_sample& s, const std::string& name,
                          const std::string& chromosome = "1")
    {
        // The three PLINK files are written first and the .bim is then replaced. The chromosome is
        // named in the .bim and not in the .bed, so the genotypes need no change.
        s.write_plink(dir, name);
        dir.write(name + ".bim", rename_chromosome(dir.read(name + ".bim"), chromosome));
        return dir.file(name + ".bed");
    }

    std::string write_vcf(const temp_dir& dir, const admixed_sample& s, const std::string& name,
                          const std::string& chromosome = "1")
    {
        return dir.write(name + ".vcf", rename_chromosome(s.vcf(), chromosome));
    }

    // One way of naming the markers, with what the program must say about it. The functions take
    // the sample as an argument so that each case can start from a new one.
    struct project_case
    {
        const char* name;
        /// Changes the individuals' file and writes it; returns its path.
        std::function<std::string(const temp_dir&, admixed_sample&)> write;
        // Besides being passed on, these tell the test what to expect: a case with no options must
        // give the common Q, and one with options a different Q and no note on ambiguous markers.
        std::vector<std::string> options;
        /// What the screen says of the markers, or the refusal.
        std::function<std::string(const admixed_sample&)> said;
        // When set, said gives the start of the error output; otherwise it gives a part of the
        // screen output and of the log.
        bool refused;
    };

    /// "N of the fit's 240 markers used (...), ..." for a match of all but
    /// the marker the readers leave out.
    std::string all_used(const admixed_sample& s, std::size_t flipped, bool by_id)
    {
        // Of the 240 markers the readers leave one out, so 239 are used. They are all matched in
        // one way, so one of the two counts is 239 and the other 0.
        const std::size_t used = s.markers - 1;
        std::ostringstream out;
        out << used << " of the fit's " << s.markers << " markers used (" << flipped
            << " flipped to the fit's counted allele), " << (by_id ? used : 0) << " by ID and " << (by_id ? 0 : used)
            << " by chromosome and position, " << ambiguous_kept(s)
            << " of them strand-ambiguous (A/T or C/G); left out: 0 not in the fit, 0 with other alleles, 0 "
               "repeated in the input; 1 of the fit's markers absent from the input";
        return out.str();
    }

    // The function is called for marker j before that marker's ID is replaced, so it may still
    // read the old one, as the case with few rsIDs does.
    void set_ids(admixed_sample& s, const std::function<std::string(std::size_t)>& id)
    {
        for (std::size_t j = 0; j < s.markers; ++j)
            s.ids[j] = id(j);
    }

    void move_positions(admixed_sample& s, long by)
    {
        // Positions are stored as text, so each is turned into a number, moved and written back.
        for (std::string& position : s.positions)
            position = std::to_string(std::stol(position) + by);
    }

    std::vector<project_case> project_cases()
    {
        // The cases capture these two helpers by copy, because the functions are called after
        // project_cases has returned. References to them would no longer be valid then.
        const auto no_ids = [](admixed_sample& s) { set_ids(s, [](std::size_t) { return "."; }); };
        const auto place_ids = [](admixed_sample& s, const std::string& chromosome) {
            // Capturing by reference is fine here, since set_ids calls the function before it
            // returns and does not keep it.
            set_ids(s, [&](std::size_t j) { return chromosome + ":" + s.position(j); });
        };
        return {
            {"same rsIDs in a .bed",
             [](const temp_dir& d, admixed_sample& s) { return write_bed(d, s, "same"); },
             {},
             [](const admixed_sample& s) { return all_used(s, 0, true); },
             false},
            {"rsIDs against '.' in a VCF",
             [=](const temp_dir& d, admixed_sample& s) {
                 // "." is how a VCF says a record has no ID, so each marker has to be found by
                 // chromosome and position.
                 no_ids(s);
                 return write_vcf(d, s, "dots");
             },
             {},
             [](const admixed_sample& s) { return all_used(s, 0, false); },
             false},
            {"rsIDs against chr:pos in a .bed",
             [=](const temp_dir& d, admixed_sample& s) {
                 // These IDs are not empty but match none of the fit's. The program must go on to
                 // the place instead of counting the markers as not in the fit.
                 place_ids(s, "1");
                 return write_bed(d, s, "places");
             },
             {},
             [](const admixed_sample& s) { return all_used(s, 0, false); },
             false},
            {"chr-prefixed names and chr:pos IDs in a .bed",
             [=](const temp_dir& d, admixed_sample& s) {
                 // The prefix is in both the chromosome column and the IDs, while the fit calls
                 // the chromosome "1". Matching by place must treat "chr1" and "1" as the same.
                 place_ids(s, "chr1");
                 return write_bed(d, s, "chr_places", "chr1");
             },
             {},
             [](const admixed_sample& s) { return all_used(s, 0, false); },
             false},
            {"chr-prefixed names without IDs in a VCF",
             [=](const temp_dir& d, admixed_sample& s) {
                 no_ids(s);
                 return write_vcf(d, s, "chr_dots", "chr1");
             },
             {},
             [](const admixed_sample& s) { return all_used(s, 0, false); },
             false},
            {"flipped markers without IDs",
             [=](const temp_dir& d, admixed_sample& s) {
                 no_ids(s);
                 // Markers 0, 3, 6 and so on are flipped: (240 + 2) / 3 = 80 of them. The expected
                 // count has no term for the marker the readers drop, so that marker must not be a
                 // multiple of three. The Q must still be the common one.
                 for (std::size_t j = 0; j < s.markers; j += 3)
                     s.flip(j);
                 return write_bed(d, s, "flipped", "chr1");
             },
             {},
             [](const admixed_sample& s) { return all_used(s, (s.markers + 2) / 3, false); },
             false},
            {"strand-ambiguous markers dropped",
             [=](const temp_dir& d, admixed_sample& s) {
                 no_ids(s);
                 return write_vcf(d, s, "dropped");
             },
             {"--drop-ambiguous"},
             [](const admixed_sample& s) {
                 std::ostringstream out;
                 // Dropped markers move from the used count to their own count, and they also
                 // count as absent from the input. With 30 ambiguous markers, 209 would be used
                 // and 31 absent.
                 out << s.markers - 1 - ambiguous_kept(s) << " of the fit's " << s.markers
                     << " markers used (0 flipped to the fit's counted allele), 0 by ID and "
                     << s.markers - 1 - ambiguous_kept(s)
                     << " by chromosome and position; left out: 0 not in the fit, 0 with other alleles, 0 repeated "
                        "in the input, "
                     << ambiguous_kept(s) << " strand-ambiguous (A/T or C/G); " << 1 + ambiguous_kept(s)
                     << " of the fit's markers absent from the input";
                 return out.str();
             },
             false},
            {"another build, rsIDs",
             [](const temp_dir& d, admixed_sample& s) {
                 // The IDs still agree but all positions are off by 70000, so 'rs1000' moves from
                 // 10000 to 80000. The program trusts the IDs, says so in a note, and must give
                 // the same Q as before.
                 move_positions(s, 70000);
                 return write_bed(d, s, "moved");
             },
             {},
             [](const admixed_sample&) {
                 return "note: 239 of the 239 markers with IDs in common sit elsewhere in the fit ('rs1000' at "
                        "1:80000 in the input, 1:10000 in the fit); the input seems to be on another build or to "
                        "name its chromosomes otherwise, so markers were matched by ID only\n";
             },
             false},
            {"another build, few rsIDs",
             [](const temp_dir& d, admixed_sample& s) {
                 // Every twentieth marker keeps its ID, from 0 to 220, which makes 12. The others
                 // can be found only by place, and the next line moves those, so 12 matches are
                 // left, below the minimum of 100.
                 set_ids(s, [&](std::size_t j) { return j % 20 == 0 ? s.id(j) : std::string("."); });
                 move_positions(s, 70000);
                 return write_vcf(d, s, "moved_few");
             },
             {},
             [](const admixed_sample&) {
                 return "tarn project: too few markers match: the input seems to be on another build than the "
                        "fit: positions disagree for 12 of the 12 markers with IDs in common ('rs1000' at 1:80000 "
                        "in the input, 1:10000 in the fit); 12 of the fit's 240 markers used";
             },
             true},
            {"other chromosome names",
             [=](const temp_dir& d, admixed_sample& s) {
                 // Unlike "chr1", this name is not reduced to "1". With no IDs either, nothing
                 // matches, and the message shows both names so the user can see the difference.
                 no_ids(s);
                 return write_vcf(d, s, "accession", "NC_000001.11");
             },
             {},
             [](const admixed_sample&) {
                 return "tarn project: too few markers match: no IDs in common, and the chromosomes are named "
                        "otherwise (the fit's '1'; the input's 'NC_000001.11'); 0 of the fit's 240 markers used";
             },
             true},
            {"nothing in common",
             [](const temp_dir& d, admixed_sample& s) {
                 // New numbers replace the fit's IDs and positions move by just 50, so both ways
                 // fail while the chromosome name agrees. The message then shows a sample ID from
                 // each side instead of blaming the build.
                 set_ids(s, [](std::size_t j) { return "rs" + std::to_string(90000 + j); });
                 move_positions(s, 50);
                 return write_bed(d, s, "strangers");
             },
             {},
             [](const admixed_sample&) {
                 return "tarn project: too few markers match: no IDs in common (the fit's IDs are like 'rs1000'; "
                        "the input's IDs are like 'rs90000'), nor any chromosome and position; 0 of the fit's 240 "
                        "markers used";
             },
             true},
        };
    }
}

TEST(TarnProjectMatching, EveryIdSchemeFindsTheFitsMarkersOrSaysWhyNot)
{
    temp_dir dir;
    // The fit is written once and shared by all cases; the individuals' files get a name of their
    // own for each case.
    write_fit(dir, sample());
    std::string same_q;
    for (const project_case& c : project_cases())
    {
        SCOPED_TRACE(c.name);
        // Each case changes its sample, so it needs a new one. said is called after write and sees
        // the changed sample, from which it counts the flipped and ambiguous markers.
        admixed_sample s = sample();
        const std::string input = c.write(dir, s);
        std::vector<std::string> args = {"project", input, "--ref", dir.file("ref.2"), "-o", dir.file("out")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const run_result run = run_tarn(args);
        if (c.refused)
        {
            EXPECT_EQ(run.status, 1);
            // rfind with position 0 succeeds only when the text starts with the message, so
            // nothing may be printed before it.
            EXPECT_EQ(run.err.rfind(c.said(s), 0), 0u) << run.err;
            EXPECT_TRUE(contains(run.err, "; at least 100 are needed (--min-markers sets it)\n")) << run.err;
            // The first line break must be the last character: a refusal is a single line.
            EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
            // A refused run must not leave a result that could be taken for a valid one.
            EXPECT_FALSE(dir.exists("out.2.Q"));
            continue;
        }
        EXPECT_EQ(run.status, 0) << run.err;
        // The outputs read below may not exist after a failed run. Going on to the next case lets
        // the remaining ones still be checked.
        if (run.status != 0)
            continue;
        const std::string said = c.said(s);
        EXPECT_TRUE(contains(run.out, said)) << run.out << "\nwanted:\n" << said;
        const std::string log = dir.read("out.2.log");
        EXPECT_TRUE(contains(log, said)) << log;
        const std::string q = dir.read("out.2.Q");
        // Without its A/T and C/G markers, the projection is another one.
        if (c.options.empty())
        {
            // The first successful case without options sets the Q that later ones must equal.
            // Such a case has to come before the one with --drop-ambiguous, which needs something
            // to differ from.
            if (same_q.empty())
                same_q = q;
            EXPECT_EQ(q, same_q);
        }
        else
            EXPECT_NE(q, same_q);
        // The note is expected exactly when ambiguous markers were used, on the screen and in the
        // log alike, so both checks compare with whether options were given.
        const std::string note = "note: " + std::to_string(ambiguous_kept(s)) + " of the markers used are "
                                 "strand-ambiguous (A/T or C/G); where the input's strand is not the fit's, they "
                                 "count the other allele unnoticed (--drop-ambiguous leaves them out)\n";
        EXPECT_EQ(contains(run.out, note), c.options.empty()) << run.out;
        EXPECT_EQ(contains(log, note), c.options.empty()) << log;
        // All cases write to the same "out" prefix. Without removal, a later run that wrote
        // nothing could pass on an earlier file, and a refused case would find a Q left over.
        for (const char* file : {"out.2.Q", "out.2.log"})
            ASSERT_EQ(std::remove(dir.file(file).c_str()), 0);
    }
}

TEST(TarnProjectMatching, TheUsageNamesTheAmbiguousMarkersOption)
{
    const run_result run = run_tarn({"project", "--help"});
    EXPECT_EQ(run.status, 0);
    // The line breaks at both ends pin the whole line, so the column spacing of the usage is
    // checked too.
    EXPECT_TRUE(contains(run.out, "\n  --drop-ambiguous          leave out the strand-ambiguous (A/T, C/G) markers\n"))
        << run.out;
}

TEST(TarnProjectMatching, OnlyTheRandomStartOfQIsOffered)
{
    // F is the fit's and held fixed: a start from the genotypes' SVD would
    // draw an F of its own, so --init svd is refused in one line and
    // --init random is the default's start, to the byte.
    temp_dir dir;
    const admixed_sample s = sample();
    write_fit(dir, s);
    s.write_plink(dir, "in");
    // The three successful or refused starts share these arguments and differ in --init and in the
    // output prefix, which keeps one run from overwriting another's Q.
    const std::vector<std::string> base = {"project", dir.file("in.bed"), "--ref", dir.file("ref.2"), "-q"};
    std::vector<std::string> svd = base;
    svd.insert(svd.end(), {"--init", "svd", "-o", dir.file("svd")});
    const run_result refused = run_tarn(svd);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "tarn project: invalid use of --init svd with tarn project: the fit's allele "
                           "frequencies are held fixed, so only Q is started, at random (--init random)\n");
    EXPECT_FALSE(dir.exists("svd.2.Q"));
    std::vector<std::string> plain = base;
    plain.insert(plain.end(), {"-o", dir.file("plain")});
    std::vector<std::string> random = base;
    random.insert(random.end(), {"--init", "random", "-o", dir.file("random")});
    // These stop the test on failure, because the comparison below reads files that only a
    // finished run leaves.
    ASSERT_EQ(run_tarn(plain).status, 0);
    ASSERT_EQ(run_tarn(random).status, 0);
    EXPECT_EQ(dir.read("random.2.Q"), dir.read("plain.2.Q"));
    std::vector<std::string> other = base;
    other.insert(other.end(), {"--init", "pca", "-o", dir.file("other")});
    // An unknown value gets a different message from svd: it names the values the option knows,
    // svd among them, whereas svd itself is refused because of how project works.
    EXPECT_EQ(run_tarn(other).err, "tarn project: invalid value for --init option: 'pca' (use random or svd)\n");
}
