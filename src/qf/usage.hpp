/*
 * Builds one help text by joining four fixed literals with two strings that the caller supplies.
 * The literals are cut exactly where a caller's string goes in, so each cut falls in mid-line or
 * at a line start, and the spaces and newlines at the edges of the pieces are part of the layout.
 * The joining adds no separators of its own, which means a change to the edge of one piece alters
 * how its neighbour prints. Nothing is kept between calls: the literals are constants, and every
 * call builds a new string.
 */
#ifndef QF_USAGE_HPP
#define QF_USAGE_HPP

#include <string>

namespace tarn
{
    /// The --help text of the two Q/F programs, which differ only in their
    /// name and in the two lines that name their solver. Printed byte for
    /// byte; scripts and users compare it, so edit with care.
    template <typename TChar>
    class basic_qf_usage
    {
    public:
        /// program appears in the synopsis and the example; solver is the
        /// two lines ending the paragraph on the method, newlines included.
        static std::basic_string<TChar> text(const TChar* program, const TChar* solver)
        {
            // Copies the literal into a string that owns its storage, so the appends below never
            // touch the shared constant. The order of the appends is the order of the printed
            // page.
            std::basic_string<TChar> out = _head;
            // Lands on the synopsis line, straight after the two spaces that end the piece before
            // it. Both program and solver must be non-null and null-terminated, because the append
            // reads characters up to the terminator.
            out += program;
            // Its first character is the space that parts the program name from its arguments: a
            // program named abc gives "  abc [options] <g-matrix>".
            out += _options;
            // Starts at column zero, since the piece before it ends with a newline. The text is
            // inserted as it stands, without wrapping or indenting, so the caller has to supply
            // the two-space indent that the rest of the paragraph uses.
            out += solver;
            // Opens with a newline of its own. After a solver text that ends in a newline this
            // prints as the blank line before the next heading; without that final newline it
            // would only end the solver's line, and the blank line would be lost.
            out += _examples;
            // The second use of the name follows the "$ " prompt, completing the sample command on
            // the same line.
            out += program;
            out += _tail;
            // Returned by value, so the result stays valid after the caller's program and solver
            // buffers are gone.
            return out;
        }

    private:
        // The text starts right after the opening parenthesis, so no blank line comes before
        // USAGE, and it ends in two spaces with no newline so that the program name continues the
        // line. The literals here carry no encoding prefix, so they convert to const TChar* only
        // when TChar is char.
        static constexpr const TChar* _head = R"tarn_usage(USAGE
  )tarn_usage";

        // Raw literals print their line breaks and leading spaces as typed, which is why the text
        // ignores the indentation of the code around it; re-indenting it would change the output.
        // The custom delimiter lets the text hold parentheses and quotes freely. Descriptions
        // start after 32 characters, and continuation lines repeat that margin as spaces. Limits
        // and defaults such as 1.0e-6 and 1024 are typed in by hand, so a change to the option
        // handling does not show up here by itself.
        static constexpr const TChar* _options = R"tarn_usage( [options] <g-matrix>

ARGUMENTS
  g-matrix                      the path to a genotype matrix; the format of
                                the file is determined based on the extension,
                                .dgm (discrete genotype matrix) or
                                .lgm (likelihood genotype matrix)

OPTIONS
  --epsilon,-e                  indicates the next argument is the epsilon
                                value; i.e. the minimum difference between
                                likelihood calculations per iteration; this
                                value must be greater than or equal to zero
  --help,-h                     shows this help message and exits
  --f-epsilon,-fe               indicates the next argument is the epsilon used
                                to clamp values of the allele frequency matrix
                                between (0 + fe) and (1 - fe); if unspecified,
                                this value defaults to 1.0e-6; the value must
                                be greater than 0.0 and less than 0.1
  --fin,-fi                     indicates the next argument is the path to the
                                initial F matrix; this option cannot be used
                                with the --fin-force option
  --fin-force,-fif              indicates the next argument is the path to a
                                portion of the initial F matrix; this option
                                cannot be used with the --fin option
  --fixed-f,-ff                 indicates the optimizer should not optimize the
                                specified F matrix
  --fixed-q,-fq                 indicates the optimizer should not optimize the
                                specified Q matrix
  --fout,-fo                    indicates the next argument is the path to the
                                computed F matrix
  --force,-fg                   indicates the next argument is the path to a
                                file identifying an assignment of components
                                for each individual and a range of Q values for
                                each component
  --frequency-bounds,-frb       indicates the algorithm applies bounds between
                                1 / (2n + 1) and 1 - (1 / (2n + 1)) for allele
                                frequencies, where n is the number of
                                individuals; without this flag, this bounds
                                are set to 0 and 1
  --ksize,-k                    indicates the next argument is the number of
                                components; this value must be at least one
  --max-iterations,-mi          indicates the next argument is the maximum
                                number of iterations to execute the algorithm;
                                this value must be greater than or equal to
                                zero
  --max-time,-mt                indicates the next argument is the maximum time
                                in seconds to execute the algorithm; this value
                                must be greater than or equal to zero
  --qin,-qi                     indicates the next argument is the path to the
                                initial Q matrix
  --qout,-qo                    indicates the next argument is the path to the
                                computed Q matrix
  --seed,-s                     indicates the next argument is the seed for the
                                random number generator
  --threads,-t                  indicates the next argument is the number of
                                threads; if unspecified, this value defaults to
                                1; the value must be at least 1 and at most
                                1024; the results are the same for any number
                                of threads
  --accelerate,-a               indicates the optimizer extrapolates from
                                pairs of iterations (SQUAREM) in order to reach
                                the optimum in fewer iterations; each table row
                                then stands for one cycle of three iterations
                                and one extrapolation, and --epsilon and
                                --max-iterations count these rows
  --init,-in                    indicates the next argument is how the Q and F
                                that are not given are drawn: random (the
                                default) or svd, a start from a truncated
                                singular value decomposition of the genotypes
                                refined by alternating least squares; svd
                                takes hard calls (a .dgm or .bed) and none of
                                --qin, --fin, --fin-force, or --force

  At least one of --ksize, --qin, --fin, or --force must be specified in order
  to determine the number of components (K).

DESCRIPTION
  Under the assumption of Hardy Weinberg Equilibrium, the likelihood of
  assigning an observed genotype g in individual i at locus j to component k
  is a function of the allelic frequency f_kj of the locus at k and the
  fraction of the genome of the individual q_ik that comes from that
  component.  We thus consider the likelihood of the ancestral component
  proportions vector Q and their vector of allele frequencies F.  In
  particular, if we denote K as the number of ancestry components, I as the
  number of individuals, and J as the number of polymorphic sites among the I
  individuals, then the probability of observing the genotype is:

  sum_i sum_j {
    g_ij * ln[sum_k (q_ik * f_kj)] +
    (2 - g_ij) * ln[sum_k (q_ik * (1 - f_kj))]
  }

  To estimate Q and F, we follow Newton's method.  In general, we can
  approximate a function F with its second order Taylor expansion F_T.  To
  solve this inequality- and equality-constraint quadratic optimization
  problem, first we derive the first and second differentials for lnP1(Q, F)
)tarn_usage";

        // The samples must agree with the formats they explain. With K = 3, each range matrix is
        // headed "6 1" because it holds 2K = 6 values: for population 0, component 0 lies between
        // its minimum 0.4 and its maximum 1.0, the first and fourth values. The assignments count
        // populations from zero, and there are 15 of them to match the header. The trailing "$ "
        // has no newline, as the program name comes next.
        static constexpr const TChar* _examples = R"tarn_usage(
  [Command-Line Output]

  Unless the --quiet option is specified, the program writes tabular
  information to standard output.  Each iteration, the program writes a row
  with the following information:

  1. iteration Number
  2. seconds expired during the iteration
  3. log-likelihood after the iteration
  4. delta log-likelihood from the previous iteration

  [Notation]

  K := Number of Components
     This value must be greater than or equal to one.

  I := Number of Individuals
     This value must be greater than or equal to one.

  J := Number of Markers
     This value must be greater than or equal to one.

  G := [I x J] Discrete or Likelihood Genotype Matrix
       dgm consists of integer values ranging from 0 to 3, inclusive.
         0 := major-major allele
         1 := major-minor allele
         2 := minor-minor allele
         3 := missing allele information
       lgm with three floating-point value matrices in the following order.
         n x m matrix, values 0.0 to 1.0 for minor-minor
         n x m matrix, values 0.0 to 1.0 for major-minor
         n x m matrix, values 0.0 to 1.0 for major-major

  F := [K x J] Frequency Matrix
     This matrix consists of floating-point values ranging from 0 to 1.

  Q := [I x K] Proportion Matrix
     This matrix consists of floating-point values ranging from 0 to 1.  Each
     row sums to 1.0.

  [Matrix File Format]

  A matrix file is an ASCII file in the following format.  All values are
  separated by white-space.  The first value indicates the number of rows, the
  second value indicates the number of columns, and then the remaining values
  represent the values of the matrix in row-major order.  For example, the
  following represents a matrix with 2 rows and 4 columns:

  2 4
  1.0  2.0  3.0  4.0
  5.0  6.0  7.0  8.0

  In the case of the likelihood genotype matrix, three individual matrices
  exist within the file representing minor-minor, major-minor, and major-major
  allele frequencies. For example, the following represents a matrix with
  2 rows (individuals) and 4 columns (markers):

  2 4
  0.1  0.2  0.3  0.4
  0.5  0.6  0.7  0.8
  2 4
  0.9  0.8  0.7  0.6
  0.5  0.4  0.3  0.2
  2 4
  0.1  0.9  0.2  0.8
  0.3  0.7  0.4  0.6

  [Forced-Grouping File Format]

  A forced-grouping file is an ASCII file in the following format.  All values
  are separated by whitespace, and lines beginning with '#' are treated as
  comments and ignored.  The first value indicates the number of individuals
  (N), the second value indicates the number of components (K), the next N
  values represent the population index for each individual, and the remaining
  values represent matrices of ranges for the Q matrix.  Each matrix is
  [2K x 1] in which the first K values indicate the minimum Q values, and the
  last K values indicate the maximum Q values.  For example, the following
  represents a forged-grouping of 15 individuals in 3 components:

  # 'I' Individuals and 'K' Components
  15 3

  # Component Assignments per Individual
  0 1 2 0 0 0 1 1 1 0 0 1 2 2 2

  # Population 0
  6 1
  0.4  0.0  0.0
  1.0  1.0  1.0

  # Population 1
  6 1
  0 0  0.4  0.0
  1.0  1.0  0.1

  # Population 2
  6 1
  0.0  0.0  0.4
  1.0  0.1  1.0

EXAMPLES
  $ )tarn_usage";

        // Begins with the space after the program name. The sample run follows the four columns
        // described under Command-Line Output, and its numbers fit together: -mi 5 gives rows 0 to
        // 5, and the last column is the rise in log-likelihood over the row above, so row 1 shows
        // -2334222.638 + 3119424.845 = 785202.207. Row 0 has no earlier value to compare with and
        // leaves that column empty. Anyone replacing a row has to recompute the differences on
        // both sides of it.
        static constexpr const TChar* _tail = R"tarn_usage( -k 4 -qo ./qout.matrix -fo ./fout.matrix -mi 5 ./g.dgm
  seed: 3964111000

  0    0.027389    -3.119424845029e+06
  1    0.864429    -2.334222638280e+06    7.852022067495e+05
  2    0.837323    -2.295676472449e+06    3.854616583094e+04
  3    0.745620    -2.260783781893e+06    3.489269055576e+04
  4    0.703584    -2.231310220386e+06    2.947356150691e+04
  5    0.693284    -2.205170273510e+06    2.613994687624e+04

  Writing Q matrix to ./qout.matrix
  Writing F matrix to ./fout.matrix

BUGS
  Report problems to the tarn developers at
  <tarn-dev@lists.tarn-project.org>.

Copyright (c) 2026 the tarn developers
)tarn_usage";
    };
}

#endif
