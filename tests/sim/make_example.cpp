// Writes the bundled example data set: examples/three-populations.dgm and
// the Q and F it was drawn from. Run it with the examples directory as its
// one argument; example_test.cpp checks that the files match its output.

#include <fstream>
#include <iostream>
#include <string>

#include "sim/example.hpp"

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: tarn_make_example <examples-directory>\n";
        return 1;
    }
    const std::string dir = argv[1];
    const tarn::test::basic_simulator<double>::data data = tarn::test::example_data();
    const std::string files[][2] = {
        {dir + "/three-populations.dgm", data.dgm_text()},
        {dir + "/three-populations.true-q.txt", data.matrix_text(data.q)},
        {dir + "/three-populations.true-f.txt", data.matrix_text(data.f)},
    };
    for (const auto& file : files)
    {
        std::ofstream out(file[0], std::ios::binary);
        out << file[1];
        if (!out)
        {
            std::cerr << "cannot write " << file[0] << "\n";
            return 1;
        }
    }
    return 0;
}
