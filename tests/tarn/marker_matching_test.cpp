// Matching a projection's markers to a fit's: the chromosome names both
// sides are read by, then the matcher on hand-made marker lists.
#include <gtest/gtest.h>

#include <string>

#include "tarn/chromosome_names.hpp"

namespace
{
    using tarn::chromosome_names;

    TEST(chromosome_names, brings_every_spelling_to_one_form)
    {
        struct case_t
        {
            const char* name;
            const char* normal;
            bool autosome;
        };
        const case_t cases[] = {
            {"1", "1", true},           {"chr1", "1", true},        {"CHR1", "1", true},
            {"Chr22", "22", true},      {"01", "1", true},          {"chr09", "9", true},
            {"X", "X", false},          {"x", "X", false},          {"chrX", "X", false},
            {"23", "X", false},         {"chr23", "X", false},      {"Y", "Y", false},
            {"chrY", "Y", false},       {"24", "Y", false},         {"XY", "XY", false},
            {"chrXY", "XY", false},     {"25", "XY", false},        {"MT", "MT", false},
            {"M", "MT", false},         {"chrM", "MT", false},      {"chrMT", "MT", false},
            {"26", "MT", false},        {"mt", "MT", false},        {"0", "0", true},
            {"27", "27", true},         {"chr1_random", "1_random", true},
            {"GL000192.1", "GL000192.1", true},                     {"chr", "chr", true},
            {"", "", true},             {"1234567", "1234567", true}, {"chrUn", "Un", true},
        };
        for (const case_t& c : cases)
        {
            EXPECT_EQ(chromosome_names::normalise(c.name), c.normal) << c.name;
            EXPECT_EQ(chromosome_names::is_autosome(c.name), c.autosome) << c.name;
        }
    }

    TEST(chromosome_names, tells_the_chr_prefix)
    {
        EXPECT_TRUE(chromosome_names::has_prefix("chr1"));
        EXPECT_TRUE(chromosome_names::has_prefix("CHRX"));
        EXPECT_FALSE(chromosome_names::has_prefix("chr"));
        EXPECT_FALSE(chromosome_names::has_prefix("1"));
        EXPECT_FALSE(chromosome_names::has_prefix("ch1"));
    }
}
