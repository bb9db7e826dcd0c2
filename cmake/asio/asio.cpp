// Asio's own definitions, compiled once for the whole tree (ASIO_SEPARATE_COMPILATION is defined everywhere).
#include <asio/impl/src.hpp>
