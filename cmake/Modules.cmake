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

# tarvenn_interne(<target> <folder>...)
# Gives <target> the inner headers of each module folder of src/ named: src/<folder>/interne on its private
# include path (those headers are included as "<folder>/x.h" from there) and the mark TARVENN_INTERNE_<FOLDER>
# they check. Only the module's own targets and the tests and benchmarks that set up its records call it:
# anywhere else an inner header is not found, and named by a roundabout path it stops the compile. A target's
# unity batches hold its own sources only, so neither leaks to another target.
function(tarvenn_interne cible)
    foreach(dossier ${ARGN})
        if(NOT IS_DIRECTORY ${CMAKE_SOURCE_DIR}/src/${dossier}/interne)
            message(FATAL_ERROR "tarvenn_interne(${cible}): src/${dossier} has no inner headers")
        endif()
        string(TOUPPER ${dossier} marque)
        target_include_directories(${cible} PRIVATE ${CMAKE_SOURCE_DIR}/src/${dossier}/interne)
        target_compile_definitions(${cible} PRIVATE TARVENN_INTERNE_${marque})
    endforeach()
endfunction()

# tarvenn_nom_bibliotheque(<variable> <library> [<folders>...])
# The run-time name (SONAME) of the shared library lib<library>.so, for the code that loads it at its first
# use instead of linking it: <variable> is set to it, e.g. "libcurl.so.4".
function(tarvenn_nom_bibliotheque variable bibliotheque)
    find_library(TARVENN_FICHIER_${bibliotheque} NAMES ${bibliotheque} HINTS ${ARGN} REQUIRED)
    execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${TARVENN_FICHIER_${bibliotheque}} OUTPUT_VARIABLE entete
                    ERROR_QUIET)
    string(REGEX MATCH "SONAME +([^ \n]+)" soname "${entete}")
    if(NOT CMAKE_MATCH_1)
        message(FATAL_ERROR "no SONAME in ${TARVENN_FICHIER_${bibliotheque}}")
    endif()
    set(${variable} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()
