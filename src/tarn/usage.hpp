#ifndef TARN_FRONT_USAGE_HPP
#define TARN_FRONT_USAGE_HPP

namespace tarn
{
    /// The help texts of tarn and its subcommands.
    template <typename TChar>
    class basic_front_usage
    {
    public:
        static const TChar* main()
        {
            return "Usage: tarn <command> [arguments]\n"
                   "\n"
                   "Commands:\n"
                   "  admix INPUT K...          estimate ancestry proportions (Q) and allele frequencies (P)\n"
                   "  project INPUT --ref P.K   estimate Q of new samples against a fitted P\n"
                   "  fstats INPUT --pops L     f2, f3 and f4 statistics of labelled populations\n"
                   "  sweep ...                 fit a range of K from several seeds and choose K\n"
                   "  help [command]            show this help, or a command's\n"
                   "\n"
                   "Any other command 'tarn NAME' runs the program tarn-NAME found beside tarn or on PATH.\n"
                   "\n"
                   "Options:\n"
                   "  -h, --help                show this help\n"
                   "  -v, --version             show the version\n";
        }

        static const TChar* admix()
        {
            return "Usage: tarn admix [options] INPUT K...\n"
                   "\n"
                   "Estimates ancestry proportions Q and allele frequencies P for each K and writes\n"
                   "PREFIX.K.Q (individuals x K), PREFIX.K.P (markers x K), PREFIX.K.markers and\n"
                   "PREFIX.K.log.\n"
                   "\n"
                   "INPUT: a PLINK fileset (.bed or its prefix), a VCF or BCF (.vcf, .vcf.gz, .bcf),\n"
                   "       a .dgm, a .lgm or a beagle file (.beagle, .beagle.gz).\n"
                   "K:     one value (3), a list (2,4,6) or a range (2-8); K = 1 gives the allele frequencies.\n"
                   "\n"
                   "Options:\n"
                   "  -o, --out PREFIX          prefix of the results (default: INPUT without its extension)\n"
                   "  -m, --method NAME         actfit (active-set steps, default) or lemfit (Lemke steps)\n"
                   "  -r, --runs R              fits from seeds S .. S+R-1, keeping the best (default 1)\n"
                   "  -s, --seed S              first seed (default 1)\n"
                   "  -c, --cv F                F-fold cross-validation error on held-out calls (hard calls only)\n"
                   "  -t, --threads N           threads (default: the CPUs this process may use)\n"
                   "  -e, --tolerance X         converged when an iteration gains at most X |log-likelihood|\n"
                   "                            (default 1e-10)\n"
                   "  -mi, --max-iterations N   iteration cap of every fit (default 2000)\n"
                   "  -mt, --max-time SECONDS   time limit of every fit (default: none)\n"
                   "  --no-accelerate           plain iterations, without extrapolation\n"
                   "  -q, --quiet               no progress line and no report on the screen\n"
                   "  -h, --help                show this help\n"
                   "\n"
                   "The first Ctrl-C ends the current fit after its iteration and writes its results,\n"
                   "marked as interrupted in the log, and tarn exits with status 130; a second one ends\n"
                   "tarn at once.\n";
        }

        static const TChar* project()
        {
            return "Usage: tarn project [options] INPUT --ref PREFIX.K\n"
                   "\n"
                   "Estimates Q of the individuals of INPUT with the allele frequencies PREFIX.K.P of\n"
                   "an earlier 'tarn admix' held fixed. Markers are matched to PREFIX.K.markers by ID,\n"
                   "or by chromosome and position where IDs are missing or of another scheme ('chr1'\n"
                   "is '1', 'chrX' is '23'), and by alleles; a marker counting the other allele is\n"
                   "flipped. Strand-ambiguous (A/T, C/G) markers are counted. Writes OUT.K.Q and\n"
                   "OUT.K.log.\n"
                   "\n"
                   "Options:\n"
                   "  --ref PREFIX.K            the fit to project onto (required)\n"
                   "  -o, --out OUT             prefix of the results (default: INPUT without its extension,\n"
                   "                            then .projected)\n"
                   "  --min-markers N           least number of matching markers (default 100)\n"
                   "  --drop-ambiguous          leave out the strand-ambiguous (A/T, C/G) markers\n"
                   "  -m, --method NAME         actfit (default) or lemfit\n"
                   "  -s, --seed S              seed of the start of Q (default 1)\n"
                   "  -t, --threads N           threads (default: the CPUs this process may use)\n"
                   "  -e, --tolerance X         as for tarn admix (default 1e-10)\n"
                   "  -mi, --max-iterations N   iteration cap (default 2000)\n"
                   "  -mt, --max-time SECONDS   time limit (default: none)\n"
                   "  --no-accelerate           plain iterations, without extrapolation\n"
                   "  -q, --quiet               no progress line and no report on the screen\n"
                   "  -h, --help                show this help\n";
        }

        static const TChar* fstats()
        {
            return "Usage: tarn fstats [options] INPUT --pops LABELS\n"
                   "\n"
                   "f-statistics of the populations LABELS names (one label per line, in the order of\n"
                   "the individuals of INPUT; '-' or an empty line: in no population): f2 of every\n"
                   "pair, f3(C; A, B) of every target C with every pair of others, and f4 and D of\n"
                   "the quartets asked for. Each is corrected for the populations' sample sizes at\n"
                   "each marker, and has a standard error from a block jackknife. Writes OUT.f2.tsv,\n"
                   "OUT.f3.tsv, OUT.f4.tsv (with --f4) and OUT.fstats.log; f3 < 0 at Z < -3 is\n"
                   "marked as evidence of admixture.\n"
                   "\n"
                   "Options:\n"
                   "  --pops LABELS             the population of each individual (required)\n"
                   "  -o, --out OUT             prefix of the results (default: INPUT without its extension)\n"
                   "  --block-size SIZE         jackknife blocks of SIZE markers (500) or megabases (5Mb),\n"
                   "                            never across chromosomes (default 5Mb where every marker\n"
                   "                            has a position, else 500 markers)\n"
                   "  --f4 A,B,C,D              f4(A, B; C, D) and D(A, B; C, D); may be repeated\n"
                   "  --f4 all                  every quartet, in its three pairings\n"
                   "  -q, --quiet               no report on the screen\n"
                   "  -h, --help                show this help\n";
        }
    };

    using front_usage = basic_front_usage<char>;
}

#endif
