/*
 * Supplies the help text of tarn's front command: one text for the program as a whole and one for
 * each of four subcommands. The functions are static and stateless, so they can be called in any
 * order and need no object. Each returns a pointer to a single string literal, which lives as long
 * as the program and must not be freed or written to. Nothing here parses options: defaults,
 * limits and file names appear as plain words, so a change to the behaviour they describe has to
 * be repeated here by hand. The texts also lean on one another, as the project and tree texts send
 * the reader to admix for option forms and input formats.
 */
#ifndef TARN_FRONT_USAGE_HPP
#define TARN_FRONT_USAGE_HPP

namespace tarn
{
    /// The help texts of tarn and its subcommands.
    template <typename TChar>
    class basic_front_usage
    {
    public:
        // The summary shown for tarn itself. A command built into tarn needs a line in this list,
        // because the paragraph below it tells the reader that a name not listed is run as a
        // separate program: 'tarn foo' would be looked up as tarn-foo.
        static const TChar* main()
        {
            // The adjacent literals are joined at compile time into one string, so each piece
            // carries its own \n; leaving one out runs two help lines together, and a comma
            // between pieces would make the return yield only the last one. Descriptions start
            // after 28 characters. That is why fstats shows "--pops L": with LABELS written out,
            // its entry would fill all 28 and touch its description, while the shorter tree entry
            // has room for the full word.
            return "Usage: tarn <command> [arguments]\n"
                   "\n"
                   "Commands:\n"
                   "  admix INPUT K...          estimate ancestry proportions (Q) and allele frequencies (P)\n"
                   "  project INPUT --ref P.K   estimate Q of new samples against a fitted P\n"
                   "  fstats INPUT --pops L     f2, f3 and f4 statistics of labelled populations\n"
                   "  sweep ...                 fit a range of K from several seeds and choose K\n"
                   "  tree INPUT --pops LABELS  the tree of the populations, and admixture events on it\n"
                   "  help [command]            show this help, or a command's\n"
                   "\n"
                   "Any other command 'tarn NAME' runs the program tarn-NAME found beside tarn or on PATH.\n"
                   "\n"
                   "Options:\n"
                   "  -h, --help                show this help\n"
                   "  -v, --version             show the version\n";
        }

        // The longest text, and the reference for others: project points here for the forms
        // options take, and tree for the kinds of INPUT. Rewording or removing the input list or
        // the paragraph on option values therefore changes what those two texts promise as well.
        // The literals are narrow, so the returned pointer converts to const TChar* only when
        // TChar is char, as in the front_usage alias.
        static const TChar* admix()
        {
            // Some entries are clearer with numbers. With --runs 3 --seed 5 the starts use seeds
            // 5, 6 and 7, unless one would repeat a start. Under --supervised, labels b, a and c
            // are sorted, so a is component 1, b is 2 and c is 3; K = 5 then leaves two components
            // without a label, and K = 2 is too small. -mi and -mt take no joined value, since a
            // short option may have its value attached and -mi already has the shape of -m
            // followed by i. Status 130 is the shell convention of 128 plus 2, the number of
            // SIGINT.
            return "Usage: tarn admix [options] INPUT K...\n"
                   "\n"
                   "Estimates ancestry proportions Q and allele frequencies P for each K and writes\n"
                   "PREFIX.K.Q (individuals x K), PREFIX.K.P (markers x K), PREFIX.K.markers,\n"
                   "PREFIX.K.log and the fit's record PREFIX.K.json.\n"
                   "\n"
                   "Arguments:\n"
                   "  INPUT                     a PLINK fileset (.bed or its prefix), a VCF or BCF (.vcf,\n"
                   "                            .vcf.gz, .bcf), a .dgm, a .lgm or a beagle file (.beagle,\n"
                   "                            .beagle.gz); a VCF, BCF or beagle file of another name\n"
                   "                            by what it holds\n"
                   "  K                         one value (3), a list (2,4,6) or a range (2-8); K = 1 gives\n"
                   "                            the allele frequencies\n"
                   "\n"
                   "Options:\n"
                   "  -o, --out PREFIX          prefix of the results (default: INPUT without its extension;\n"
                   "                            results there that another input of that name may have\n"
                   "                            written, hm3.bcf beside hm3.vcf.gz, are not replaced)\n"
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
                   "  --keep-nonautosomal       fit markers on X, Y, XY and MT too, as if diploid (by default\n"
                   "                            they are left out and counted)\n"
                   "  -q, --quiet               no progress line and no report on the screen\n"
                   "  -h, --help                show this help\n"
                   "  -v, --version             show the version\n"
                   "\n"
                   "  A value follows its option (--cv 10) or is joined to it (--cv=10, -c10; not to -mi\n"
                   "  or -mt); \"--\" ends the options. A count is a whole number.\n"
                   "\n"
                   "Results:\n"
                   "  A set of results is never written onto a file of INPUT's set (its .bim, .fam,\n"
                   "  .markers, ...). One tarn admix at a time writes into a prefix: a second one is\n"
                   "  refused while the first holds the lock .PREFIX.lock beside the results.\n"
                   "\n"
                   "Interrupting:\n"
                   "  The first Ctrl-C ends the current fit at its last complete iteration and writes its\n"
                   "  results, marked as interrupted in the log and the record, and tarn exits with status\n"
                   "  130; no further K starts. Where PREFIX.K.* holds earlier results (a converged fit,\n"
                   "  or one without a record), those are kept and the interrupted ones are written\n"
                   "  beside them as PREFIX.K.interrupted.*. A second Ctrl-C ends tarn at once.\n";
        }

        // Two usage lines, because the populations come either from labelled individuals (--pops)
        // or from the components of an earlier admix fit (--from), and the second form takes no
        // INPUT. Letters and defaults are not shared with the other subcommands: -m is --events
        // here but --method in admix and project, and threads default to 1 rather than to the CPUs
        // available.
        static const TChar* tree()
        {
            // The noise term p(1-p)/(2n-1) treats n diploid individuals as 2n sampled alleles: p =
            // 0.5 and n = 10 give 0.25/19, about 0.013, and a larger n shrinks it. The limits of 8
            // and 9 populations follow the count of unrooted binary trees, which is 10395 for 8
            // leaves and 135135 for 9. They are written in both the opening paragraph and the
            // --search entry, so change them together. An event whose gain equals --min-gain also
            // ends the search, so at the default of 0 an event that gains nothing is not added.
            return "Usage: tarn tree [options] INPUT --pops LABELS\n"
                   "       tarn tree [options] --from PREFIX.K\n"
                   "\n"
                   "Finds the tree of the populations whose Gaussian drift model fits their allele\n"
                   "frequencies best (the covariance model of mvgfit, on S = sum_j x_j x_j' / c_j),\n"
                   "then adds up to M admixture events, each the pulse that raises the log\n"
                   "likelihood most. Up to 8 populations every tree is fitted; beyond, hill-climbs\n"
                   "by subtree moves start from stepwise additions in random orders.\n"
                   "With --from, the populations are the K components of an earlier 'tarn admix'\n"
                   "(PREFIX.K.P, .Q and .markers; mu is the fit's allele frequency, no sampling noise).\n"
                   "Each population's sampling noise, p(1-p)/(2n-1) per marker, is a fixed part\n"
                   "of the fitted covariance.\n"
                   "\n"
                   "Writes OUT.tree (Newick; the root's two edges as one length on its first child),\n"
                   "OUT.edges (parent, child, value, kind: drift, pulse or admixture weight, and\n"
                   "the parameter's name in OUT.agi),\n"
                   "OUT.agi (the graph's covariance for mvgfit --ain, rooted at the first population,\n"
                   "each parameter scaled so that mvgfit's start, 0.5, is the fitted graph),\n"
                   "OUT.residuals (observed and fitted distances of every pair, jackknife z) and\n"
                   "OUT.treelog.\n"
                   "\n"
                   "INPUT: any input tarn admix takes; LABELS: one population label per individual\n"
                   "       and line, '-' or an empty line for none.\n"
                   "\n"
                   "Options:\n"
                   "  --pops LABELS             the individuals' populations\n"
                   "  --from PREFIX.K           the components of a fit instead of populations\n"
                   "  -o, --out OUT             prefix of the results (default: INPUT without its\n"
                   "                            extension, or PREFIX.K)\n"
                   "  -m, --events M            admixture events to add (default 0, at most 20)\n"
                   "  --min-gain X              stop when an event gains at most X log likelihood\n"
                   "                            (default 0)\n"
                   "  --root NAME               root on the edge of the outgroup NAME (default: the\n"
                   "                            midpoint of the longest path)\n"
                   "  --starts N                hill-climb starts (default 10)\n"
                   "  --search KIND             auto (every tree up to 8 populations, else hill-climbs),\n"
                   "                            exhaustive (up to 9 populations) or climb\n"
                   "  -s, --seed S              seed of the starts' orders (default 1)\n"
                   "  --block-size SIZE         jackknife blocks: N markers or X Mb (default 5Mb where\n"
                   "                            markers have positions, else 500 markers)\n"
                   "  --write-f                 also write OUT.F, the frequencies for mvgfit --ain\n"
                   "  -t, --threads N           threads (default 1); results do not depend on it\n"
                   "  -h, --help                show this help\n";
        }

        // Describes the one subcommand that estimates Q alone, with P read from an earlier admix
        // fit. Its --ref takes the prefix including K, as in PREFIX.3, from which both PREFIX.3.P
        // and PREFIX.3.markers are named; the second is what lets markers of a different input be
        // matched to the rows of the first.
        static const TChar* project()
        {
            // A/T and C/G markers get their own option because complementing their alleles gives
            // the same pair: A/T read from the other strand is T/A, so the alleles alone cannot
            // tell a strand change from a swap of the counted allele. For A/G the other strand
            // reads T/C, which is distinguishable. The text says such markers are counted, and
            // --drop-ambiguous leaves them out. --init accepts a single value here, since only Q
            // has a start when the frequencies are held fixed.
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
                   "  --init random             the start of Q (the only one: F is the fit's, held fixed)\n"
                   "  -t, --threads N           threads (default: the CPUs this process may use)\n"
                   "  -e, --tolerance X         as for tarn admix (default 1e-10)\n"
                   "  -mi, --max-iterations N   iteration cap (default 2000)\n"
                   "  -mt, --max-time SECONDS   time limit (default: none)\n"
                   "  --no-accelerate           plain iterations, without extrapolation\n"
                   "  --keep-nonautosomal       use markers on X, Y, XY and MT too\n"
                   "  -q, --quiet               no progress line and no report on the screen\n"
                   "  -h, --help                show this help\n"
                   "  -v, --version             show the version\n"
                   "\n"
                   "Options take the forms tarn admix takes (see tarn admix --help). The results never\n"
                   "replace a file of the fit or of INPUT.\n";
        }

        // The LABELS file is tied to INPUT by order alone, one line per individual, so a line for
        // an individual in no population must still be present, as '-' or empty; dropping it would
        // shift the labels after it. The tree text states the same convention, so keep the two in
        // step.
        static const TChar* fstats()
        {
            // The amount of output grows quickly with the populations. Four of them give 6 pairs
            // for f2, 12 f3 values (4 targets, each with 3 pairs of the others) and, with --f4
            // all, 3 f4 values from one quartet in its three pairings; five give 10, 30 and 15. A
            // plain --block-size counts markers and one ending in Mb measures distance, so 5 and
            // 5Mb mean very different blocks. The mark for admixture needs both a negative f3 and
            // Z below -3.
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
