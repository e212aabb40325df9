// Explicit instantiations compile every member of the tree types, including
// those no test happens to call.
#include "mvgfit/newick_node.hpp"
#include "mvgfit/rerooted_tree.hpp"
#include "mvgfit/scanner.hpp"

template class tarn::basic_scanner<char>;
template class tarn::basic_newick_node<double>;
template class tarn::basic_tree_path<double>;
template class tarn::basic_rerooted_tree<double>;
