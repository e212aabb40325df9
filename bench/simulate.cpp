// tarn-simulate: writes genotype files of any size from a known Q and F (see
// simulation.hpp for the model), with the true Q, F and, for mvgfit data, the
// rooted covariance C that generated F.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/simulation.hpp"
#include "bench/text_sink.hpp"
#include "bench/tree_distances.hpp"
#include "bench/tree_simulation.hpp"
#include "tarn/args.hpp"
#include "tarn/entry.hpp"
#include "tarn/error.hpp"
#include "tarn/matrix.hpp"

namespace tarn
{
    namespace
    {
        // The defaults named here are repeated as literals in run and run_tree, so a change to one
        // has to be made in both places. The two modes read their options separately, even those
        // they share, such as --markers and --seed.
        const char* const simulate_usage =
            "USAGE\n"
            "  tarn-simulate [options]\n"
            "  tarn-simulate --tree <path> [--pulse <pulse>] [tree options] --bed <path> --labels <path>\n"
            "\n"
            "OPTIONS\n"
            "  -i, --individuals <n>     individuals (default 500)\n"
            "  -j, --markers <n>         markers (default 10000)\n"
            "  -k, --components <n>      components (default 3)\n"
            "  -s, --seed <n>            random seed (default 1)\n"
            "  --alpha <x>               Dirichlet concentration of Q rows (default 0.5)\n"
            "  --fst <x>                 Balding-Nichols F_ST (default 0.1)\n"
            "  --p-min <x>, --p-max <x>  range of the ancestral frequency (default 0.05, 0.95)\n"
            "  --missing <x>             fraction of missing genotypes (default 0)\n"
            "  --lgm-error <x>           likelihood of each wrong genotype in .lgm (default 0.01)\n"
            "  --lgm-digits <n>          significant digits of .lgm cells (default 6)\n"
            "  --cin <path>              rooted covariance C for mvgfit data\n"
            "  --tin <path>              Newick tree whose leaves 0 .. K-1 give C for mvgfit data\n"
            "  --dgm <path>              write G as a discrete genotype matrix\n"
            "  --lgm <path>              write G as a likelihood genotype matrix\n"
            "  --bed <path>              write G as a PLINK fileset: <path> (ending in .bed)\n"
            "                            and the .bim and .fam beside it; A1 is F's allele\n"
            "  --qout <path>             write the true Q\n"
            "  --fout <path>             write the true F\n"
            "  --cout <path>             write the C used (with --cin, --tin or --tree)\n"
            "  -v, --version             print the version and exit\n"
            "\n"
            "TREE MODE\n"
            "  Populations drawn along a Newick tree with named leaves and a length on\n"
            "  every edge: each marker's root frequency mu is uniform on [p-min, p-max],\n"
            "  every edge adds Gaussian drift of variance length x mu (1 - mu), and the\n"
            "  populations' frequencies are clamped into [1e-4, 1 - 1e-4]. Individuals\n"
            "  are written population by population, in the tree's leaf order.\n"
            "  --tree <path>             the Newick tree\n"
            "  --pulse <s>,<t>,<w>[,<l>] a pulse of weight w in (0, 1) from edge s into edge t\n"
            "                            (both split in the middle), its own edge of length l\n"
            "                            (default 0); may be given more than once. An edge is\n"
            "                            named by the node below it: its label in the tree (a\n"
            "                            leaf, or an inner label as AB in ((A:1,B:1)AB:1,C:1)),\n"
            "                            or its leaves joined by + (A+B)\n"
            "  --per-population <n>      individuals of every population (default 20)\n"
            "  --sizes <n>,<n>,...       individuals of each population, in leaf order\n"
            "  -j, --markers <n>         markers (default 10000), 10 kb apart on chromosome 1\n"
            "  -s, --seed <n>            random seed (default 1)\n"
            "  --p-min <x>, --p-max <x>  range of mu (default 0.05, 0.95)\n"
            "  --bed <path>              write the PLINK fileset (as above)\n"
            "  --labels <path>           write each individual's population, one a line\n"
            "  --fout <path>             write the populations' frequencies [K x J]\n"
            "  --cout <path>             write the tree's C rooted at the first leaf\n";

        // Takes in the whole file at once, for both --tree and --tin, which is why the message
        // speaks of a tree.
        std::string read_text(const std::string& path)
        {
            std::ifstream in(path);
            if (!in.is_open())
                throw basic_error<char>() << "failed to open tree '" << path << "'";
            std::ostringstream text;
            text << in.rdbuf();
            return text.str();
        }

        typedef bench::basic_simulation<double> simulation;

        /// Writes path through writer(sink).
        template <typename TWriter>
        void write_text(const std::string& path, TWriter writer)
        {
            // The explicit close is reached only if the writer returns; when it throws, the sink
            // is left to its destructor.
            bench::basic_text_sink out(path);
            writer(out);
            out.close();
        }

        // The common route for Q, F and C, so that all matrices come out in one format.
        void write_matrix(const std::string& path, const basic_matrix<double>& m)
        {
            write_text(path, [&m](bench::basic_text_sink& out) { simulation::data::write_matrix(out, m); });
        }

        /// A SNP-major .bed of the codes and the .bim and .fam that go with it.
        void write_bed(const basic_matrix<char>& g, const std::string& path, std::size_t spacing = 1)
        {
            // The length is tested first because size() - 4 would wrap around for a shorter path.
            // The check stands before any sink is opened, so a refused path leaves no .fam or .bim
            // behind. The ending is case-sensitive.
            if (path.size() < 4 || path.compare(path.size() - 4, 4, ".bed") != 0)
                throw basic_error<char>() << "the --bed path '" << path << "' does not end in .bed";
            // out/a.bed gives the prefix out/a, and with it out/a.fam and out/a.bim.
            const std::string prefix = path.substr(0, path.size() - 4);
            const std::size_t individuals = g.get_height();
            const std::size_t markers = g.get_width();
            {
                bench::basic_text_sink fam(prefix + ".fam");
                for (std::size_t i = 0; i < individuals; ++i)
                {
                    // The name serves as family and individual ID. The zeros mean unknown father,
                    // mother and sex, and -9 a missing phenotype. Lines must follow the rows of g,
                    // since the .bed holds no names.
                    const std::string id = "ind" + std::to_string(i + 1);
                    fam.put((id + " " + id + " 0 0 0 -9\n").c_str());
                }
                fam.close();
            }
            {
                bench::basic_text_sink bim(prefix + ".bim");
                for (std::size_t j = 0; j < markers; ++j)
                    bim.put(("1\tsnp" + std::to_string(j + 1) + "\t0\t" + std::to_string((j + 1) * spacing) +
                             "\tA\tG\n").c_str());
                bim.close();
            }
            bench::basic_text_sink bed(path);
            // PLINK's two magic bytes, then 01 for storage marker by marker. The loops below have
            // to keep that order, with markers outside and individuals inside.
            bed.put('\x6c');
            bed.put('\x1b');
            bed.put('\x01');
            // Two bits a call from the lowest: 00 two copies of A1, 01
            // missing, 10 one copy, 11 none; spare bits zero.
            for (std::size_t j = 0; j < markers; ++j)
            {
                // Every marker starts on a new byte, so 5 individuals take two bytes for each
                // marker and the second holds a single call.
                for (std::size_t i0 = 0; i0 < individuals; i0 += 4)
                {
                    unsigned byte = 0;
                    for (std::size_t i = i0; i < individuals && i < i0 + 4; ++i)
                    {
                        const char c = g(i, j);
                        // The codes count copies of F's allele, which is A1 here, so '2' maps to
                        // 00. Calls 2, 1, 0, 3 in this order give 0 + 8 + 48 + 64 = 120, the byte
                        // 0x78. Anything but 0, 1 or 2 is written as missing.
                        const unsigned bits = c == '2' ? 0u : c == '1' ? 2u : c == '0' ? 3u : 1u;
                        byte |= bits << (2 * (i - i0));
                    }
                    bed.put(static_cast<char>(byte));
                }
            }
            bed.close();
        }

        /// The individuals of each of k populations: --sizes, else
        /// --per-population for all.
        std::vector<std::size_t> population_sizes(const std::string& text, std::size_t per_population, std::size_t k)
        {
            // Without --sizes each of the k leaves gets the same count.
            if (text.empty())
                return std::vector<std::size_t>(k, per_population);
            std::vector<std::size_t> sizes;
            std::istringstream in(text);
            std::string field;
            while (std::getline(in, field, ','))
            {
                std::istringstream number(field);
                std::size_t n = 0;
                // Extraction into an unsigned type would accept a leading minus and wrap the
                // value, so it is refused by hand. The test for the end of the field turns away
                // 5x, which would otherwise read as 5. A count of 0 is allowed.
                if (field.empty() || field[0] == '-' || !(number >> n) || !number.eof())
                    throw basic_error<char>() << "invalid --sizes '" << text << "': expected counts apart by commas";
                sizes.push_back(n);
            }
            // getline yields no empty field after a final comma, so for two leaves 5,5, would pass
            // the count alone; the last character is therefore looked at as well.
            if (sizes.size() != k || text.back() == ',')
                throw basic_error<char>() << "invalid --sizes '" << text << "': expected " << k
                                          << " counts, one per leaf of the tree";
            return sizes;
        }

        /// --tree: populations along a tree and individuals sampled from them.
        void run_tree(args& a, const std::string& tree_path)
        {
            // Works in a fixed order: read the options, check them, build the tree with its
            // pulses, draw the frequencies, then write what was asked for. The leaf order of
            // get_names ties the rest together: sizes, labels and the rows of the frequencies all
            // use it as their index.
            typedef bench::basic_tree_simulation<double> tree_simulation;
            const std::size_t markers = a.read<std::size_t>("--markers", "-j", 10000);
            const std::uint64_t seed = a.read<std::uint64_t>("--seed", "-s", 1);
            const double p_min = a.read<double>("--p-min", nullptr, 0.05);
            const double p_max = a.read<double>("--p-max", nullptr, 0.95);
            const std::vector<std::string> pulse_texts = a.read_all<std::string>("--pulse", nullptr);
            const std::size_t per_population = a.read<std::size_t>("--per-population", nullptr, 20);
            const std::string sizes_text = a.read<std::string>("--sizes", nullptr, std::string());
            const std::string bed_path = a.read<std::string>("--bed", nullptr, std::string());
            const std::string labels_path = a.read<std::string>("--labels", nullptr, std::string());
            const std::string fout = a.read<std::string>("--fout", nullptr, std::string());
            const std::string cout_path = a.read<std::string>("--cout", nullptr, std::string());
            // Stands after the last read; an option added to tree mode has to be read above this
            // call.
            a.validate_empty();

            // Stated as the negation of what must hold, so that a NaN, for which every comparison
            // is false, is refused too. Equal bounds are accepted and fix the root frequency.
            if (!(p_min > 0.0 && p_min <= p_max && p_max < 1.0))
                throw basic_error<char>("--p-min and --p-max must satisfy 0 < p-min <= p-max < 1");
            if (markers == 0)
                throw basic_error<char>("--markers must be at least 1");
            std::vector<tree_simulation::pulse> pulses;
            for (const std::string& text : pulse_texts)
                pulses.push_back(tree_simulation::pulse::parse(text));
            const tree_simulation tree(read_text(tree_path), pulses);
            const std::vector<std::string>& names = tree.get_names();
            // Needs the tree first, because the number of leaves decides how many sizes are valid.
            const std::vector<std::size_t> sizes = population_sizes(sizes_text, per_population, names.size());
            std::size_t individuals = 0;
            for (const std::size_t n : sizes)
                individuals += n;
            // Zero individuals are fine when only --fout or --cout is asked for, since neither
            // depends on the samples.
            if (individuals == 0 && (!bed_path.empty() || !labels_path.empty()))
                throw basic_error<char>("no individuals to write: give --per-population or --sizes above 0");

            // One generator serves both steps, frequencies first and genotypes after. For a given
            // seed the frequencies therefore do not change with the sizes or with --bed; a draw
            // added in between would change the genotypes of existing seeds.
            bench::basic_rng rng(seed);
            const tree_simulation::sample sample = tree.draw(markers, p_min, p_max, rng);
            // Genotypes are drawn only for the .bed. The 10000 is the spacing of the positions,
            // the 10 kb of the usage text.
            if (!bed_path.empty())
                write_bed(tree_simulation::genotypes(sample.frequencies, sizes, rng), bed_path, 10000);
            if (!labels_path.empty())
                write_text(labels_path, [&](bench::basic_text_sink& out) {
                    // Repeats each name as often as its population has individuals: sizes 2,1 for
                    // leaves A and B give A, A, B. This has to stay in step with the rows of the
                    // .fam and .bed.
                    for (std::size_t p = 0; p < names.size(); ++p)
                        for (std::size_t n = 0; n < sizes[p]; ++n)
                            out.put((names[p] + "\n").c_str());
                });
            if (!fout.empty())
                write_matrix(fout, sample.frequencies);
            if (!cout_path.empty())
                write_matrix(cout_path, tree.rooted_covariance());
        }

        void run(args& a)
        {
            // Read before everything else because it decides which set of options applies. An
            // empty value counts as absent and leads to the plain simulation.
            const std::string tree_mode = a.read<std::string>("--tree", nullptr, std::string());
            if (!tree_mode.empty())
                return run_tree(a, tree_mode);
            const std::size_t individuals = a.read<std::size_t>("--individuals", "-i", 500);
            const std::size_t markers = a.read<std::size_t>("--markers", "-j", 10000);
            const std::size_t k = a.read<std::size_t>("--components", "-k", 3);
            const std::uint64_t seed = a.read<std::uint64_t>("--seed", "-s", 1);
            const double alpha = a.read<double>("--alpha", nullptr, 0.5);
            const double fst = a.read<double>("--fst", nullptr, 0.1);
            const double p_min = a.read<double>("--p-min", nullptr, 0.05);
            const double p_max = a.read<double>("--p-max", nullptr, 0.95);
            const double missing = a.read<double>("--missing", nullptr, 0.0);
            const double lgm_error = a.read<double>("--lgm-error", nullptr, 0.01);
            const int lgm_digits = a.read<int>("--lgm-digits", nullptr, 6);
            const std::string cin_path = a.read<std::string>("--cin", nullptr, std::string());
            const std::string tree_path = a.read<std::string>("--tin", nullptr, std::string());
            const std::string dgm_path = a.read<std::string>("--dgm", nullptr, std::string());
            const std::string lgm_path = a.read<std::string>("--lgm", nullptr, std::string());
            const std::string bed_path = a.read<std::string>("--bed", nullptr, std::string());
            const std::string qout = a.read<std::string>("--qout", nullptr, std::string());
            const std::string fout = a.read<std::string>("--fout", nullptr, std::string());
            const std::string cout_path = a.read<std::string>("--cout", nullptr, std::string());
            a.validate_empty();

            // With e for each of the two wrong genotypes, 1 - 2e is left for the right one if the
            // three sum to 1, and that exceeds e only below 1/3; the default 0.01 leaves 0.98. The
            // negation refuses NaN as well. More than 17 digits would add nothing to a double.
            if (!(lgm_error >= 0.0 && lgm_error < 1.0 / 3.0) || lgm_digits < 1 || lgm_digits > 17)
                throw basic_error<char>("an .lgm parameter is out of range");
            // Both options fill opts.c, so only one of them can decide it.
            if (!cin_path.empty() && !tree_path.empty())
                throw basic_error<char>("--cin and --tin exclude each other");

            simulation::options opts;
            opts.individuals = individuals;
            opts.markers = markers;
            opts.components = k;
            opts.seed = seed;
            opts.alpha = alpha;
            opts.fst = fst;
            opts.p_min = p_min;
            opts.p_max = p_max;
            opts.missing = missing;
            // Without either option opts.c stays empty, and rooted below records that. The number
            // of components remains the one from -k in all cases: nothing here derives it from C,
            // and create_c is told how many leaves to expect.
            if (!cin_path.empty())
                opts.c.read(cin_path.c_str());
            else if (!tree_path.empty())
                opts.c = bench::basic_tree_distances::create_c(read_text(tree_path), k);
            const bool rooted = !opts.c.is_empty();
            // The only simulation of this mode: the .dgm, .lgm and .bed written below all hold the
            // genotypes of this one d, and --qout and --fout its true Q and F.
            const simulation::data d = simulation::create(opts);

            if (!dgm_path.empty())
                write_text(dgm_path, [&d](bench::basic_text_sink& out) { d.write_dgm(out); });
            if (!lgm_path.empty())
                write_text(lgm_path,
                           [&](bench::basic_text_sink& out) { d.write_lgm(out, lgm_error, lgm_digits); });
            if (!bed_path.empty())
                write_bed(d.g, bed_path);
            if (!qout.empty())
                write_matrix(qout, d.q);
            if (!fout.empty())
                write_matrix(fout, d.f);
            if (!cout_path.empty())
            {
                // A covariance exists only if --cin or --tin supplied it; a simulation from --fst
                // has none to write.
                if (!rooted)
                    throw basic_error<char>("--cout needs --cin or --tin");
                write_matrix(cout_path, opts.c);
            }
        }
    }
}

int main(int argc, char** argv)
{
    // The functions above report bad input by throwing basic_error and catch nothing themselves,
    // so turning an error into a message and exit code is left to entry::main, which receives run
    // as a callback.
    return tarn::entry::main(argc, argv, "tarn-simulate", tarn::simulate_usage, tarn::run);
}
