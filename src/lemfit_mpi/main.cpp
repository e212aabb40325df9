/*
 * Runs the MPI fit with the double-precision Lemke improver, returning its result.
 */
#include "lemfit/improver.hpp"
#include "lemfit/usage.hpp"
#include "qf_mpi/mpi_entry.hpp"

int main(int argc, char** argv)
{
    return tarn::mpi_entry::fit<tarn::basic_lemke_improver<double>>(argc, argv, "lemfit-mpi", tarn::lemfit_usage("lemfit-mpi"));
}
