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
                   "PREFIX.K.Q (individuals x K), PREFIX.K.P (markers x K), PREFIX.K.markers,\n"
                   "PREFIX.K.log and the fit's record PREFIX.K.json.\n"
                   "\n"
                   "INPUT: a PLINK fileset (.bed or its prefix), a VCF or BCF (.vcf, .vcf.gz, .bcf),\n"
                   "       a .dgm, a .lgm or a beagle file (.beagle, .beagle.gz).\n"
                   "K:     one value (3), a list (2,4,6) or a range (2-8); K = 1 gives the allele frequencies.\n"
                   "\n"
                   "Options:\n"
                   "  -o, --out PREFIX          prefix of the results (default: INPUT without its extension)\n"
                   "  -m, --method NAME         actfit (active-set steps, default) or lemfit (Lemke steps)\n"
                   "  -r, --runs R              fits from R different starts, seeds S, S+1, ..., keeping the\n"
                   "                            best (default 1; a seed that would repeat a start is passed over)\n"
                   "  -s, --seed S              first seed (default 1)\n"
                   "  -c, --cv F                F-fold cross-validation error on held-out calls (hard calls only)\n"
                   "  --init NAME               start: random (default) or svd (from the genotypes' leading\n"
                   "                            singular vectors; hard calls only)\n"
                   "  --force FILE              forced grouping: each individual's population and the bounds\n"
                   "                            of its Q row, as lemfit's and actfit's --force\n"
                   "  --supervised LABELS       one label a line per individual, - for unknown: labelled\n"
                   "                            individuals are held to their label's component (labels\n"
                   "                            sorted are components 1..L; K at least L)\n"
                   "  -t, --threads N           threads (default: the CPUs this process may use)\n"
                   "  -e, --tolerance X         converged when an iteration gains at most X |log-likelihood|\n"
                   "                            (default 1e-10)\n"
                   "  -mi, --max-iterations N   iteration cap of every fit (default 2000)\n"
                   "  -mt, --max-time SECONDS   time limit of every fit (default: none)\n"
                   "  --no-accelerate           plain iterations, without extrapolation\n"
                   "  -q, --quiet               no progress line and no report on the screen\n"
                   "  -h, --help                show this help\n"
                   "\n"
                   "The first Ctrl-C ends the current fit at its last complete iteration and writes its\n"
                   "results, marked as interrupted in the log, and tarn exits with status 130; a second\n"
                   "one ends tarn at once.\n";
        }

        static const TChar* project()
        {
            return "Usage: tarn project [options] INPUT --ref PREFIX.K\n"
                   "\n"
                   "Estimates Q of the individuals of INPUT with the allele frequencies PREFIX.K.P of\n"
                   "an earlier 'tarn admix' held fixed. Markers are matched to PREFIX.K.markers by ID\n"
                   "(by chromosome and position where there is none) and by alleles; a marker counting\n"
                   "the other allele is flipped. Writes OUT.K.Q and OUT.K.log.\n"
                   "\n"
                   "Options:\n"
                   "  --ref PREFIX.K            the fit to project onto (required)\n"
                   "  -o, --out OUT             prefix of the results (default: INPUT without its extension,\n"
                   "                            then .projected)\n"
                   "  --min-markers N           least number of matching markers (default 100)\n"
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
    };

    using front_usage = basic_front_usage<char>;
}

#endif
