/*
 * Builds one reproducible set of genotype calls in memory and renders the same calls as PLINK,
 * VCF, Beagle and two matrix formats, so that what tarn makes of each can be compared. The
 * constructor draws everything; select and flip then edit the sample in place, and the writers
 * render whatever it holds at that moment, so edits come before writing. Each writer turns the 0,
 * 1, 2 or 3 of a call into its format's own code and orders the two alleles so that the counted
 * one stays the counted one. The free functions at the end run the built program and take its text
 * output apart for checking.
 */
#ifndef TARN_TESTS_TARN_FIXTURE_DATA_HPP
#define TARN_TESTS_TARN_FIXTURE_DATA_HPP

#include <cstddef>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run_program.hpp"
#include "genoconv/genoconv_test_support.hpp"

namespace tarn::test
{
    /// A small admixed sample with known calls, written in every input
    /// format tarn reads. Two source populations, individuals mixing them
    /// in drawn shares; 2% of the calls missing and one marker without any
    /// call, which every reader must leave out.
    class admixed_sample
    {
    public:
        // An index into the markers as drawn: a sample of five markers or fewer has no such
        // marker, and after select the marker without calls may sit elsewhere or be gone.
        static constexpr std::size_t empty_marker = 5;

        std::size_t individuals;
        std::size_t markers;
        /// calls[j][i]: copies of the counted allele, 3 for missing.
        std::vector<std::vector<int>> calls;
        // This and the three vectors below run parallel to calls, one entry a marker, so a change
        // to the marker order has to be made in all of them.
        std::vector<std::string> counted;
        std::vector<std::string> other;
        std::vector<std::string> ids;
        std::vector<std::string> positions;

        // All draws come from one engine in a fixed order, so equal arguments give equal samples,
        // and a draw added, dropped or moved changes everything drawn after it.
        admixed_sample(std::size_t individuals_, std::size_t markers_, std::uint32_t seed)
            : individuals(individuals_)
            , markers(markers_)
        {
            std::mt19937 engine(seed);
            // The top 24 of the engine's 32 bits over 2^24: a value from 0 up to but not including
            // 1, held exactly by a double.
            const auto uniform = [&engine]() { return (engine() >> 8) / double(1u << 24); };
            std::vector<double> share(individuals);
            // With 48 individuals, 0 to 15 get share 0.02 of the first source, 16 to 31 get 0.98,
            // and only 32 to 47 use up a draw for theirs.
            for (std::size_t i = 0; i < individuals; ++i)
                share[i] = i < individuals / 3 ? 0.02 : (i < 2 * individuals / 3 ? 0.98 : uniform());
            static const char* const bases[4] = {"A", "C", "G", "T"};
            for (std::size_t j = 0; j < markers; ++j)
            {
                const double f1 = 0.05 + 0.9 * uniform();
                const double f2 = 0.05 + 0.9 * uniform();
                std::vector<int> column(individuals);
                for (std::size_t i = 0; i < individuals; ++i)
                {
                    // The individual's own allele frequency, its two sources' frequencies weighted
                    // by its share; the two draws below are its two allele copies, giving 0, 1 or
                    // 2.
                    const double p = share[i] * f1 + (1 - share[i]) * f2;
                    column[i] = (uniform() < p) + (uniform() < p);
                    // The draw stands before the test for the empty marker, so that marker takes
                    // as many draws as the others and does not shift the stream.
                    if (uniform() < 0.02 || j == empty_marker)
                        column[i] = 3;
                }
                calls.push_back(column);
                ids.push_back("rs" + std::to_string(1000 + j));
                positions.push_back(std::to_string(10000 + 100 * j));
                const std::size_t a = engine() % 4;
                counted.push_back(bases[a]);
                // An offset of 1 to 3 modulo 4 can never give a again: a = 3 with a drawn 2 gives
                // 6 % 4 = 2, so G beside T.
                other.push_back(bases[(a + 1 + engine() % 3) % 4]);
            }
        }

        const std::string& id(std::size_t j) const { return ids[j]; }
        const std::string& position(std::size_t j) const { return positions[j]; }

        /// Keeps the markers of order, in that order.
        void select(const std::vector<std::size_t>& order)
        {
            // The copy carries the number of individuals over and leaves this sample readable
            // while the picked one fills. An index given twice repeats its marker, id included;
            // indices are not checked and must be below markers.
            admixed_sample picked = *this;
            picked.calls.clear();
            picked.counted.clear();
            picked.other.clear();
            picked.ids.clear();
            picked.positions.clear();
            for (const std::size_t j : order)
            {
                picked.calls.push_back(calls[j]);
                picked.counted.push_back(counted[j]);
                picked.other.push_back(other[j]);
                picked.ids.push_back(ids[j]);
                picked.positions.push_back(positions[j]);
            }
            picked.markers = order.size();
            *this = picked;
        }

        /// Marker j counts its other allele from now on.
        void flip(std::size_t j)
        {
            // Swapping the names and turning 0 into 2 and back, with 1 and missing unchanged,
            // describes the same genotypes, so flipping twice restores the marker.
            std::swap(counted[j], other[j]);
            for (int& call : calls[j])
                call = call == 3 ? 3 : 2 - call;
        }
        std::string individual(std::size_t i) const { return "ind" + std::to_string(i + 1); }

        /// prefix.bed, .bim and .fam; the counted allele is A1.
        void write_plink(const temp_dir& dir, const std::string& prefix) const
        {
            // PLINK's two magic bytes, then the mode byte 1 for marker-major order, which the loop
            // below follows.
            std::string bed("\x6c\x1b\x01", 3);
            // Four individuals a byte, rounded up, as each marker starts on a new byte: 48 take 12
            // bytes, 50 take 13 with the unused bits left zero.
            const std::size_t stride = (individuals + 3) / 4;
            for (std::size_t j = 0; j < markers; ++j)
            {
                std::string block(stride, '\0');
                for (std::size_t i = 0; i < individuals; ++i)
                {
                    // Indexed by the call: two A1 copies are 00, one is 10, none is 11 and missing
                    // is 01. The first individual takes the lowest bits, so a call of 1 for i = 5
                    // puts 2 << 2 = 8 into byte 1.
                    static const unsigned bits[4] = {3u, 2u, 0u, 1u};
                    block[i / 4] = static_cast<char>(block[i / 4] | (bits[calls[j][i]] << (2 * (i % 4))));
                }
                bed += block;
            }
            dir.write(prefix + ".bed", bed);
            std::ostringstream bim;
            for (std::size_t j = 0; j < markers; ++j)
                bim << "1\t" << id(j) << "\t0\t" << position(j) << '\t' << counted[j] << '\t' << other[j] << '\n';
            dir.write(prefix + ".bim", bim.str());
            std::ostringstream fam;
            for (std::size_t i = 0; i < individuals; ++i)
                fam << "fam " << individual(i) << " 0 0 0 -9\n";
            dir.write(prefix + ".fam", fam.str());
        }

        /// The VCF text; ALT is the counted allele.
        std::string vcf() const
        {
            std::ostringstream out;
            out << "##fileformat=VCFv4.2\n##contig=<ID=1>\n"
                << "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
                << "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT";
            for (std::size_t i = 0; i < individuals; ++i)
                out << '\t' << individual(i);
            out << '\n';
            // With the counted allele as ALT, the number of 1s in a genotype is the call itself.
            static const char* const gt[4] = {"0/0", "0/1", "1/1", "./."};
            for (std::size_t j = 0; j < markers; ++j)
            {
                out << "1\t" << position(j) << '\t' << id(j) << '\t' << other[j] << '\t' << counted[j]
                    << "\t.\tPASS\t.\tGT";
                for (std::size_t i = 0; i < individuals; ++i)
                    out << '\t' << gt[calls[j][i]];
                out << '\n';
            }
            return out.str();
        }

        /// prefix.dgm with genoconv's lists beside it.
        void write_dgm(const temp_dir& dir, const std::string& prefix) const
        {
            std::ostringstream g;
            g << individuals << ' ' << markers << '\n';
            // One row an individual here, while calls is held by marker, hence the swapped loops;
            // a missing call is written as 3.
            for (std::size_t i = 0; i < individuals; ++i)
                for (std::size_t j = 0; j < markers; ++j)
                    g << calls[j][i] << (j + 1 == markers ? '\n' : '\t');
            dir.write(prefix + ".dgm", g.str());
            _write_lists(dir, prefix);
        }

        /// prefix.lgm: a call is likelihood 1 for its genotype, 0 for the
        /// others; a missing one is 1 1 1.
        void write_lgm(const temp_dir& dir, const std::string& prefix) const
        {
            std::ostringstream g;
            // One whole matrix for each genotype 0, 1 and 2, each under its own size line.
            for (int block = 0; block < 3; ++block)
            {
                g << individuals << ' ' << markers << '\n';
                for (std::size_t i = 0; i < individuals; ++i)
                    for (std::size_t j = 0; j < markers; ++j)
                        g << _likelihood(calls[j][i], block) << (j + 1 == markers ? '\n' : '\t');
            }
            dir.write(prefix + ".lgm", g.str());
            _write_lists(dir, prefix);
        }

        /// The beagle text: allele2 is the counted allele.
        std::string beagle() const
        {
            std::ostringstream out;
            out << "marker\tallele1\tallele2";
            for (std::size_t i = 0; i < individuals; ++i)
                out << '\t' << individual(i) << '\t' << individual(i) << '\t' << individual(i);
            out << '\n';
            for (std::size_t j = 0; j < markers; ++j)
            {
                // Markers are named by chromosome and position, not by their rs id: marker 2 is
                // 1_10200.
                out << "1_" << position(j) << '\t' << other[j] << '\t' << counted[j];
                for (std::size_t i = 0; i < individuals; ++i)
                    for (int g = 0; g < 3; ++g)
                        out << '\t' << _likelihood(calls[j][i], g);
                out << '\n';
            }
            return out.str();
        }

    private:
        // Over genotypes 0, 1, 2 a call of 1 gives 0 1 0, and a missing one gives 1 1 1, which
        // favours none.
        static int _likelihood(int call, int genotype) { return call == 3 || call == genotype ? 1 : 0; }

        // The lists name the matrix's columns and rows in order, since the matrix itself holds
        // only numbers.
        void _write_lists(const temp_dir& dir, const std::string& prefix) const
        {
            std::ostringstream list;
            for (std::size_t j = 0; j < markers; ++j)
                list << id(j) << "\t1\t" << position(j) << '\t' << counted[j] << '\n';
            dir.write(prefix + ".markers", list.str());
            std::ostringstream ids;
            for (std::size_t i = 0; i < individuals; ++i)
                ids << individual(i) << '\n';
            dir.write(prefix + ".individuals", ids.str());
        }
    };

    inline bool contains(const std::string& text, const std::string& part)
    {
        return text.find(part) != std::string::npos;
    }

#ifdef TARN_TARN_PATH
    /// The built tarn, run from the outside.
    inline run_result run_tarn(const std::vector<std::string>& args)
    {
        return run_program(TARN_TARN_PATH, args);
    }
#endif

    /// The whitespace-separated numbers of each non-blank line of a text,
    /// as a plain reader (read.table, pandas) sees them.
    inline std::vector<std::vector<double>> read_rows(const std::string& text)
    {
        std::vector<std::vector<double>> rows;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line))
        {
            std::istringstream words(line);
            std::vector<double> row;
            double value = 0;
            while (words >> value)
                row.push_back(value);
            // Reading ends either at the end of the line, which sets eof, or at a word that is no
            // number, which does not: "0.5 x" throws instead of passing as a row of one.
            if (!words.eof())
                throw std::runtime_error("not a number in line '" + line + "'");
            if (!row.empty())
                rows.push_back(row);
        }
        return rows;
    }
}

#endif
