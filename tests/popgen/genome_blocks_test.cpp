/*
 * Tests how a block size is read from text and how a list of markers is cut into consecutive
 * blocks. A size counts either markers or megabases, and that choice decides whether the marker
 * positions are used. The cutting tests pass parallel lists of chromosomes and positions with a
 * size, then compare block lengths and half-open index ranges with values worked out by hand.
 * Refusals are checked by catching tarn::error and comparing its whole text, so rewording a
 * message means changing the expected strings here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "popgen/genome_blocks.hpp"

namespace
{
    using tarn::block_size;
    using tarn::genome_blocks;

    std::vector<std::size_t> sizes_of(const genome_blocks& blocks) { return blocks.get_sizes(); }

    TEST(BlockSize, Parsing)
    {
        EXPECT_FALSE(block_size::parse("500").is_megabases());
        EXPECT_EQ(block_size::parse("500").get_markers(), 500u);
        EXPECT_TRUE(block_size::parse("5Mb").is_megabases());
        EXPECT_EQ(block_size::parse("5Mb").get_bases(), 5000000u);
        // The number may have a fraction and is scaled by 1000000: 0.25 gives 250000. The suffix
        // is accepted as Mb, mb or MB.
        EXPECT_EQ(block_size::parse("0.25mb").get_bases(), 250000u);
        EXPECT_EQ(block_size::parse("2.5MB").get_bases(), 2500000u);
        // A megabase size is described as it was typed, capitals included, while a bare count gets
        // the word markers.
        EXPECT_EQ(block_size::parse("2.5MB").describe(), "2.5MB");
        EXPECT_EQ(block_size::parse("500").describe(), "500 markers");
        EXPECT_TRUE(block_size::of_default().is_megabases());
        // The default needs every marker's position.
        EXPECT_EQ(block_size::of_default_for({"1", "200"}).describe(), "5Mb");
        // With no markers there is no missing position, so the default stays in megabases.
        EXPECT_EQ(block_size::of_default_for({}).describe(), "5Mb");
        // One unusable position is enough to switch the default to a marker count. Exponent
        // notation and a 19-digit number are unusable too, not just the missing-value marks.
        for (const char* missing : {".", "", "-3", "1e5", "1234567890123456789"})
        {
            const block_size size = block_size::of_default_for({"1", missing});
            EXPECT_FALSE(size.is_megabases()) << missing;
            EXPECT_EQ(size.get_markers(), block_size::default_markers);
            EXPECT_EQ(size.describe(), "500 markers");
        }
        EXPECT_EQ(block_size::of_default().get_bases(), 5000000u);
        // Zero is refused in both units, and 0.0000001Mb is refused because it comes to a tenth of
        // a base. The text must match entirely: a space, a sign, an exponent or another suffix
        // spoils it.
        for (const char* bad : {"", "0", "-5", "5 Mb", "Mb", ".Mb", "1.2.3Mb", "5Kb", "0Mb", "0.0000001Mb", "5e3",
                                "12345678901234567890", "+5", "5x"})
        {
            try
            {
                block_size::parse(bad);
                // Reached only when parse accepts the text; without it a missing exception would
                // pass unnoticed.
                ADD_FAILURE() << bad;
            }
            catch (const tarn::error& e)
            {
                EXPECT_EQ(std::string(e.what()), "invalid block size '" + std::string(bad) +
                                                     "': give a number of markers (such as 500) or of megabases "
                                                     "(such as 5Mb)");
            }
        }
    }

    TEST(GenomeBlocks, ByMarkerCountNeverAcrossChromosomes)
    {
        const std::vector<std::string> chromosomes = {"1", "1", "1", "1", "1", "2", "2", "3", "3", "3", "3"};
        // No marker has a usable position, which shows that blocks by count do not need one.
        const std::vector<std::string> positions(chromosomes.size(), ".");
        const struct
        {
            std::size_t markers;
            std::vector<std::size_t> sizes;
        } cases[] = {
            {2, {2, 2, 1, 2, 2, 2}},
            {3, {3, 2, 2, 3, 1}},
            {100, {5, 2, 4}},
            {1, std::vector<std::size_t>(11, 1)},
        };
        // The chromosomes have 5, 2 and 4 markers. With 2 per block they split into 2+2+1, 2 and
        // 2+2: a short block ends a chromosome and is not filled up from the next.
        for (const auto& c : cases)
        {
            const genome_blocks blocks(chromosomes, positions, block_size::of_markers(c.markers));
            EXPECT_EQ(sizes_of(blocks), c.sizes) << c.markers;
            for (std::size_t b = 0; b < blocks.get_count(); ++b)
                for (std::size_t j = blocks.get_begin(b); j < blocks.get_end(b); ++j)
                    EXPECT_EQ(chromosomes[j], chromosomes[blocks.get_begin(b)]);
        }
    }

    TEST(GenomeBlocks, ByMegabases)
    {
        const std::vector<std::string> chromosomes = {"1", "1", "1", "1", "1", "1", "2", "2", "2"};
        // A block starts at the first marker at least 1 Mb past its first.
        const std::vector<std::string> positions = {"100", "900000", "1000099", "1000100", "2500000", "3000100",
                                                    "1", "999999", "5000000"};
        // The first block starts at 100, so 1000099 (999999 further) stays in it and 1000100
        // (exactly 1000000 further) opens the next. Distances are then measured from the new
        // start: 2500000 opens a block and 3000100, only 500100 past it, joins it.
        const genome_blocks blocks(chromosomes, positions, block_size::parse("1Mb"));
        EXPECT_EQ(sizes_of(blocks), (std::vector<std::size_t>{3, 1, 2, 2, 1}));
        // Block 3 is the first of chromosome 2, whose markers begin at index 6 although the
        // previous block was not full.
        EXPECT_EQ(blocks.get_begin(3), 6u);
        EXPECT_EQ(blocks.get_end(4), 9u);
    }

    TEST(GenomeBlocks, EmptyAndRefusals)
    {
        EXPECT_EQ(genome_blocks({}, {}, block_size::of_default()).get_count(), 0u);
        // The first case uses a marker count, so the grouping of chromosomes is checked for that
        // unit too. Marker numbers in the messages count from 1: the position 20 at index 2 is
        // marker 3.
        const struct
        {
            std::vector<std::string> chromosomes;
            std::vector<std::string> positions;
            const char* size;
            const char* message;
        } cases[] = {
            {{"1", "2", "1"}, {"1", "2", "3"}, "2", "the markers of chromosome '1' are not together: sort the markers by chromosome"},
            {{"1", "1", "1"}, {"10", "30", "20"}, "5Mb", "the markers of chromosome '1' are not sorted by position (marker 3)"},
            {{"1", "1"}, {"10", "."}, "5Mb", "marker 2 has no position ('.'), which blocks in megabases need: give the "
                                             "block size as a number of markers"},
            {{"1", "1"}, {"10", "-3"}, "5Mb", "marker 2 has no position ('-3'), which blocks in megabases need: give "
                                              "the block size as a number of markers"},
            {{"1"}, {"1", "2"}, "5", "the genome blocks need one position per marker"},
        };
        for (const auto& c : cases)
        {
            try
            {
                genome_blocks(c.chromosomes, c.positions, block_size::parse(c.size));
                ADD_FAILURE() << c.message;
            }
            catch (const tarn::error& e)
            {
                EXPECT_EQ(std::string(e.what()), c.message);
            }
        }
        // Unsorted positions do not matter to blocks by count.
        EXPECT_EQ(genome_blocks({"1", "1", "1"}, {"10", "30", "20"}, block_size::parse("2")).get_count(), 2u);
    }
}
