// Every member of the tree controller, compiled whether or not a test calls it.
#include "mvgfit/tree_controller.hpp"

template class tarn::basic_tree_controller<double>;
