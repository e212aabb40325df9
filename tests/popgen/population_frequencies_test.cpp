/*
 * Tests the per-population allele frequencies computed from genotypes and labels, and the reading
 * of the label files that supply those labels. Small hand-made matrices go straight into
 * population_frequencies, where counts, frequencies and the overall mean mu can be checked by
 * hand. The label reader is tested on temporary files, and the last test runs the full path on the
 * HapMap3 fixture, passing the resulting chromosomes and positions on to genome_blocks.
 * Populations are addressed by their index in the sorted name list, so expected values depend on
 * that order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cli/run_program.hpp"
#include "popgen/genome_blocks.hpp"
#include "popgen/population_frequencies.hpp"
#include "tarn/population_input.hpp"

namespace
{
    using tarn::basic_matrix;
    using tarn::population_frequencies;

    /// Six individuals at three markers; rows are individuals, '3' missing.
    basic_matrix<char> six_by_three()
    {
        // Each string is one individual and each character its call at one marker, the number of
        // allele copies from 0 to 2.
        const char* rows[6] = {"013", "123", "203", "110", "000", "222"};
        basic_matrix<char> codes(6, 3);
        for (std::size_t i = 0; i < 6; ++i)
            for (std::size_t j = 0; j < 3; ++j)
                codes(i, j) = rows[i][j];
        return codes;
    }

    // One entry per column of six_by_three; the two lists must stay as long as that matrix is
    // wide.
    const std::vector<std::string> chromosomes = {"1", "1", "2"};
    const std::vector<std::string> positions = {"100", "200", "50"};

    TEST(PopulationFrequencies, HardCallsByHand)
    {
        const tarn::basic_discrete_genotype_matrix<double> g(six_by_three());
        // Individual 4 is in no population (empty label), 5 neither ("-").
        const std::vector<std::string> labels = {"pb", "pa", "pb", "pa", "", "-"};
        // pb comes first in the labels, but the names are sorted, so index 0 below is pa and index
        // 1 is pb.
        const population_frequencies f(g, labels, chromosomes, positions);
        ASSERT_EQ(f.get_names(), (std::vector<std::string>{"pa", "pb"}));
        EXPECT_EQ(f.get_size(0), 2u);
        EXPECT_EQ(f.get_size(1), 2u);
        EXPECT_EQ(f.get_unlabelled(), 2u);
        EXPECT_EQ(f.find("pb"), 1u);
        EXPECT_EQ(f.find("pc"), population_frequencies::npos);
        // pa = individuals 1 and 3: marker 0 calls 1, 1 -> 2/4; marker 1
        // calls 2, 1 -> 3/4; marker 2 calls missing, 0 -> 0/2.
        EXPECT_DOUBLE_EQ(f.get_frequency(0, 0), 0.5);
        EXPECT_DOUBLE_EQ(f.get_frequency(0, 1), 0.75);
        EXPECT_DOUBLE_EQ(f.get_frequency(0, 2), 0.0);
        EXPECT_EQ(f.get_count(0, 0), 2u);
        // The count is of individuals with a call, not of allele copies: one of pa's two members
        // is missing at marker 2. The frequency divides by twice this count.
        EXPECT_EQ(f.get_count(0, 2), 1u);
        // pb = individuals 0 and 2: marker 0 calls 0, 2 -> 2/4; marker 1
        // 1, 0 -> 1/4; marker 2 both missing.
        EXPECT_DOUBLE_EQ(f.get_frequency(1, 0), 0.5);
        EXPECT_DOUBLE_EQ(f.get_frequency(1, 1), 0.25);
        // With no calls there is nothing to divide by, and the result is NaN, not 0. pa's 0.0 at
        // the same marker is a real frequency from one call, so the count or a NaN test is needed
        // to tell them apart.
        EXPECT_TRUE(std::isnan(f.get_frequency(1, 2)));
        EXPECT_EQ(f.get_count(1, 2), 0u);
        // mu from all six: marker 0 calls 0 1 2 1 0 2 -> 6/12; marker 1
        // 1 2 0 1 0 2 -> 6/12; marker 2 _ _ _ 0 0 2 -> 2/6.
        EXPECT_DOUBLE_EQ(f.get_mu()[0], 0.5);
        EXPECT_DOUBLE_EQ(f.get_mu()[1], 0.5);
        // Unlabelled individuals matter here: the labelled ones alone would give 0/2, and
        // individuals 4 and 5 bring it to 2/6.
        EXPECT_DOUBLE_EQ(f.get_mu()[2], 1.0 / 3.0);
        EXPECT_EQ(f.get_chromosome(2), "2");
        EXPECT_EQ(f.get_position(1), "200");
        EXPECT_EQ(f.get_population_of(4), population_frequencies::npos);
        EXPECT_EQ(f.get_population_of(3), 0u);
    }

    TEST(PopulationFrequencies, NamesSortInByteOrder)
    {
        const tarn::basic_discrete_genotype_matrix<double> g(six_by_three());
        const population_frequencies f(g, {"b", "B", "10", "9", "b", "a"}, chromosomes, positions);
        // Digits sort before capitals and capitals before small letters, and 10 precedes 9 because
        // the comparison is by character, not by number. Index 4 is therefore b, the label given
        // twice.
        EXPECT_EQ(f.get_names(), (std::vector<std::string>{"10", "9", "B", "a", "b"}));
        EXPECT_EQ(f.get_size(4), 2u);
    }

    /// Likelihoods are called by their strictly largest genotype; ties are
    /// missing calls.
    TEST(PopulationFrequencies, LikelihoodsAreCalled)
    {
        basic_matrix<double> g0(3, 1), g1(3, 1), g2(3, 1);
        // Row i holds individual i's likelihoods of genotypes 0, 1 and 2. The rows are called as
        // 1, 2 and missing, the last because 0.4 occurs twice.
        const double l[3][3] = {{0.1, 0.7, 0.2}, {0.05, 0.05, 0.9}, {0.4, 0.4, 0.2}};
        for (std::size_t i = 0; i < 3; ++i)
        {
            g0(i, 0) = l[i][0];
            g1(i, 0) = l[i][1];
            g2(i, 0) = l[i][2];
        }
        const tarn::basic_likelihood_genotype_matrix<double> g(g0, g1, g2);
        const population_frequencies f(g, {"x", "x", "x"}, {"1"}, {"1"});
        EXPECT_EQ(f.get_count(0, 0), 2u);
        // Two called individuals carry 1 + 2 copies out of 4; the tied one adds to neither part of
        // the fraction, and mu below leaves it out in the same way.
        EXPECT_DOUBLE_EQ(f.get_frequency(0, 0), 3.0 / 4.0);
        EXPECT_DOUBLE_EQ(f.get_mu()[0], 3.0 / 4.0);
    }

    TEST(PopulationFrequencies, Refusals)
    {
        const tarn::basic_discrete_genotype_matrix<double> g(six_by_three());
        // Each case has one fault. In the last, the chromosome list has one entry while the
        // positions passed below still have three.
        const struct
        {
            std::vector<std::string> labels;
            std::vector<std::string> chromosomes;
            const char* message;
        } cases[] = {
            {{"a", "b"}, chromosomes, "the labels name 2 individuals, but the genotypes have 6"},
            {{"", "-", "", "-", "", ""}, chromosomes, "no individual has a population label"},
            {{"a", "a", "a", "a", "a", "a"}, {"1"}, "the marker places name 1 markers, but the genotypes have 3"},
        };
        for (const auto& c : cases)
        {
            try
            {
                population_frequencies(g, c.labels, c.chromosomes, positions);
                ADD_FAILURE() << c.message;
            }
            catch (const tarn::error& e)
            {
                EXPECT_EQ(std::string(e.what()), c.message);
            }
        }
    }

    /// The reading side: labels files, and the genotypes they go with.
    TEST(PopulationInput, LabelsFiles)
    {
        const tarn::test::temp_dir dir;
        // Covers a CRLF ending, spaces around a label, a dash, an empty line and a last line
        // without a newline. The empty line must keep its place as an empty label, or later labels
        // would shift to the wrong individuals. The dash comes back unchanged, as it is
        // population_frequencies that treats it as no label.
        const std::string good = dir.write("good.pops", "A\r\n  B \n-\n\nA");
        EXPECT_EQ(tarn::population_input::read_labels(good, 5, "g.bed"),
                  (std::vector<std::string>{"A", "B", "-", "", "A"}));
        // A final newline does not start another line, so the first content has 2 lines. The third
        // string is built with an explicit length of 6, since otherwise it would end at the
        // embedded zero byte.
        const struct
        {
            std::string content;
            std::size_t expected;
            std::string message;
        } cases[] = {
            {"A\nB\n", 3, "labels '" + dir.file("bad.pops") + "' has 2 lines, but 'g.bed' has 3 individuals"},
            {"A\nB x\nC\n", 3, "line 2 of labels '" + dir.file("bad.pops") +
                                   "' has more than one field: give one label per line"},
            {std::string("A\nB\0C\n", 6), 2,
             "line 2 of labels '" + dir.file("bad.pops") + "' has a control character: a label is text"},
            {"A", 2, "labels '" + dir.file("bad.pops") + "' has 1 line, but 'g.bed' has 2 individuals"},
        };
        for (const auto& c : cases)
        {
            // The same name is rewritten for every case because the expected messages above were
            // already built with this path.
            const std::string path = dir.write("bad.pops", c.content);
            try
            {
                tarn::population_input::read_labels(path, c.expected, "g.bed");
                ADD_FAILURE() << c.message;
            }
            catch (const tarn::error& e)
            {
                EXPECT_EQ(std::string(e.what()), c.message);
            }
        }
        EXPECT_THROW(tarn::population_input::read_labels(dir.file("none.pops"), 1, "g.bed"), tarn::error);
    }

    TEST(PopulationInput, HapMap3)
    {
        const auto data = tarn::population_input::read(tarn::test::fixture("data/hm3/hm3.bed"),
                                                        tarn::test::fixture("data/hm3/hm3.pops"));
        const auto& f = data.frequencies;
        EXPECT_EQ(f.get_names(), (std::vector<std::string>{"ASW", "CEU", "CHB", "CHD", "GIH", "JPT", "LWK", "MEX",
                                                           "MKK", "TSI", "YRI"}));
        // In the order of the sorted names. The sizes add up to 957, the number of individuals, so
        // nobody is unlabelled.
        const std::size_t sizes[11] = {49, 107, 81, 81, 87, 85, 87, 48, 140, 84, 108};
        for (std::size_t p = 0; p < 11; ++p)
            EXPECT_EQ(f.get_size(p), sizes[p]) << f.get_names()[p];
        EXPECT_EQ(f.get_marker_count(), 14079u);
        EXPECT_EQ(data.individuals.size(), 957u);
        EXPECT_EQ(f.get_chromosome(0), "1");
        EXPECT_EQ(f.get_position(0), "828418");
        EXPECT_EQ(f.get_chromosome(14078), "22");
        // The default blocks never hold two chromosomes.
        const tarn::genome_blocks blocks(f.get_chromosomes(), f.get_positions(), tarn::block_size::of_default());
        EXPECT_EQ(blocks.get_count(), 520u);
        // Counts the block boundaries where the chromosome differs. Chromosomes 1 to 22 in
        // unbroken runs give 21 changes.
        std::size_t changes = 0;
        for (std::size_t b = 0; b < blocks.get_count(); ++b)
        {
            for (std::size_t j = blocks.get_begin(b); j < blocks.get_end(b); ++j)
                EXPECT_EQ(f.get_chromosome(j), f.get_chromosome(blocks.get_begin(b)));
            // The test b > 0 must come first: block 0 has no marker before it, and the unsigned
            // index would wrap around.
            changes += b > 0 && f.get_chromosome(blocks.get_begin(b)) != f.get_chromosome(blocks.get_begin(b) - 1);
        }
        EXPECT_EQ(changes, 21u);
        // mu is the mean of the populations' frequencies weighted by their
        // calls, since every individual has a label.
        for (std::size_t j = 0; j < f.get_marker_count(); j += 997)
        {
            // The step of 997 samples 15 of the 14079 markers.
            double copies = 0, calls = 0;
            for (std::size_t p = 0; p < 11; ++p)
            {
                // Multiplying the frequency by twice the calls gives back the allele copies. A
                // population without calls at a sampled marker would contribute NaN and fail the
                // comparison, so each one needs a call there.
                copies += 2 * f.get_count(p, j) * f.get_frequency(p, j);
                calls += 2 * f.get_count(p, j);
            }
            EXPECT_NEAR(f.get_mu()[j], copies / calls, 1e-12);
        }
    }
}
