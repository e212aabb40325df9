/*
 * Passes the process's arguments to the front and returns its status.
 */
#include "tarn_mpi/mpi_front.hpp"

int main(int argc, char** argv)
{
    return tarn::mpi_front::main(argc, argv);
}
