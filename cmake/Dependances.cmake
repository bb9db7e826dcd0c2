# Libraries found once for the whole tree; every one comes from a Debian package (scripts/setup).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL 3.0 REQUIRED)
find_package(CURL REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)

pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0 gio-unix-2.0)

# Standalone Asio, compiled once (asio_compile) instead of in every unit that includes it. Its configuration is
# the same for every unit of the tree, which the separate compilation requires, so the definitions are global.
# asio_ssl holds the TLS part, for the units that use asio::ssl.
# ASIO_DISABLE_STD_ALIGNED_ALLOC: otherwise Asio picks aligned_alloc/free or operator new/delete per unit,
# depending on whether a standard header came before its own, and a block allocated by one unit could be freed
# with the other pair by another; with it every unit allocates and frees with operator new/delete.
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_compile_definitions(ASIO_STANDALONE ASIO_NO_DEPRECATED ASIO_SEPARATE_COMPILATION ASIO_DISABLE_STD_ALIGNED_ALLOC)
add_library(asio_compile STATIC ${CMAKE_SOURCE_DIR}/cmake/asio/asio.cpp)
target_include_directories(asio_compile SYSTEM PUBLIC ${ASIO_INCLUDE_DIR})
target_link_libraries(asio_compile PUBLIC Threads::Threads)
add_library(asio_autonome INTERFACE)
target_link_libraries(asio_autonome INTERFACE asio_compile)
# g++ 12 takes the frames of asio's awaitable coroutines, allocated and freed by their own matching operators,
# for a mismatched new/delete pair once a coroutine is inlined at -O2; with Asio compiled apart it does so in
# more of the units that use coroutines, so every unit built against Asio leaves that warning out.
target_compile_options(asio_autonome INTERFACE -Wno-mismatched-new-delete)
add_library(asio_ssl STATIC ${CMAKE_SOURCE_DIR}/cmake/asio/asio_ssl.cpp)
target_link_libraries(asio_ssl PUBLIC asio_compile OpenSSL::SSL OpenSSL::Crypto)

# cpp-httplib serves the fake services of the tests. Debian builds it as a shared library: link it, with the
# definitions it was compiled with.
pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
add_library(httplib_tests INTERFACE)
target_link_libraries(httplib_tests INTERFACE PkgConfig::CPP_HTTPLIB OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
