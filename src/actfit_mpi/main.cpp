/*
 * Runs the same active-set fit through the MPI entry point instead.
 */
#include "actfit/improver.hpp"
#include "actfit/usage.hpp"
#include "qf_mpi/mpi_entry.hpp"

int main(int argc, char** argv)
{
    return tarn::mpi_entry::fit<tarn::basic_active_set_improver<double>>(argc, argv, "actfit-mpi", tarn::actfit_usage("actfit-mpi"));
}
