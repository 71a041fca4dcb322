// Asio is built in separate-compilation mode: its implementation is compiled once, here, for every
// translation unit of the program.
#include <boost/asio/impl/src.hpp>
