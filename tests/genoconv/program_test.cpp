// genoconv run from the outside: exact matrices and lists for tiny inputs
// whose answers were worked out by hand, the report on standard error, every
// error message, and that a failed run leaves nothing under the output names.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "cli/run_program.hpp"
#include "genoconv/usage.hpp"
#include "genoconv_test_support.hpp"

namespace
{
    using tarn::test::list_dir;
    using tarn::test::run_genoconv;
    using tarn::test::run_result;
    using tarn::test::temp_dir;

    // Builds the exact text that a successful run prints on standard error. The parameters do not
    // follow the printed order: zero_calls and non_autosomal come after the names, and kept_other
    // is the last parameter but the first of the VCF lines. The lines that --snps-only,
    // --pass-only and --reference add are not produced here; the tests for those options supply
    // them.
    std::string report(std::size_t individuals, std::size_t read, std::size_t multiallelic,
                       std::size_t no_alternate, std::size_t all_missing, std::size_t non_diploid,
                       std::size_t written, const std::string& stem, const std::string& extension,
                       std::size_t zero_calls = 0, std::size_t non_autosomal = 0, bool vcf = false,
                       std::size_t symbolic_only = 0, std::size_t symbolic_ignored = 0, std::size_t kept_other = 0)
    {
        // This block starts with a line break and ends without one, so it fits between two other
        // lines. For PLINK and beagle input it is empty, and the report then has no trace of it.
        const std::string vcf_lines = vcf ? "\nkept with every call missing, as the other field has calls: " +
                                                std::to_string(kept_other) +
                                                "\nskipped, only symbolic alternate alleles: " +
                                                std::to_string(symbolic_only) +
                                                "\nkept, symbolic alleles beside ALT ignored: " +
                                                std::to_string(symbolic_ignored)
                                          : std::string();
        return "individuals: " + std::to_string(individuals) + "\nmarkers read: " + std::to_string(read) +
               "\nskipped, multi-allelic: " + std::to_string(multiallelic) +
               "\nskipped, no alternate allele: " + std::to_string(no_alternate) + vcf_lines +
               "\nskipped, every call missing: " + std::to_string(all_missing) +
               "\nnon-diploid calls set to missing: " + std::to_string(non_diploid) +
               "\ncalls with all likelihoods 0 set to missing: " + std::to_string(zero_calls) +
               "\nnon-autosomal markers, kept as diploid: " + std::to_string(non_autosomal) +
               "\nmarkers written: " + std::to_string(written) + "\nwrote '" + stem + extension + "', '" + stem +
               ".markers' and '" + stem + ".individuals'\n";
    }

    /// A VCF written with blanks for readability: blanks become the tabs
    /// that the format needs, except in the meta-information lines.
    std::string vcf_text(const std::vector<std::string>& lines)
    {
        // The conversion also turns a blank at the end of a record into a trailing tab, which the
        // test of surplus columns uses to make an empty fifth call.
        std::string text;
        // The line is taken by value because it is edited in place, while the caller's list is
        // const.
        for (std::string line : lines)
        {
            // rfind with position 0 can match at the start of the line and nowhere else, so it is
            // a prefix test. The #CHROM line has a single # and does get its tabs; the Description
            // texts in ## lines keep their blanks.
            if (line.rfind("##", 0) != 0)
                for (char& c : line)
                    if (c == ' ')
                        c = '\t';
            text += line + "\n";
        }
        return text;
    }

    const std::vector<std::string> vcf_meta = {
        "##fileformat=VCFv4.2",
        "##contig=<ID=1>",
        "##contig=<ID=X>",
        "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">",
        "##FORMAT=<ID=GL,Number=G,Type=Float,Description=\"Genotype likelihoods\">",
        "##FORMAT=<ID=PL,Number=G,Type=Integer,Description=\"Phred-scaled genotype likelihoods\">",
        "#CHROM POS ID REF ALT QUAL FILTER INFO FORMAT S1 S2 S3 S4",
    };

    // Works on a copy of vcf_meta, with the records placed after the #CHROM line. GL and PL stay
    // declared in the header even when no record uses them.
    std::string vcf_with(const std::vector<std::string>& records)
    {
        std::vector<std::string> lines = vcf_meta;
        lines.insert(lines.end(), records.begin(), records.end());
        return vcf_text(lines);
    }

    // Six sites of which rs1, rs5 and rs6 are written. The other three are each dropped for a
    // different reason, so that each skip counter of the report ends at 1. The half-missing call
    // ./1 of rs5 becomes missing but does not count as non-diploid; the calls 1 and 0/1/1 do.
    const std::vector<std::string> gt_records = {
        "1 100 rs1 A G . PASS . GT 0/0 0/1 1|1 ./.",
        "1 200 rs2 C T,G . PASS . GT 0/1 0/2 1/2 0/0",   // multi-allelic
        "1 300 rs3 G . . PASS . GT 0/0 0/0 0/0 0/0",     // no ALT
        "1 400 . T C . PASS . GT ./. . ./. ./.",         // every call missing
        "X 500 rs5 A C . PASS . GT 1 0/1 ./1 1/0",       // a haploid call
        "X 600 rs6 G A . PASS . GT 0/1/1 1/1 0/0 .",     // a triploid call; '.' is only missing
    };

    // Copies of ALT for rs1, rs5 and rs6, one row per sample.
    const char* gt_dgm = "4 3\n0\t3\t3\n1\t1\t2\n2\t3\t0\n3\t1\t3\n";
    // The fourth column is the ALT allele, since the matrix holds copies of ALT.
    const char* gt_markers = "rs1\t1\t100\tG\nrs5\tX\t500\tC\nrs6\tX\t600\tA\n";
    const char* samples = "S1\nS2\nS3\nS4\n";

    /// Cells of an .lgm, the three size lines included.
    void expect_numbers(const std::string& actual, const std::vector<double>& expected)
    {
        // The size lines are compared together with the cells, so a wrong shape fails as well. The
        // count is asserted first because the loop indexes both vectors.
        const std::vector<double> values = tarn::test::read_numbers(actual);
        ASSERT_EQ(values.size(), expected.size()) << actual;
        // The tolerance is relative, a few units in the last place of a double. For an expected 0
        // it is 0, which demands an exact match.
        for (std::size_t i = 0; i < values.size(); ++i)
            EXPECT_NEAR(values[i], expected[i], 1e-15 * std::fabs(expected[i])) << "number " << i << " of\n" << actual;
    }
}

TEST(genoconv_program, help_and_version)
{
    temp_dir dir;
    for (const char* flag : {"--help", "-h"})
    {
        // x.vcf does not exist in the directory, so the help flag has to win before the input is
        // opened, even when it comes after another argument.
        const run_result r = run_genoconv({"x.vcf", flag}, dir.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, tarn::genoconv_usage);
        EXPECT_EQ(r.err, "");
    }
    const run_result r = run_genoconv({"--version"}, dir.path());
    EXPECT_EQ(r.status, 0);
    // The comparison covers the first line of the output and leaves any further lines unchecked.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "kavet/genoconv 0.1.7666.41124");
}

TEST(genoconv_program, plink_fileset_counts_copies_of_a1)
{
    // The .bed, .bim or .fam name and the bare prefix all name the fileset.
    for (const char* input : {"tiny.bed", "tiny.bim", "tiny.fam", "tiny"})
    {
        temp_dir dir;
        tarn::test::write_tiny_plink(dir);
        const run_result r = run_genoconv({input, "out.dgm"}, dir.path());
        ASSERT_EQ(r.status, 0) << input << ": " << r.err;
        // One row per individual and one column per kept marker. In .bed byte 0x78 the bit pairs
        // from the low end are 00, 10, 11 and 01, so rs1 reads 2, 1, 0, 3; the low pair 11 of 0xA3
        // adds the fifth call, 0. These five digits are the first column here.
        EXPECT_EQ(dir.read("out.dgm"), "5 3\n2\t0\t1\n1\t0\t3\n0\t2\t2\n3\t2\t1\n0\t1\t2\n");
        EXPECT_EQ(dir.read("out.markers"), "rs1\t1\t100\tA\nrs3\t2\t300\tG\nrs4\t22\t400\tT\n");
        EXPECT_EQ(dir.read("out.individuals"), "I1\nI2\nI3\nI4\nI5\n");
        // Four markers are read and three written: rs2 has no call at all and is counted as
        // skipped.
        EXPECT_EQ(r.err, report(5, 4, 0, 0, 1, 0, 3, "out", ".dgm"));
        EXPECT_EQ(r.out, "");
        // The exact set of names, hidden ones included, also shows that no temporary file stays
        // behind after a successful run.
        const std::set<std::string> expected = {"tiny.bed", "tiny.bim", "tiny.fam", "out.dgm", "out.markers",
                                                "out.individuals"};
        EXPECT_EQ(list_dir(dir.path()), expected);
    }
}

TEST(genoconv_program, plink_input_without_extension_needs_its_bed)
{
    temp_dir dir;
    // A bare prefix is taken as PLINK when the .bed beside it exists. Here there is no data.bed,
    // so the name says nothing about the format.
    const run_result r = run_genoconv({"data", "out.dgm"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "cannot tell the format of 'data' from its name; give --format plink, vcf or beagle\n");
}

TEST(genoconv_program, result_replaces_an_older_file_and_lands_in_another_directory)
{
    temp_dir dir;
    tarn::test::write_tiny_plink(dir);
    std::filesystem::create_directory(dir.file("sub"));
    // The old content differs from any matrix, so the comparison below fails unless the file is
    // really replaced.
    dir.write("sub/out.dgm", "old");
    const run_result r = run_genoconv({"tiny.bed", "sub/out.dgm"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.read("sub/out.dgm"), "5 3\n2\t0\t1\n1\t0\t3\n0\t2\t2\n3\t2\t1\n0\t1\t2\n");
    // The two lists take their directory from the output path, not from the input or the working
    // directory.
    EXPECT_EQ(list_dir(dir.file("sub")), (std::set<std::string>{"out.dgm", "out.markers", "out.individuals"}));
}

TEST(genoconv_program, broken_plink_filesets_fail_without_output)
{
    const std::string bed = tarn::test::tiny_bed();
    struct error_case
    {
        // The case's label for failure messages. The next three strings are the full contents of
        // the files, and message is the expected standard error without its final line break.
        const char* what;
        std::string bed;
        std::string fam;
        std::string bim;
        std::vector<std::string> args;
        const char* message;
    };
    const std::string fam = tarn::test::tiny_fam();
    const std::string bim = tarn::test::tiny_bim();
    const std::vector<error_case> cases = {
        {"wrong magic", "\x6c\x1c" + bed.substr(2), fam, bim, {"tiny.bed", "out.dgm"},
         "'tiny.bed' is not a PLINK .bed file (wrong magic number)"},
        {"empty bed", "", fam, bim, {"tiny.bed", "out.dgm"},
         "'tiny.bed' is not a PLINK .bed file (wrong magic number)"},
        {"header cut short", bed.substr(0, 2), fam, bim, {"tiny.bed", "out.dgm"},
         "'tiny.bed' is truncated: it ends in its header"},
        {"individual-major", bed.substr(0, 2) + std::string(1, '\0') + bed.substr(3), fam, bim,
         {"tiny.bed", "out.dgm"},
         "'tiny.bed' is in individual-major mode; only SNP-major .bed files are supported"},
        {"unknown mode", bed.substr(0, 2) + "\x07" + bed.substr(3), fam, bim, {"tiny.bed", "out.dgm"},
         "'tiny.bed' has an unknown mode byte 7"},
        {"truncated", bed.substr(0, bed.size() - 1), fam, bim, {"tiny.bed", "out.dgm"},
         "'tiny.bed' is truncated: 5 individuals and 4 markers need 11 bytes, but it has 10"},
        {"too long", bed + "x", fam, bim, {"tiny.bed", "out.dgm"},
         "'tiny.bed' does not match its .bim and .fam: 5 individuals and 4 markers need 11 bytes, but it has 12"},
        {"one individual fewer in the .fam", bed, fam.substr(0, fam.rfind("F4")), bim, {"tiny.bed", "out.dgm"},
         "'tiny.bed' does not match its .bim and .fam: 4 individuals and 4 markers need 7 bytes, but it has 11"},
        {"short .fam line", bed, "F1 I1 0 0 1 -9\nF1 I2 0 0 2\n", bim, {"tiny.bed", "out.dgm"},
         "malformed line 2 of 'tiny.fam': expected 6 fields, found 5"},
        {"empty .fam", bed, "\n", bim, {"tiny.bed", "out.dgm"}, "no individuals in 'tiny.fam'"},
        {"empty .bim", bed, fam, "", {"tiny.bed", "out.dgm"}, "no markers in 'tiny.bim'"},
        // The first markers are already converted when the third line fails.
        {"short .bim line", bed, fam, "1 rs1 0 100 A G\n1 rs2 0 200 C T\n\n2 rs3 0 300 G\n22 rs4 0 400 T C\n",
         {"tiny.bed", "out.dgm"}, "malformed line 4 of 'tiny.bim': expected 6 fields, found 5"},
        {"nothing left", std::string("\x6c\x1b\x01\x55\x01", 5), fam, "1 rs1 0 100 A G\n", {"tiny.bed", "out.dgm"},
         "no markers left to write from 'tiny.bed'"},
        {"likelihoods asked of hard calls", bed, fam, bim, {"tiny.bed", "out.lgm"},
         "PLINK files hold hard calls, not likelihoods; write a .dgm"},
    };
    for (const error_case& c : cases)
    {
        // A fresh directory for each case keeps what one case leaves from hiding in the listing of
        // the next.
        temp_dir dir;
        dir.write("tiny.bed", c.bed);
        dir.write("tiny.fam", c.fam);
        dir.write("tiny.bim", c.bim);
        // Taken after the inputs are written and compared after the run: equal listings mean that
        // neither an output nor a temporary file remains.
        const std::set<std::string> before = list_dir(dir.path());
        const run_result r = run_genoconv(c.args, dir.path());
        EXPECT_EQ(r.status, 1) << c.what;
        // The whole of standard error is compared, so a failed run may print its message and no
        // partial report.
        EXPECT_EQ(r.err, std::string(c.message) + "\n") << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(list_dir(dir.path()), before) << c.what;
    }
}

TEST(genoconv_program, missing_plink_files_are_named)
{
    for (const char* missing : {"tiny.fam", "tiny.bim", "tiny.bed"})
    {
        temp_dir dir;
        tarn::test::write_tiny_plink(dir);
        std::filesystem::remove(dir.file(missing));
        // The format has to be given. With tiny.bed removed, the bare name would not be recognised
        // as PLINK, and the run would end with the message about the format instead of the one
        // about the file.
        const run_result r = run_genoconv({"--format", "plink", "tiny", "out.dgm"}, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string("failed to open '") + missing + "'\n");
        EXPECT_FALSE(dir.exists("out.dgm"));
    }
}

TEST(genoconv_program, failure_keeps_an_older_result_intact)
{
    temp_dir dir;
    tarn::test::write_tiny_plink(dir);
    // Nine of the eleven bytes are kept. The header is intact, but the size no longer matches the
    // .bim and .fam.
    dir.write("tiny.bed", tarn::test::tiny_bed().substr(0, 9));
    dir.write("out.dgm", "old matrix");
    dir.write("out.markers", "old markers");
    const run_result r = run_genoconv({"tiny.bed", "out.dgm"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(dir.read("out.dgm"), "old matrix");
    EXPECT_EQ(dir.read("out.markers"), "old markers");
    // There was no older .individuals file, so the failed run must not create one, while the two
    // older results keep their text.
    EXPECT_FALSE(dir.exists("out.individuals"));
    // Three input files and the two older results; a sixth name would be a leftover.
    EXPECT_EQ(list_dir(dir.path()).size(), 5u);
}

TEST(genoconv_program, vcf_hard_calls_count_alt_and_skip_what_they_cannot_hold)
{
    temp_dir dir;
    dir.write("calls.vcf", vcf_with(gt_records));
    const run_result r = run_genoconv({"calls.vcf", "out.dgm"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.read("out.dgm"), gt_dgm);
    EXPECT_EQ(dir.read("out.markers"), gt_markers);
    EXPECT_EQ(dir.read("out.individuals"), samples);
    // Six sites read, one skipped for each of the three reasons, two non-diploid calls, three
    // markers written. The 2 near the end counts rs5 and rs6, which lie on X and are treated as
    // diploid.
    EXPECT_EQ(r.err, report(4, 6, 1, 1, 1, 2, 3, "out", ".dgm", 0, 2, true));
}

TEST(genoconv_program, vcf_symbolic_alleles_site_filters_and_sex_chromosomes)
{
    std::vector<std::string> lines = vcf_meta;
    // The FILTER definition goes directly after the ##fileformat line, which has to stay first. It
    // declares the LowQual value that rs5 uses.
    lines.insert(lines.begin() + 1, "##FILTER=<ID=LowQual,Description=\"Low quality\">");
    for (const char* record : {
             "1 100 rs1 A G . PASS . GT 0/1 1/1 0/0 ./.",
             "1 200 rs2 C <NON_REF> . PASS . GT 0/0 0/1 ./. 0/0",   // nothing but a symbolic ALT
             "1 300 rs3 G T,<NON_REF> . PASS . GT 0/1 0/2 1/1 2/2", // T counted; calls with <NON_REF> missing
             "1 400 rs4 AT A . PASS . GT 0/1 0/0 1/1 0/1",          // an indel
             "1 500 rs5 C T . LowQual . GT 0/0 0/1 0/1 1/1",
             "X 600 rs6 G A . . . GT 0/1 0/0 1/1 0/0",              // filters not applied; on X
             "1 700 rs7 T * . PASS . GT 0/1 0/0 0/0 0/0",           // a spanning deletion only
         })
        lines.push_back(record);
    temp_dir dir;
    dir.write("in.vcf", vcf_text(lines));

    run_result r = run_genoconv({"in.vcf", "all.dgm"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // The columns are rs1, rs3, rs4, rs5 and rs6. For rs3 (T and <NON_REF>) the calls 0/1, 0/2,
    // 1/1 and 2/2 give 1, 3, 2, 3: a call with the symbolic allele cannot be expressed as copies
    // of T and becomes missing.
    EXPECT_EQ(dir.read("all.dgm"), "4 5\n1\t1\t1\t0\t1\n2\t3\t0\t1\t0\n0\t2\t2\t1\t2\n3\t3\t1\t2\t0\n");
    EXPECT_EQ(dir.read("all.markers"), "rs1\t1\t100\tG\nrs3\t1\t300\tT\nrs4\t1\t400\tA\nrs5\t1\t500\tT\nrs6\tX\t600\tA\n");
    // rs2 and rs7 count as having only symbolic alternates, since * is treated like <NON_REF>;
    // neither counts as multi-allelic or as lacking an alternate. rs3 is the one site kept with
    // its symbolic allele ignored.
    EXPECT_EQ(r.err, report(4, 7, 0, 0, 0, 0, 5, "all", ".dgm", 0, 1, true, 2, 1));

    r = run_genoconv({"--snps-only", "--pass-only", "in.vcf", "snps.dgm"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // rs4 falls to --snps-only; rs5 and rs6 fall to --pass-only. A FILTER of "." is therefore not
    // taken as PASS.
    EXPECT_EQ(dir.read("snps.markers"), "rs1\t1\t100\tG\nrs3\t1\t300\tT\n");
    // rs2 and rs7 are still reported as symbolic, not under the new options. The non-autosomal
    // count drops to 0 because rs6, the site on X, is filtered out. Together 2 symbolic, 1
    // non-SNP, 2 not PASS and 2 written make up the 7 sites read.
    const std::string full = report(4, 7, 0, 0, 0, 0, 2, "snps", ".dgm", 0, 0, true, 2, 1);
    const std::string before = "kept, symbolic alleles beside ALT ignored: 1\n";
    // The position just behind the line about ignored symbolic alleles. The two filter lines
    // belong there, and report does not make them, so the text is split at this point.
    const std::size_t at = full.find(before) + before.size();
    EXPECT_EQ(r.err, full.substr(0, at) + "skipped, not a SNP: 1\nskipped, FILTER not PASS: 2\n" + full.substr(at));

    // Likelihoods keep REF/REF, REF/ALT and ALT/ALT when a symbolic allele
    // comes first: entries 0, 3 and 5 of the six genotypes.
    dir.write("pl.vcf", vcf_with({"1 100 rs1 G <*>,T . PASS . PL 0,10,20,30,40,50 50,40,30,20,10,0 . 0,0,0,0,0,0"}));
    r = run_genoconv({"pl.vcf", "pl.lgm"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // The genotype order is 0/0, 0/1, 1/1, 0/2, 1/2, 2/2, and T is allele 2. S1 thus keeps the PL
    // values 0, 30 and 50, which become 1, 0.001 and 1e-05; S2 keeps 50, 20 and 0. S3 has no
    // values and S4 equal ones, so both get 1 in all three blocks.
    EXPECT_EQ(dir.read("pl.lgm"), "4 1\n1\n1e-05\n1\n1\n4 1\n0.001\n0.01\n1\n1\n4 1\n1e-05\n1\n1\n1\n");
    EXPECT_EQ(dir.read("pl.markers"), "rs1\t1\t100\tT\n");

    // Both options are refused for PLINK input rather than ignored, and the message names the
    // option that was given.
    for (const char* option : {"--snps-only", "--pass-only"})
    {
        tarn::test::write_tiny_plink(dir);
        r = run_genoconv({option, "tiny.bed", "x.dgm"}, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string(option) + " applies only to VCF or BCF input\n");
    }
}

TEST(genoconv_program, compressed_and_binary_vcf_give_the_same_matrix)
{
    temp_dir dir;
    const std::string text = vcf_with(gt_records);
    dir.write("calls.vcf", text);
    tarn::test::write_bgzf(dir.file("calls.vcf.gz"), text);
    // The BCF is made from calls.vcf on disk, so that file has to be written first.
    tarn::test::write_bcf(dir.file("calls.vcf"), dir.file("calls.bcf"));
    for (const char* input : {"calls.vcf.gz", "calls.bcf"})
    {
        const run_result r = run_genoconv({input, "out.dgm"}, dir.path());
        ASSERT_EQ(r.status, 0) << input << ": " << r.err;
        // The expected texts are the same constants as for the plain VCF, so the three encodings
        // are held to one result.
        EXPECT_EQ(dir.read("out.dgm"), gt_dgm) << input;
        EXPECT_EQ(dir.read("out.markers"), gt_markers) << input;
    }
}

TEST(genoconv_program, vcf_likelihoods_are_scaled_to_the_likeliest_genotype)
{
    // rs1 has scaled, unscaled, absent and flat likelihoods in its four samples. rs2 has two ALT
    // alleles and is skipped. rs4 starts with a haploid call that carries two likelihoods instead
    // of three; it is set to missing and is the one non-diploid call in the report.
    const std::vector<std::string> records = {
        "1 100 rs1 A G . . . GT:GL:PL 0/0:-0.5,-1.5,-2.5:0,10,20 0/1:0,-2,-1:0,20,10 ./.:.:. 0/0:-1,-1,-1:10,20,30",
        "1 200 rs2 A C,T . . . GT:GL:PL 0/1:0,-1,-2,-3,-4,-5:0,1,2,3,4,5 0/0:.:. 0/0:.:. 0/0:.:.",
        "1 300 rs3 C T . . . GT:GL:PL 0/0:-3,-3,-3:0,0,0 ./.:.:. ./.:.:. 0/0:-1,-1,-1:5,5,5",
        "1 400 rs4 G A . . . GT:GL:PL 0:-1,-2:0,10 0/1:-0.5,-1.5,-2.5:0,10,20 0/0:0,-1,-2:0,10,20 0/0:0,0,0:0,0,0",
    };
    temp_dir dir;
    dir.write("calls.vcf", vcf_with(records));

    // L(0), L(1), L(2) blocks for rs1, rs3 and rs4. rs3's likelihoods hold
    // no information, but its GT does: it is kept, so that the .dgm of the
    // same file has the same markers.
    const std::vector<double> expected = {
        4, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
        4, 3, 0.1, 1, 1, 0.01, 1, 0.1, 1, 1, 0.1, 1, 1, 1,
        4, 3, 0.01, 1, 1, 0.1, 1, 0.01, 1, 1, 0.01, 1, 1, 1,
    };
    run_result r = run_genoconv({"calls.vcf", "gl.lgm"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // Each call is divided by its largest likelihood. GL -0.5, -1.5, -2.5 less the maximum -0.5 is
    // 0, -1, -2, and as powers of ten 1, 0.1, 0.01. Absent and flat values both come out as 1, 1,
    // 1.
    expect_numbers(dir.read("gl.lgm"), expected);
    EXPECT_EQ(dir.read("gl.markers"), "rs1\t1\t100\tG\nrs3\t1\t300\tT\nrs4\t1\t400\tA\n");
    // The last 1 is rs3, kept without a usable likelihood because its GT field has calls.
    EXPECT_EQ(r.err, report(4, 4, 1, 0, 0, 1, 3, "gl", ".lgm", 0, 0, true, 0, 0, 1));
    r = run_genoconv({"calls.vcf", "gt.dgm"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // Both kinds of output must list the same markers, so that the two matrices of one VCF can be
    // matched column by column.
    EXPECT_EQ(dir.read("gt.markers"), dir.read("gl.markers"));

    // PL gives the same likelihoods here, except that rs1's fourth sample
    // (10,20,30) is not flat, while its GL (-1,-1,-1) is.
    r = run_genoconv({"--likelihoods", "PL", "calls.vcf", "pl.lgm"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<double> from_pl = expected;
    // Each block takes 14 numbers, 2 sizes and 4 * 3 cells. The index is one block, plus the 2
    // sizes of the next, plus 9 cells for the first three samples: S4 at rs1 in L(1). PL 10, 20,
    // 30 less the minimum 10 is 0, 10, 20, hence 0.1 here and 0.01 in the block after.
    from_pl[2 + 14 + 9] = 0.1;
    from_pl[2 + 28 + 9] = 0.01;
    expect_numbers(dir.read("pl.lgm"), from_pl);
    EXPECT_EQ(r.err, report(4, 4, 1, 0, 0, 1, 3, "pl", ".lgm", 0, 0, true, 0, 0, 1));

    // The other way round: GT all missing, GL with a call. Both kinds keep
    // the site; a site empty in both fields is dropped by both.
    dir.write("other.vcf", vcf_with({"1 500 rs5 T C . . . GT:GL ./.:0,-1,-2 ./.:. ./.:. ./.:.",
                                     "1 600 rs6 T C . . . GT:GL ./.:-1,-1,-1 ./.:. ./.:. ./.:."}));
    // rs6 is dropped in both runs: its GT is missing throughout, and its one GL triple is flat,
    // which does not count as a call.
    for (const char* out : {"other.dgm", "other.lgm"})
    {
        r = run_genoconv({"other.vcf", out}, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(dir.read("other.markers"), "rs5\t1\t500\tC\n") << out;
    }
    // The kept site is a column of 3s in the .dgm, since its GT field holds no call; the
    // information is in GL alone.
    EXPECT_EQ(dir.read("other.dgm"), "4 1\n3\n3\n3\n3\n");

    // BCF stores the same values in binary form.
    tarn::test::write_bcf(dir.file("calls.vcf"), dir.file("calls.bcf"));
    r = run_genoconv({"calls.bcf", "bcf.lgm"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // Compared as text, not within a tolerance: the path through BCF must not change a single
    // digit.
    EXPECT_EQ(dir.read("bcf.lgm"), dir.read("gl.lgm"));
    r = run_genoconv({"-l", "PL", "calls.bcf", "bcf.lgm"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.read("bcf.lgm"), dir.read("pl.lgm"));
}

TEST(genoconv_program, lgm_text_is_the_shortest_exact_form)
{
    temp_dir dir;
    // GL is declared but absent from these records, so PL is used.
    dir.write("calls.vcf", vcf_with({"1 100 rs1 A G . . . PL 0,10,20 20,0,10 . 0,0,0",
                                     "1 101 rs2 A G . . . PL 0,3,60 0,0,0 0,0,0 0,0,0"}));
    const run_result r = run_genoconv({"calls.vcf", "out.lgm"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // The text is compared exactly because the number format is what is tested. PL 3 is 10 to the
    // power -0.3, which needs 16 digits to read back as the same double, while PL 60 is printed as
    // 1e-06 and PL 0 as a plain 1.
    EXPECT_EQ(dir.read("out.lgm"),
              "4 2\n1\t1\n0.01\t1\n1\t1\n1\t1\n"
              "4 2\n0.1\t0.5011872336272722\n1\t1\n1\t1\n1\t1\n"
              "4 2\n0.01\t1e-06\n0.1\t1\n1\t1\n1\t1\n");
}

TEST(genoconv_program, vcf_field_choice_and_its_errors)
{
    // Neither GL nor GT is declared, so this input serves a .lgm through PL and must fail for a
    // .dgm.
    const std::vector<std::string> pl_only = {
        "##fileformat=VCFv4.2",
        "##FORMAT=<ID=PL,Number=G,Type=Integer,Description=\"PL\">",
        "#CHROM POS ID REF ALT QUAL FILTER INFO FORMAT S1",
        "1 100 rs1 A G . . . PL 0,10,20",
    };
    // The counterpart with hard calls alone: it has nothing from which a .lgm could be made.
    const std::vector<std::string> gt_only = {
        "##fileformat=VCFv4.2",
        "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"GT\">",
        "#CHROM POS ID REF ALT QUAL FILTER INFO FORMAT S1",
        "1 100 rs1 A G . . . GT 0/1",
    };
    temp_dir dir;
    dir.write("pl.vcf", vcf_text(pl_only));
    dir.write("gt.vcf", vcf_text(gt_only));
    dir.write("glint.vcf", vcf_text({"##fileformat=VCFv4.2",
                                     "##FORMAT=<ID=GL,Number=G,Type=Integer,Description=\"GL\">",
                                     "#CHROM POS ID REF ALT QUAL FILTER INFO FORMAT S1",
                                     "1 100 rs1 A G . . . GL 0,-1,-2"}));
    dir.write("plneg.vcf", vcf_text({"##fileformat=VCFv4.2",
                                     "##FORMAT=<ID=PL,Number=G,Type=Integer,Description=\"PL\">",
                                     "#CHROM POS ID REF ALT QUAL FILTER INFO FORMAT S1 S2",
                                     "1 100 rs1 A G . . . PL 0,10,20 0,-5,10"}));
    // The infinite value stands at the second site, so the failure comes after one site has been
    // read without error.
    dir.write("glinf.vcf", vcf_text({"##fileformat=VCFv4.2",
                                     "##FORMAT=<ID=GL,Number=G,Type=Float,Description=\"GL\">",
                                     "#CHROM POS ID REF ALT QUAL FILTER INFO FORMAT S1 S2",
                                     "1 100 rs1 A G . . . GL 0,-1,-2 0,-1,-2",
                                     "1 200 rs2 A G . . . GL inf,-1,-2 0,-1,-2"}));
    dir.write("plfloat.vcf", vcf_text({"##fileformat=VCFv4.2",
                                       "##FORMAT=<ID=PL,Number=G,Type=Float,Description=\"PL\">",
                                       "#CHROM POS ID REF ALT QUAL FILTER INFO FORMAT S1",
                                       "1 100 rs1 A G . . . PL 0,10,20"}));

    run_result r = run_genoconv({"pl.vcf", "out.lgm"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // Without --likelihoods, and with no GL in the header, PL is used. Each block is the size 1 1
    // and one cell; PL 0, 10, 20 gives the cells 1, 0.1 and 0.01.
    expect_numbers(dir.read("out.lgm"), {1, 1, 1, 1, 1, 0.1, 1, 1, 0.01});

    struct error_case
    {
        std::vector<std::string> args;
        const char* message;
    };
    // The field is chosen from the header and its declared type is checked, so a GL declared as
    // Integer is refused and not read as numbers. An explicit -l GL does not fall back to PL, and
    // -l is refused when the output is a .dgm.
    const std::vector<error_case> cases = {
        {{"gt.vcf", "x.lgm"}, "'gt.vcf' has neither GL nor PL; a .lgm needs genotype likelihoods"},
        {{"-l", "GL", "pl.vcf", "x.lgm"}, "'pl.vcf' has no GL field"},
        {{"-l", "GQ", "pl.vcf", "x.lgm"}, "unknown likelihood field 'GQ'; use GL or PL"},
        {{"-l", "PL", "pl.vcf", "x.dgm"}, "--likelihoods applies only to VCF or BCF input written as .lgm"},
        {{"pl.vcf", "x.dgm"}, "'pl.vcf' has no GT field; a .dgm needs hard calls"},
        {{"plneg.vcf", "x.lgm"}, "invalid PL value at site 1, sample 'S2' of 'plneg.vcf': -5"},
        {{"glinf.vcf", "x.lgm"}, "invalid GL value at site 2, sample 'S1' of 'glinf.vcf': inf"},
        {{"glint.vcf", "x.lgm"}, "the GL field of 'glint.vcf' is not of type Float"},
        {{"plfloat.vcf", "x.lgm"}, "the PL field of 'plfloat.vcf' is not of type Integer"},
    };
    for (const error_case& c : cases)
    {
        r = run_genoconv(c.args, dir.path());
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_EQ(r.err, std::string(c.message) + "\n");
        // Both names are checked in each round because the cases write to either of them, and the
        // directory is shared by the whole table.
        EXPECT_FALSE(dir.exists("x.lgm"));
        EXPECT_FALSE(dir.exists("x.dgm"));
    }
}

TEST(genoconv_program, malformed_or_truncated_vcf_fails_without_output)
{
    struct error_case
    {
        const char* what;
        std::string name;
        std::string content;
        bool compress;
        std::size_t cut;   // bytes removed from the end of the compressed file
        const char* message;
    };
    // Six valid records. The cases that cut the file or its compressed form start from this text,
    // so the cut alone causes the failure.
    const std::string good = vcf_with(gt_records);
    // A BGZF file ends with an empty block of 28 bytes. Cutting 20 bytes damages just that block:
    // the six sites are read and the failure is reported at site 7. Cutting 40 bytes reaches into
    // the data block before it, which holds the whole short text, so even the header cannot be
    // read. Line numbers in the messages are the site number plus the seven header lines.
    const std::vector<error_case> cases = {
        {"sample column missing", "bad.vcf", vcf_with({gt_records[0], "1 200 rs2 A G . PASS . GT 0/0 0/1 1/1"}),
         false, 0, "failed to read site 2 of 'bad.vcf': the record is malformed or the file is truncated"},
        {"sites-only line", "bad.vcf", vcf_with({gt_records[0], "1 200 rs2 A G . PASS ."}), false, 0,
         "failed to read site 2 of 'bad.vcf': the record is malformed or the file is truncated"},
        {"FORMAT without samples", "bad.vcf", vcf_with({"1 200 rs2 A G . PASS . GT", gt_records[0]}), false, 0,
         "failed to read site 1 of 'bad.vcf': the record is malformed or the file is truncated"},
        {"call cut short", "bad.vcf", vcf_with({gt_records[0], "1 200 rs2 A G . PASS . GT 0/0 0/1 1/1 1/"}), false,
         0, "failed to read site 2 of 'bad.vcf': the record is malformed or the file is truncated"},
        {"line cut short", "bad.vcf", good.substr(0, good.size() - 30), false, 0,
         "failed to read site 6 of 'bad.vcf': the record is malformed or the file is truncated"},
        {"bgzip end marker cut off", "bad.vcf.gz", good, true, 20,
         "failed to read site 7 of 'bad.vcf.gz': the record is malformed or the file is truncated"},
        {"bgzip block cut short", "bad.vcf.gz", good, true, 40, "failed to read the header of 'bad.vcf.gz'"},
        {"no samples", "bad.vcf", "##fileformat=VCFv4.2\n#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\n", false, 0,
         "no samples in 'bad.vcf'"},
        {"not a VCF", "bad.vcf", "hello\n", false, 0, "'bad.vcf' is not a VCF or BCF file"},
        {"no header", "bad.vcf", "1\t100\trs1\tA\tG\t.\t.\t.\tGT\t0/1\n", false, 0, "'bad.vcf' is not a VCF or BCF file"},
        // htslib itself would drop the surplus column and read on.
        {"a call column too many", "bad.vcf", vcf_with({gt_records[0], "1 200 rs2 A G . PASS . GT 0/0 0/1 1/1 0/0 0/1"}),
         false, 0, "failed to read site 2 (line 9) of 'bad.vcf': it has 5 sample columns, but the header names 4 samples"},
        {"an empty column after the last call", "bad.vcf", vcf_with({"1 100 rs1 A G . PASS . GT 0/0 0/1 1/1 0/0 "}),
         false, 0, "failed to read site 1 (line 8) of 'bad.vcf': it has 5 sample columns, but the header names 4 samples"},
        {"a call column too many, compressed", "bad.vcf.gz",
         vcf_with({gt_records[0], gt_records[1], "1 300 rs3 A G . PASS . GT 0/0 0/1 1/1 0/0 0/1 1/1"}), true, 0,
         "failed to read site 3 (line 10) of 'bad.vcf.gz': it has 6 sample columns, but the header names 4 samples"},
        {"allele beyond ALT", "bad.vcf", vcf_with({gt_records[0], "1 200 rs2 A G . PASS . GT 0/0 0/1 1/2 0/0"}),
         false, 0, "invalid GT value at site 2, sample 'S3' of 'bad.vcf': allele 2 does not exist"},
        {"missing file", "absent.vcf", "", false, 0, "failed to open 'absent.vcf'"},
        {"binary file", "bad.vcf", tarn::test::tiny_bed(), false, 0, "'bad.vcf' is not a VCF or BCF file"},
    };
    for (const error_case& c : cases)
    {
        temp_dir dir;
        // This one case needs its input to be absent, so nothing is written for it.
        if (c.name != "absent.vcf")
        {
            if (c.compress)
            {
                tarn::test::write_bgzf(dir.file(c.name), c.content);
                // The compressed bytes are read back and shortened. Cutting the text before
                // compression would give a well-formed archive and test something else. A cut of 0
                // keeps the archive whole.
                const std::string packed = dir.read(c.name);
                dir.write(c.name, packed.substr(0, packed.size() - c.cut));
            }
            else
                dir.write(c.name, c.content);
        }
        const std::set<std::string> before = list_dir(dir.path());
        const run_result r = run_genoconv({c.name, "out.dgm"}, dir.path());
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.err, std::string(c.message) + "\n") << c.what;
        EXPECT_EQ(list_dir(dir.path()), before) << c.what;
    }
}

TEST(genoconv_program, a_sample_named_twice_is_named_in_the_message)
{
    // htslib refuses such a header without a reason. It writes no BCF of
    // one either, so the BCF case is a good one with a name changed.
    temp_dir dir;
    std::vector<std::string> lines = vcf_meta;
    // S2 now stands in the second and the fourth sample column; the number of columns still fits
    // the records.
    lines.back() = "#CHROM POS ID REF ALT QUAL FILTER INFO FORMAT S1 S2 S3 S2";
    lines.push_back(gt_records[0]);
    dir.write("dup.vcf", vcf_text(lines));
    tarn::test::write_bgzf(dir.file("dup.vcf.gz"), vcf_text(lines));
    dir.write("good.vcf", vcf_with(gt_records));
    tarn::test::write_bcf(dir.file("good.vcf"), dir.file("good.bcf"));
    BGZF* in = bgzf_open(dir.file("good.bcf").c_str(), "r");
    ASSERT_NE(in, nullptr);
    // The buffer holds 64 KiB, enough for the unpacked form of this small file, and is then shrunk
    // to the number of bytes that bgzf_read returned.
    std::string bcf(1 << 16, '\0');
    bcf.resize(static_cast<std::size_t>(bgzf_read(in, bcf.data(), bcf.size())));
    bgzf_close(in);
    // The BCF header keeps the VCF header as text, so the tab-separated names can be found in the
    // unpacked bytes.
    const std::size_t names = bcf.find("\tS1\tS2\tS3\tS4");
    ASSERT_NE(names, std::string::npos);
    // Twelve bytes replace twelve bytes. The binary header stores the length of its text, so a
    // name of another length would break the file in a different way. Here S4 becomes S1, which is
    // why the BCF case expects S1 in its message and the other two expect S2.
    bcf.replace(names, 12, "\tS1\tS2\tS3\tS1");
    tarn::test::write_bgzf(dir.file("dup.bcf"), bcf);
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"dup.vcf", "failed to read the header of 'dup.vcf': sample 'S2' is named twice"},
        {"dup.vcf.gz", "failed to read the header of 'dup.vcf.gz': sample 'S2' is named twice"},
        {"dup.bcf", "failed to read the header of 'dup.bcf': sample 'S1' is named twice"},
    };
    for (const auto& c : cases)
    {
        const std::set<std::string> before = list_dir(dir.path());
        const run_result r = run_genoconv({c.first, "out.dgm"}, dir.path());
        EXPECT_EQ(r.status, 1) << c.first;
        EXPECT_EQ(r.err, std::string(c.second) + "\n");
        EXPECT_EQ(list_dir(dir.path()), before) << c.first;
    }
}

TEST(genoconv_program, beagle_likelihoods_are_copied_in_allele2_order)
{
    // The header names each individual three times, once per genotype. x_1 has three equal values
    // for each individual, so it holds no call and is dropped. The blank line is passed over, and
    // the last row mixes plain and exponent notation.
    const std::string beagle =
        "marker\tallele1\tallele2\tA\tA\tA\tB\tB\tB\tC\tC\tC\n"
        "1_100\t0\t1\t0.9\t0.1\t0\t0.2\t0.5\t0.3\t0.333333\t0.333333\t0.333333\n"
        "chr2_200\t2\t3\t1\t0\t0\t0\t0\t1\t0\t1\t0\n"
        "x_1\t1\t2\t0.3\t0.3\t0.3\t0.5\t0.5\t0.5\t0.2\t0.2\t0.2\n"
        "\n"
        "weird\t0\t1\t1e-3\t0.5\t0.25\t2.5E-1\t1\t0\t0.000001\t0.999999\t0\n";
    // Values are copied without scaling, unlike those of a VCF: A's 0.9 at 1_100 stays 0.9. The
    // first block holds the likelihoods of 0 copies of allele2, the next two those of 1 and 2
    // copies.
    const char* lgm =
        "3 3\n0.9\t1\t0.001\n0.2\t0\t0.25\n0.333333\t0\t1e-06\n"
        "3 3\n0.1\t0\t0.5\n0.5\t0\t1\n0.333333\t1\t0.999999\n"
        "3 3\n0\t0\t0.25\n0.3\t1\t0\n0.333333\t0\t0\n";
    temp_dir dir;
    dir.write("g.beagle", beagle);
    tarn::test::write_bgzf(dir.file("g.beagle.gz"), beagle);
    // The same text under a name without an extension, which is why its run below passes --format.
    dir.write("plain", beagle);
    std::string crlf;
    // Turns each line end into CR LF. A carriage return left on the last cell of a row would make
    // that number invalid, so these runs show that it is removed.
    for (char c : beagle)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    dir.write("crlf.beagle", crlf);
    const std::vector<std::vector<std::string>> runs = {{"g.beagle", "out.lgm"},
                                                        {"g.beagle.gz", "out.lgm"},
                                                        {"--format", "beagle", "plain", "out.lgm"},
                                                        {"crlf.beagle", "out.lgm"}};
    for (const std::vector<std::string>& args : runs)
    {
        const run_result r = run_genoconv(args, dir.path());
        ASSERT_EQ(r.status, 0) << args[0] << ": " << r.err;
        EXPECT_EQ(dir.read("out.lgm"), lgm) << args[0];
        // The marker name is split at the underscore into chromosome and position; weird has none
        // and gets dots. The last column is the allele2 code as written in the input.
        EXPECT_EQ(dir.read("out.markers"), "1_100\t1\t100\t1\nchr2_200\tchr2\t200\t3\nweird\t.\t.\t1\n");
        EXPECT_EQ(dir.read("out.individuals"), "A\nB\nC\n");
        EXPECT_EQ(r.err, report(3, 4, 0, 0, 1, 0, 3, "out", ".lgm"));
    }
}

TEST(genoconv_program, beagle_calls_whose_likelihoods_are_all_zero_become_missing)
{
    // A's call at m1 and both calls at m2 say nothing; m2 then has no call.
    temp_dir dir;
    // Fields may be separated by blanks as well as tabs.
    dir.write("g.beagle", "marker allele1 allele2 A A A B B B\n"
                          "m1 A G 0 0 0 0.2 0.3 0.5\n"
                          "m2 C T 0 0 0 0 0 0\n");
    const run_result r = run_genoconv({"g.beagle", "out.lgm"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // A's zeros at m1 are written as 1 in all three blocks, the form of a missing call, while B's
    // values are copied as they are.
    EXPECT_EQ(dir.read("out.lgm"), "2 1\n1\n0.2\n2 1\n1\n0.3\n2 1\n1\n0.5\n");
    EXPECT_EQ(dir.read("out.markers"), "m1\t.\t.\tG\n");
    // The 3 at the end counts A at m1 and both calls at m2. The calls of m2 are counted although
    // the marker itself is then skipped as having no call.
    EXPECT_EQ(r.err, report(2, 2, 0, 0, 1, 0, 1, "out", ".lgm", 3));
}

TEST(genoconv_program, conversion_against_a_reference_marker_list)
{
    // Copies of A1 in the input: rs1 2 1 0 3 0 (A/G), rs2 all missing,
    // rs3 0 0 2 2 1 (G/A), rs4 1 3 2 1 2 (T/C). The reference wants rs4 as
    // it is, rs9 that the input lacks, rs1 counted on G (flipped) and rs3
    // counted on C, which it does not have; rs2 is not in it.
    const std::string reference = "rs4\t22\t400\tT\nrs9\t5\t900\tA\nrs1\t1\t100\tG\nrs3\t2\t300\tC\n";
    temp_dir dir;
    tarn::test::write_tiny_plink(dir);
    dir.write("ref.markers", reference);
    const run_result r = run_genoconv({"--reference", "ref.markers", "tiny.bed", "out.dgm"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // The columns follow the reference: rs4, rs9, rs1, rs3. Flipping replaces c copies by 2 - c
    // and leaves 3 alone, so rs1's 2, 1, 0, 3, 0 becomes 0, 1, 2, 3, 2. rs9 and rs3 are filled
    // with 3.
    EXPECT_EQ(dir.read("out.dgm"), "5 4\n1\t3\t0\t3\n3\t3\t1\t3\n2\t3\t2\t3\n1\t3\t3\t3\n2\t3\t2\t3\n");
    // The written list equals the reference as text, including the two markers that have no usable
    // data, so matrices made against one list share their columns.
    EXPECT_EQ(dir.read("out.markers"), reference);
    // rs2 is counted as not in the reference and not as having every call missing, so the look-up
    // in the reference decides first. The text is spelled out because report has no lines for a
    // reference.
    EXPECT_EQ(r.err, "individuals: 5\nmarkers read: 4\nskipped, multi-allelic: 0\nskipped, no alternate allele: 0\n"
                     "skipped, every call missing: 0\nnon-diploid calls set to missing: 0\n"
                     "calls with all likelihoods 0 set to missing: 0\nnon-autosomal markers, kept as diploid: 0\n"
                     "flipped to the reference's allele: 1\nleft out, not in the reference: 1\n"
                     "left out, repeated in the input: 0\nwritten as missing, not in the input: 1\n"
                     "written as missing, alleles differ from the reference: 1\nmarkers written: 4\n"
                     "wrote 'out.dgm', 'out.markers' and 'out.individuals'\n");

    // Likelihoods flip by swapping the blocks of 0 and 2 copies; a marker
    // without an id is matched by chromosome and position.
    dir.write("g.beagle", "marker allele1 allele2 A A A B B B\nm1 A G 0.1 0.2 0.7 0.6 0.3 0.1\n"
                          "7_50 C T 0.5 0.5 0 1 0 0\n");
    dir.write("ref2.markers", "m1 . . A\n. 7 50 T\n");
    const run_result b = run_genoconv({"-r", "ref2.markers", "g.beagle", "out.lgm"}, dir.path());
    ASSERT_EQ(b.status, 0) << b.err;
    // m1 counts G in the input but A in the reference, so A's 0.1, 0.2, 0.7 becomes 0.7, 0.2, 0.1.
    // The marker 7_50 matches the entry without an ID through chromosome 7 and position 50; its
    // allele T is already the counted one, so its values stay in order.
    EXPECT_EQ(dir.read("out.lgm"), "2 2\n0.7\t0.5\n0.1\t1\n2 2\n0.2\t0.5\n0.3\t0\n2 2\n0.1\t0\n0.6\t0\n");
}

TEST(genoconv_program, broken_reference_lists_fail_without_output)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "reference markers 'ref.markers' list no marker"},
        {"rs1 1 100\n", "malformed line 1 of reference markers 'ref.markers': expected ID, chromosome, position"
                        " and allele, found 3 fields"},
        {"rs1 1 100 A\n\nrs1 1 100 G\n", "duplicate marker 'rs1' on line 3 of reference markers 'ref.markers'"},
        {". 1 100 A\n. 1 100 G\n", "duplicate marker '1:100' on line 2 of reference markers 'ref.markers'"},
    };
    for (const auto& c : cases)
    {
        temp_dir dir;
        tarn::test::write_tiny_plink(dir);
        dir.write("ref.markers", c.first);
        const std::set<std::string> before = list_dir(dir.path());
        const run_result r = run_genoconv({"--reference", "ref.markers", "tiny.bed", "out.dgm"}, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.second + "\n");
        EXPECT_EQ(list_dir(dir.path()), before);
    }
    temp_dir dir;
    tarn::test::write_tiny_plink(dir);
    const run_result r = run_genoconv({"--reference", "none.markers", "tiny.bed", "out.dgm"}, dir.path());
    // This message names the file as reference markers, which sets it apart from an input that
    // cannot be opened.
    EXPECT_EQ(r.err, "failed to open reference markers 'none.markers'\n");
}

TEST(genoconv_program, malformed_beagle_files_fail_without_output)
{
    // Two individuals, so a row has 3 + 2 * 3 = 9 columns.
    const std::string header = "marker\tallele1\tallele2\tA\tA\tA\tB\tB\tB\n";
    const std::string row = "1_100\t0\t1\t0.9\t0.1\t0\t0.2\t0.5\t0.3\n";
    struct error_case
    {
        const char* what;
        std::string content;
        const char* message;
    };
    // Columns are counted from 1, so the second value of B is column 8. The texts nan and inf are
    // valid for common number parsers and need their own refusal. Twelve characters of the row end
    // inside its fourth column, which gives 4 columns instead of 9.
    const std::vector<error_case> cases = {
        {"non-numeric cell", header + row + "1_200\t0\t1\t0.9\t0.1\t0\t0.2\tabc\t0.3\n",
         "invalid likelihood 'abc' on line 3, column 8 of 'g.beagle'"},
        {"number with trailing text", header + "1_100\t0\t1\t0.9x\t0.1\t0\t0.2\t0.5\t0.3\n",
         "invalid likelihood '0.9x' on line 2, column 4 of 'g.beagle'"},
        {"negative", header + "1_100\t0\t1\t0.9\t-0.1\t0\t0.2\t0.5\t0.3\n",
         "invalid likelihood '-0.1' on line 2, column 5 of 'g.beagle'"},
        {"not a number", header + "1_100\t0\t1\t0.9\t0.1\t0\t0.2\tnan\t0.3\n",
         "invalid likelihood 'nan' on line 2, column 8 of 'g.beagle'"},
        {"infinite", header + "1_100\t0\t1\t0.9\t0.1\t0\t0.2\tinf\t0.3\n",
         "invalid likelihood 'inf' on line 2, column 8 of 'g.beagle'"},
        {"row too short", header + row + "1_200\t0\t1\t0.9\t0.1\t0\t0.2\t0.5\n",
         "line 3 of 'g.beagle' has 8 columns, expected 9"},
        {"row cut by truncation", header + row + row.substr(0, 12), "line 3 of 'g.beagle' has 4 columns, expected 9"},
        {"header without triples", "marker\tallele1\tallele2\tA\tA\n" + row,
         "'g.beagle' does not start with a beagle header: expected 'marker allele1 allele2' and three columns per "
         "individual, found 5 columns"},
        {"empty", "", "'g.beagle' is empty"},
        {"binary", tarn::test::tiny_bed(), "'g.beagle' is not a beagle file"},
    };
    for (const error_case& c : cases)
    {
        temp_dir dir;
        dir.write("g.beagle", c.content);
        const run_result r = run_genoconv({"g.beagle", "out.lgm"}, dir.path());
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.err, std::string(c.message) + "\n") << c.what;
        // The directory held the input alone before the run, and it must hold the same afterwards.
        EXPECT_EQ(list_dir(dir.path()), std::set<std::string>{"g.beagle"}) << c.what;
    }

    temp_dir dir;
    tarn::test::write_bgzf(dir.file("g.beagle.gz"), header + row + row + row);
    const std::string packed = dir.read("g.beagle.gz");
    dir.write("g.beagle.gz", packed.substr(0, packed.size() - 40));
    const run_result r = run_genoconv({"g.beagle.gz", "out.lgm"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "failed to read line 1 of 'g.beagle.gz': the file is truncated or corrupt\n");
    EXPECT_EQ(list_dir(dir.path()), std::set<std::string>{"g.beagle.gz"});
}

TEST(genoconv_program, command_line_errors)
{
    temp_dir dir;
    tarn::test::write_tiny_plink(dir);
    dir.write("g.beagle", "marker\tallele1\tallele2\tA\tA\tA\n1_1\t0\t1\t1\t0\t0\n");
    // Directories that carry the names of results: one blocks the matrix itself, the other its
    // .markers list.
    std::filesystem::create_directories(dir.file("tiny.bed.d/x.dgm"));
    std::filesystem::create_directories(dir.file("tiny.bed.d/y.markers"));
    struct error_case
    {
        std::vector<std::string> args;
        const char* message;
    };
    // Extensions are matched with their case, so .DGM is refused, and they are taken from the last
    // part of the path, so dir.dgm/out has none. A list that cannot be written is reported under
    // its own name, although the command line names just the matrix.
    const std::vector<error_case> cases = {
        {{}, "not enough arguments"},
        {{"tiny.bed"}, "not enough arguments"},
        {{"tiny.bed", "out.dgm", "extra"}, "unexpected argument 'extra'"},
        {{"tiny.bed", "out.dgm", "--bogus"}, "unexpected option --bogus"},
        {{"--format"}, "missing argument for option --format"},
        {{"tiny.bed", "out.txt"}, "unsupported output extension in 'out.txt'; use .dgm or .lgm"},
        {{"tiny.bed", "out.DGM"}, "unsupported output extension in 'out.DGM'; use .dgm or .lgm"},
        {{"tiny.bed", "dir.dgm/out"}, "unsupported output extension in 'dir.dgm/out'; use .dgm or .lgm"},
        {{"-f", "ped", "tiny.bed", "out.dgm"}, "unknown input format 'ped'; use plink, vcf or beagle"},
        {{"g.beagle", "out.dgm"}, "beagle files hold likelihoods, not hard calls; write a .lgm"},
        {{"tiny.bed", "tiny.bed.d/x.dgm"}, "cannot write 'tiny.bed.d/x.dgm': it is a directory"},
        {{"tiny.bed", "tiny.bed.d/y.dgm"}, "cannot write 'tiny.bed.d/y.markers': it is a directory"},
        {{"tiny.bed", "missing/out.dgm"},
         "failed to create a file beside 'missing/out.dgm': No such file or directory"},
    };
    // One listing serves the whole table, because each of these runs has to leave the directory as
    // it was.
    const std::set<std::string> before = list_dir(dir.path());
    for (const error_case& c : cases)
    {
        const run_result r = run_genoconv(c.args, dir.path());
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_EQ(r.err, std::string(c.message) + "\n");
        EXPECT_EQ(list_dir(dir.path()), before) << c.message;
    }
    // list_dir does not descend into subdirectories, so the inside of tiny.bed.d, where two of the
    // runs tried to write, needs a check of its own.
    EXPECT_EQ(list_dir(dir.file("tiny.bed.d")), (std::set<std::string>{"x.dgm", "y.markers"}));
}
