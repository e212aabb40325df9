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
        static const TChar* main()
        {
            return "Usage: mpirun -np N tarn-mpi admix [options] INPUT K...\n"
                   "\n"
                   "Runs 'tarn admix' with the markers split across N MPI processes, for data that\n"
                   "outgrow one machine. Every process reads INPUT; each fits its share of the\n"
                   "markers with the threads it is given. The first process prints and writes the\n"
                   "same PREFIX.K.Q, .P, .markers and .log as 'tarn admix' with the same options,\n"
                   "byte for byte (the log's times and its line naming the threads aside), at any\n"
                   "number of processes.\n"
                   "\n"
                   "Commands:\n"
                   "  admix INPUT K...          as 'tarn admix' (see tarn admix --help), but --cv,\n"
                   "                            which 'tarn admix' runs on one process\n"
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

        static const TChar* admix()
        {
            return "Usage: mpirun -np N tarn-mpi admix [options] INPUT K...\n"
                   "\n"
                   "Estimates ancestry proportions Q and allele frequencies P for each K, as\n"
                   "'tarn admix' does, with the markers split across N MPI processes; it takes the\n"
                   "options of 'tarn admix' (see tarn admix --help) but --cv.\n"
                   "\n"
                   "Options:\n"
                   "  -h, --help                show this help\n";
        }
    };
}

#endif
