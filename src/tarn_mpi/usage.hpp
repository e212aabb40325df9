/*
 * Holds the help texts as string literals, one function for the program and one for each command.
 * The front sends main() to standard output when help is asked for, and to standard error with
 * status 1 when the command is missing or unknown; admix() and project() answer --help after their
 * command. The literals are narrow, so the functions compile only for a TChar of char.
 */
#ifndef TARN_MPI_USAGE_HPP
#define TARN_MPI_USAGE_HPP

namespace tarn
{
    /// The help texts of tarn-mpi: what differs from tarn's commands; their
    /// options are tarn's, described by `tarn admix --help`.
    template <typename TChar>
    class basic_mpi_front_usage
    {
    public:
        // Adjacent literals join into one string that lives as long as the program, so the caller
        // frees nothing. It ends in a newline, and the front adds none.
        static const TChar* main()
        {
            // The text repeats rules kept elsewhere: basic_mpi_admix::_read_options refuses --cv,
            // --force and --supervised, and the front returns status 1 on failure. A change there
            // has to be made here too.
            return "Usage: mpirun -np N tarn-mpi admix [options] INPUT K...\n"
                   "       mpirun -np N tarn-mpi project [options] INPUT --ref PREFIX.K\n"
                   "\n"
                   "Runs 'tarn admix' or 'tarn project' with the markers split across N MPI\n"
                   "processes, for data that outgrow one machine. Every process reads INPUT; each\n"
                   "fits its share of the markers with the threads it is given. The first process\n"
                   "prints and writes the same files as the tarn command with the same options,\n"
                   "byte for byte (the log's times and its line naming the threads aside), at any\n"
                   "number of processes.\n"
                   "\n"
                   "Commands:\n"
                   "  admix INPUT K...          as 'tarn admix' (see tarn admix --help), but --cv,\n"
                   "                            --force and --supervised, which 'tarn admix' runs\n"
                   "                            on one process\n"
                   "  project INPUT --ref P.K   as 'tarn project' (see tarn project --help)\n"
                   "\n"
                   "Options:\n"
                   "  -h, --help                show this help\n"
                   "  -v, --version             show the version\n"
                   "\n"
                   "A failure is reported once and every process ends with status 1. Ctrl-C at\n"
                   "mpirun ends every process at once: the result files of earlier K stay, and\n"
                   "the K being fitted writes nothing. An interrupt sent to the processes\n"
                   "themselves ends the fit after its iteration, as in 'tarn admix'.\n";
        }

        // The three options named as left out are those that basic_mpi_admix refuses; the same
        // list stands in main(), so the two texts change together.
        static const TChar* admix()
        {
            return "Usage: mpirun -np N tarn-mpi admix [options] INPUT K...\n"
                   "\n"
                   "Estimates ancestry proportions Q and allele frequencies P for each K, as\n"
                   "'tarn admix' does, with the markers split across N MPI processes; it takes the\n"
                   "options of 'tarn admix' (see tarn admix --help) but --cv, --force and\n"
                   "--supervised.\n"
                   "\n"
                   "Options:\n"
                   "  -h, --help                show this help\n";
        }

        // No K is asked for on the command line, because the run takes it from the fit that --ref
        // names. No option is listed as left out, since basic_mpi_project refuses none of its own.
        static const TChar* project()
        {
            return "Usage: mpirun -np N tarn-mpi project [options] INPUT --ref PREFIX.K\n"
                   "\n"
                   "Estimates Q of the individuals of INPUT with the allele frequencies of an earlier\n"
                   "fit held fixed, as 'tarn project' does, with the matched markers split across N\n"
                   "MPI processes; it takes the options of 'tarn project' (see tarn project --help).\n"
                   "\n"
                   "Options:\n"
                   "  -h, --help                show this help\n";
        }
    };
}

#endif
