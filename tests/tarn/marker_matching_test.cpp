// Matching a projection's markers to a fit's: the chromosome names both
// sides are read by, then the matcher on hand-made marker lists.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "tarn/chromosome_names.hpp"
#include "tarn/marker_matching.hpp"

namespace
{
    using tarn::chromosome_names;
    using tarn::marker;
    using tarn::marker_matching;

    // The allele counted comes before the other one, in the same order as the pairs in
    // panel::markers. Swapping the last two arguments makes a flipped marker, not a different one.
    marker make(const std::string& id, const std::string& chromosome, const std::string& position,
                const std::string& counted, const std::string& other)
    {
        marker m;
        m.id = id;
        m.chromosome = chromosome;
        m.position = position;
        m.allele = counted;
        m.other_allele = other;
        return m;
    }

    /// The used columns, as (input, fit's marker, flipped), in the fit's order.
    void expect_pairs(const marker_matching& m, const std::vector<marker_matching::pair>& want)
    {
        // The fatal form leaves this helper before the loop could index past the end of a shorter
        // list. It does not stop the calling test, which goes on to check its counts.
        ASSERT_EQ(m.pairs.size(), want.size());
        for (std::size_t p = 0; p < want.size(); ++p)
        {
            EXPECT_EQ(m.pairs[p].input, want[p].input) << p;
            EXPECT_EQ(m.pairs[p].reference, want[p].reference) << p;
            EXPECT_EQ(m.pairs[p].flipped, want[p].flipped) << p;
        }
    }

    /// Six markers as one file lists them: how it names them ("rs": rs1 to
    /// rs6; ".": none; "place": chromosome:position; "first": rs1 and then
    /// none; "other": rs1001 to rs1006), on which chromosome, shifted by how
    /// much from 100, 200, ..., and which alleles ("plain", "flipped" to
    /// count the other one, "ambiguous": four A/T or C/G).
    struct panel
    {
        const char* ids;
        const char* chromosome;
        long shift;
        const char* alleles;

        std::vector<marker> markers() const
        {
            // None of these pairs is A/T or C/G, so the number of strand-ambiguous markers is 0
            // wherever both sides use them.
            static const char* const plain[6][2] = {{"A", "G"}, {"C", "T"}, {"G", "A"},
                                                    {"T", "C"}, {"A", "C"}, {"G", "T"}};
            // Markers 3 and 4 are not ambiguous; they are the plain pairs the other way round.
            // Against a plain panel these two therefore match flipped, and the other four have
            // alleles that do not fit.
            static const char* const ambiguous[6][2] = {{"A", "T"}, {"C", "G"}, {"A", "G"},
                                                        {"C", "T"}, {"T", "A"}, {"G", "C"}};
            // Made into strings so that == compares the text and not the pointers.
            const std::string scheme = ids;
            const std::string kind = alleles;
            std::vector<marker> list;
            for (std::size_t j = 0; j < 6; ++j)
            {
                // The first marker sits at 100 plus the shift: a shift of 5000 gives 5100 to 5600,
                // which meets none of the unshifted places 100 to 600.
                const std::string position = std::to_string(100 * static_cast<long>(j + 1) + shift);
                std::string id = ".";
                if (scheme == "rs" || (scheme == "first" && j == 0))
                    id = "rs" + std::to_string(j + 1);
                else if (scheme == "other")
                    id = "rs" + std::to_string(j + 1001);
                else if (scheme == "place")
                    id = std::string(chromosome) + ":" + position;
                // "plain" and "flipped" share one table; the flip swaps the two columns below, so
                // A/G becomes a marker that counts G.
                const auto& pair = kind == "ambiguous" ? ambiguous[j] : plain[j];
                const bool flip = kind == "flipped";
                list.push_back(make(id, chromosome, position, pair[flip ? 1 : 0], pair[flip ? 0 : 1]));
            }
            return list;
        }
    };

    TEST(chromosome_names, brings_every_spelling_to_one_form)
    {
        struct case_t
        {
            const char* name;
            const char* normal;
            bool autosome;
            // In this table true for 1 to 22, X, Y, XY and MT however they are spelled, and false
            // for other names.
            bool known;
        };
        // The numbers 23 to 26 become X, Y, XY and MT, and "chr09" loses both its prefix and its
        // zero to give "9". An unknown name such as "27" or "GL000192.1" still counts as an
        // autosome, so is_autosome alone does not tell that a name was recognised; is_known does.
        const case_t cases[] = {
            {"1", "1", true, true},           {"chr1", "1", true, true},        {"CHR1", "1", true, true},
            {"Chr22", "22", true, true},      {"01", "1", true, true},          {"chr09", "9", true, true},
            {"X", "X", false, true},          {"x", "X", false, true},          {"chrX", "X", false, true},
            {"23", "X", false, true},         {"chr23", "X", false, true},      {"Y", "Y", false, true},
            {"chrY", "Y", false, true},       {"24", "Y", false, true},         {"XY", "XY", false, true},
            {"chrXY", "XY", false, true},     {"25", "XY", false, true},        {"MT", "MT", false, true},
            {"M", "MT", false, true},         {"chrM", "MT", false, true},      {"chrMT", "MT", false, true},
            {"26", "MT", false, true},        {"mt", "MT", false, true},        {"0", "0", true, false},
            {"27", "27", true, false},         {"chr1_random", "1_random", true, false},
            {"GL000192.1", "GL000192.1", true, false},                     {"chr", "chr", true, false},
            {"", "", true, false},             {"1234567", "1234567", true, false}, {"chrUn", "Un", true, false},
        };
        for (const case_t& c : cases)
        {
            EXPECT_EQ(chromosome_names::normalise(c.name), c.normal) << c.name;
            EXPECT_EQ(chromosome_names::is_autosome(c.name), c.autosome) << c.name;
            EXPECT_EQ(chromosome_names::is_known(c.name), c.known) << c.name;
        }
    }

    // The prefix is found in upper or lower case, but something must follow it: "chr" alone is a
    // name in itself, which normalise also leaves whole.
    TEST(chromosome_names, tells_the_chr_prefix)
    {
        EXPECT_TRUE(chromosome_names::has_prefix("chr1"));
        EXPECT_TRUE(chromosome_names::has_prefix("CHRX"));
        EXPECT_FALSE(chromosome_names::has_prefix("chr"));
        EXPECT_FALSE(chromosome_names::has_prefix("1"));
        EXPECT_FALSE(chromosome_names::has_prefix("ch1"));
    }

    TEST(marker_matching, matches_every_id_scheme_or_says_why_not)
    {
        struct case_t
        {
            const char* name;
            panel reference;
            panel input;
            bool drop_ambiguous;
            // The counts overlap: by_id and by_place add up to used, while flipped is a part of
            // used. Ambiguous markers are counted whether they are kept or dropped.
            std::size_t used, by_id, by_place, flipped, ambiguous, not_in_reference, allele_mismatch;
            // Whether the markers with IDs in common disagree so much about their places that
            // places are not used for matching. Without an ID in common there is nothing to judge
            // by, and it stays false.
            bool place_unreliable;
            // A part of the text of explain, which may stand anywhere in it.
            const char* why;
        };
        const panel rs{"rs", "1", 0, "plain"};
        // In "another build, few IDs" only rs1 is named, and it sits at 5100 instead of 100. One
        // disagreement out of one makes places unreliable, so one marker is used by ID and the
        // other five count as not in the fit. The same happens when rs1 is on a chromosome of
        // another name. A shift of 5 in the last row is enough to part all places.
        const case_t cases[] = {
            {"same IDs", rs, rs, false, 6, 6, 0, 0, 0, 0, 0, false, "share few markers"},
            {"rsID against '.'", rs, {".", "1", 0, "plain"}, false, 6, 0, 6, 0, 0, 0, 0, false, ""},
            {"rsID against chr:pos", rs, {"place", "1", 0, "plain"}, false, 6, 0, 6, 0, 0, 0, 0, false, ""},
            {"chr-prefixed names", rs, {".", "chr1", 0, "plain"}, false, 6, 0, 6, 0, 0, 0, 0, false, ""},
            {"chr-prefixed chr:pos IDs", rs, {"place", "chr1", 0, "plain"}, false, 6, 0, 6, 0, 0, 0, 0, false, ""},
            {"'.' against rsID", {".", "1", 0, "plain"}, rs, false, 6, 0, 6, 0, 0, 0, 0, false, ""},
            {"X by number", {"rs", "23", 0, "plain"}, {".", "chrX", 0, "plain"}, false, 6, 0, 6, 0, 0, 0, 0, false,
             ""},
            {"mitochondria", {".", "M", 0, "plain"}, {"place", "chrMT", 0, "plain"}, false, 6, 0, 6, 0, 0, 0, 0,
             false, ""},
            {"flipped by place", rs, {".", "chr1", 0, "flipped"}, false, 6, 0, 6, 6, 0, 0, 0, false, ""},
            {"flipped by ID", rs, {"rs", "1", 0, "flipped"}, false, 6, 6, 0, 6, 0, 0, 0, false, ""},
            {"strand-ambiguous", {"rs", "1", 0, "ambiguous"}, {".", "1", 0, "ambiguous"}, false, 6, 0, 6, 0, 4, 0,
             0, false, ""},
            {"strand-ambiguous dropped", {"rs", "1", 0, "ambiguous"}, {".", "1", 0, "ambiguous"}, true, 2, 0, 2, 0,
             4, 0, 0, false, ""},
            {"other alleles by place", rs, {".", "1", 0, "ambiguous"}, false, 2, 0, 2, 2, 0, 0, 4, false,
             "4 of the markers in common have other alleles"},
            {"another build, matched by ID", rs, {"rs", "1", 5000, "plain"}, false, 6, 6, 0, 0, 0, 0, 0, true,
             "another build than the fit: positions disagree for 6 of the 6 markers with IDs in common "
             "('rs1' at 1:5100 in the input, 1:100 in the fit)"},
            {"another build, few IDs", rs, {"first", "1", 5000, "plain"}, false, 1, 1, 0, 0, 0, 5, 0, true,
             "another build than the fit: positions disagree for 1 of the 1 markers with IDs in common"},
            {"another build, no IDs", rs, {".", "1", 5000, "plain"}, false, 0, 0, 0, 0, 0, 6, 0, false,
             "no IDs in common (the fit's IDs are like 'rs1'; the input gives no IDs), nor any chromosome and "
             "position"},
            {"other chromosome names, no IDs", rs, {".", "NC_000001.11", 0, "plain"}, false, 0, 0, 0, 0, 0, 6, 0,
             false,
             "no IDs in common, and the chromosomes are named otherwise (the fit's '1'; the input's "
             "'NC_000001.11')"},
            {"other chromosome names, few IDs", rs, {"first", "NC_000001.11", 0, "plain"}, false, 1, 1, 0, 0, 0, 5,
             0, true,
             "the chromosomes are named otherwise: 1 of the 1 markers with IDs in common sit at the same "
             "position on a chromosome of another name ('rs1' at NC_000001.11:100 in the input, 1:100 in the "
             "fit)"},
            {"other chromosomes", rs, {".", "2", 0, "plain"}, false, 0, 0, 0, 0, 0, 6, 0, false,
             "no IDs in common (the fit's IDs are like 'rs1'; the input gives no IDs), nor any chromosome and "
             "position"},
            {"no IDs in common", rs, {"other", "1", 5, "plain"}, false, 0, 0, 0, 0, 0, 6, 0, false,
             "no IDs in common (the fit's IDs are like 'rs1'; the input's IDs are like 'rs1001'), nor any "
             "chromosome and position"},
        };
        for (const case_t& c : cases)
        {
            const std::vector<marker> reference = c.reference.markers();
            const std::vector<marker> input = c.input.markers();
            // The fit's list comes first and the input second. The indices in the pairs point into
            // these two vectors, so exchanging them would also turn the meaning of input and
            // reference round.
            const marker_matching m(reference, input, c.drop_ambiguous);
            EXPECT_EQ(m.pairs.size(), c.used) << c.name;
            EXPECT_EQ(m.by_id, c.by_id) << c.name;
            EXPECT_EQ(m.by_place, c.by_place) << c.name;
            EXPECT_EQ(m.flipped, c.flipped) << c.name;
            EXPECT_EQ(m.ambiguous, c.ambiguous) << c.name;
            EXPECT_EQ(m.not_in_reference, c.not_in_reference) << c.name;
            EXPECT_EQ(m.allele_mismatch, c.allele_mismatch) << c.name;
            EXPECT_EQ(m.repeated, 0u) << c.name;
            // Every panel has six markers, so what the pairs do not use of the fit is 6 less the
            // number used: two used when ambiguous markers are dropped leave four missing.
            EXPECT_EQ(m.reference_missing, 6 - c.used) << c.name;
            EXPECT_EQ(m.place_unreliable, c.place_unreliable) << c.name;
            EXPECT_NE(m.explain().find(c.why), std::string::npos) << c.name << ": " << m.explain();
            // The fit's order, each marker once, its flip as the alleles say.
            for (std::size_t p = 0; p < m.pairs.size(); ++p)
            {
                const auto& pair = m.pairs[p];
                if (p > 0)
                {
                    // Strictly less checks two rules at once: the pairs follow the fit's order,
                    // and no marker of the fit is used twice.
                    EXPECT_LT(m.pairs[p - 1].reference, pair.reference) << c.name;
                }
                // Tests the flip against the alleles themselves and not only the count. With an
                // input that counts A where the fit has G and the other allele A, the pair must be
                // marked as flipped.
                EXPECT_EQ(input[pair.input].allele, pair.flipped ? reference[pair.reference].other_allele
                                                                 : reference[pair.reference].allele)
                    << c.name;
            }
        }
    }

    // Place alone cannot decide here, since two of the fit's markers share 1:100. A/T fits the
    // second one, T/A, with a flip, and G/A fits the first as it stands.
    TEST(marker_matching, the_alleles_choose_among_markers_at_one_place)
    {
        // One site split into two markers, a third place given twice alike,
        // and an ID the fit gives twice.
        const std::vector<marker> reference = {
            make(".", "1", "100", "G", "A"), make(".", "1", "100", "T", "A"), make("rs3", "2", "300", "C", "T"),
            make("rs4", "2", "300", "C", "T"), make("rs5", "3", "500", "A", "G"), make("rs5", "3", "600", "A", "G"),
        };
        const std::vector<marker> input = {
            make(".", "chr1", "100", "A", "T"),   // the second, flipped
            make(".", "chr1", "100", "G", "A"),   // the first
            make(".", "chr1", "100", "G", "A"),   // the first again
            make(".", "chr2", "300", "C", "T"),   // either of two
            make("rs5", "3", "500", "A", "G"),    // an ID the fit gives twice: no one marker
            make(".", "chr1", "100", "C", "G"),   // other alleles at a place
            make("rs9", "chr1", "100", "C", "A"), // another variant at a place
        };
        const marker_matching m(reference, input);
        // Input 1 comes before input 0 because the order is the fit's, not the input's.
        expect_pairs(m, {{1, 0, false}, {0, 1, true}});
        EXPECT_EQ(m.repeated, 2u);
        EXPECT_EQ(m.allele_mismatch, 1u);
        // Together the counts cover all seven input markers: 2 used, 2 repeated, 1 with other
        // alleles and 2 not in the fit.
        EXPECT_EQ(m.not_in_reference, 2u);
        // This one is the A/T marker among the pairs, counted and still used, since leaving out
        // ambiguous markers has to be asked for.
        EXPECT_EQ(m.ambiguous, 1u);
        // Only the first two of the fit's six markers are used. The two alike at 2:300 and the two
        // named rs5 stay without a partner, because nothing tells which of them is meant.
        EXPECT_EQ(m.reference_missing, 4u);
    }

    // Guards the order of the work: the IDs of the whole input must be matched before any place
    // is. Going marker by marker, the first input would take rs1 by its place, and the real rs1
    // after it would find it gone. The first input counts as not in the fit.
    TEST(marker_matching, a_marker_found_by_id_is_not_taken_again_by_place)
    {
        const std::vector<marker> reference = {make("rs1", "1", "100", "A", "G"), make("rs2", "1", "200", "C", "T")};
        const std::vector<marker> input = {
            make("1:100", "1", "100", "A", "G"), // the place of rs1, whose ID comes later
            make("rs1", "1", "100", "A", "G"),
            make("1:200", "1", "200", "T", "C"),
        };
        const marker_matching m(reference, input);
        expect_pairs(m, {{1, 0, false}, {2, 1, true}});
        EXPECT_EQ(m.by_id, 1u);
        EXPECT_EQ(m.by_place, 1u);
        EXPECT_EQ(m.not_in_reference, 1u);
    }

    TEST(marker_matching, tells_strand_ambiguous_pairs)
    {
        struct case_t
        {
            const char* a;
            const char* b;
            bool ambiguous;
        };
        // Either order and either case will do, but both alleles must be single letters that pair
        // with each other: "AT" against "T" is not ambiguous, nor is A against A.
        const case_t cases[] = {
            {"A", "T", true},   {"T", "A", true},  {"C", "G", true},  {"G", "C", true},  {"a", "t", true},
            {"g", "C", true},   {"A", "G", false}, {"C", "T", false}, {"A", "A", false}, {".", "T", false},
            {"AT", "T", false}, {"A", "", false},  {"1", "2", false},
        };
        for (const case_t& c : cases)
            EXPECT_EQ(marker_matching::is_ambiguous(c.a, c.b), c.ambiguous) << c.a << "/" << c.b;
    }

    TEST(marker_matching, describes_its_counts_and_notes)
    {
        const std::vector<marker> reference = panel{"rs", "1", 0, "ambiguous"}.markers();
        std::vector<marker> input = panel{"rs", "1", 0, "ambiguous"}.markers();
        // Moves rs3 away from its place at 300. It is still matched by its ID, and the move
        // appears only in the notes.
        input[2].position = "9999";
        // Replaces rs6, which counts G, by a marker without an ID that counts C. It can only be
        // found by its place, and it is the one flipped marker in the text below.
        input[5] = make(".", "chr1", "600", "C", "G");
        // A seventh marker that the fit has neither by ID nor by place; it is the one left out as
        // not in the fit.
        input.push_back(make("rs77", "1", "700", "A", "C"));

        const marker_matching kept(reference, input);
        EXPECT_EQ(kept.describe(),
                  "6 of the fit's 6 markers used (1 flipped to the fit's counted allele), 5 by ID and 1 by chromosome "
                  "and position, 4 of them strand-ambiguous (A/T or C/G); left out: 1 not in the fit, 0 with other "
                  "alleles, 0 repeated in the input; 0 of the fit's markers absent from the input");
        const std::vector<std::string> notes = kept.notes();
        // Fatal, because the two checks after it index the list.
        ASSERT_EQ(notes.size(), 2u);
        EXPECT_EQ(notes[0], "note: 4 of the markers used are strand-ambiguous (A/T or C/G); where the input's strand "
                            "is not the fit's, they count the other allele unnoticed (--drop-ambiguous leaves "
                            "them out)");
        // One disagreement among the five shared IDs, rs1 to rs5, does not make places unreliable:
        // the sixth marker was still matched by its place.
        EXPECT_EQ(notes[1], "note: 1 of the 5 markers with IDs in common sit elsewhere in the fit ('rs3' at 1:9999 "
                            "in the input, 1:300 in the fit)");

        // Dropping the four ambiguous markers leaves rs3 and rs4, both found by ID. The flipped
        // C/G marker is among those dropped, so the number flipped falls to 0.
        const marker_matching dropped(reference, input, true);
        EXPECT_EQ(dropped.describe(),
                  "2 of the fit's 6 markers used (0 flipped to the fit's counted allele), 2 by ID and 0 by chromosome "
                  "and position; left out: 1 not in the fit, 0 with other alleles, 0 repeated in the input, 4 "
                  "strand-ambiguous (A/T or C/G); 4 of the fit's markers absent from the input");
        ASSERT_EQ(dropped.notes().size(), 1u);
        // A find that must succeed at position 0 tests how the note begins. The five IDs in common
        // are still all counted, although three of them belong to dropped markers.
        EXPECT_EQ(dropped.notes()[0].rfind("note: 1 of the 5 markers with IDs in common", 0), 0u);

        // A shift of 1 puts every marker beside its place in the fit, 101 against 100, so all six
        // IDs disagree and the note gains its ending. Dropping the ambiguous markers keeps the
        // strand note away, which leaves one note to look at.
        const marker_matching moved(reference, panel{"rs", "1", 1, "ambiguous"}.markers(), true);
        ASSERT_EQ(moved.notes().size(), 1u);
        EXPECT_NE(moved.notes()[0].find("; the input seems to be on another build or to name its chromosomes "
                                        "otherwise, so markers were matched by ID only"),
                  std::string::npos);
    }
}
