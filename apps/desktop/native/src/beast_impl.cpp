// Beast and Asio's TLS layer are built in separate-compilation mode: their implementations are
// compiled once, here, for every translation unit of the program.
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
