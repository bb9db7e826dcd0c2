# tarvenn_module(<target> <sources>...)
# One library of the program under src/: static, its headers included as "folder/file.h" from src/ by itself
# and by whatever links it. The libraries it uses follow in target_link_libraries (PUBLIC: those its headers
# expose). Compile options that concern a dependency travel with that dependency's target instead of being
# repeated here: asio_autonome carries the coroutine warning setting to every unit built against Asio.
function(tarvenn_module nom)
    if(NOT ARGN)
        message(FATAL_ERROR "tarvenn_module(${nom}): no source")
    endif()
    add_library(${nom} STATIC ${ARGN})
    target_include_directories(${nom} PUBLIC ${CMAKE_SOURCE_DIR}/src)
endfunction()
