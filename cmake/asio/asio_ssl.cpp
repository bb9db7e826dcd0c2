// Asio's TLS definitions, compiled once, for the units that use asio::ssl.
#include <asio/ssl/impl/src.hpp>
