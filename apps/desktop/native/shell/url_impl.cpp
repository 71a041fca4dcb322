// Boost.URL is compiled once, here, for every translation unit of the program.
#include <boost/url/src.hpp>
