/*
 * Passes the arguments on and returns the result as exit status.
 */
#include "tarn/front.hpp"

int main(int argc, char** argv)
{
    return tarn::front::main(argc, argv);
}
