# How the tree is compiled and linked: the compiler cache, the linker, the sanitizer build and the debug information
# of each kind of program. Nothing here changes what the programs do.
#
# No precompiled header: measured on this tree with g++ 12, loading one that holds the standard library, JSON,
# fmt, spdlog and Asio (180 MB) cost a unit as much CPU time as parsing those headers, so every unit that
# includes only part of them got slower, and the heavy ones gained nothing.

# The compiler cache, when installed (scripts/setup installs it), unless another launcher was chosen. ccache runs
# with the source folder as its base, so the paths inside it are hashed relative to the build folder and a clone
# in another folder reuses the same cache entries.
find_program(TARVENN_CCACHE ccache)
set(lanceur_ccache "")
if(NOT DEFINED CMAKE_CXX_COMPILER_LAUNCHER AND TARVENN_CCACHE)
    set(lanceur_ccache ${TARVENN_CCACHE})
elseif(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "(^|/)ccache$")
    set(lanceur_ccache ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()
if(lanceur_ccache)
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} ${lanceur_ccache})
    set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_CXX_COMPILER_LAUNCHER})
    # With debug information ccache also hashes the build folder, unless the debug information records it
    # relative to the source folder: then two clones hash the same.
    add_compile_options(-fdebug-prefix-map=${CMAKE_SOURCE_DIR}=.)
endif()

# The linker: lld when installed (scripts/setup installs it), unless another one was chosen. Measured on this tree,
# it links the program (200 MB with its debug information) four times faster than the default linker, and every
# change to a library relinks the program and each test program that uses it.
include(CheckLinkerFlag)
if(NOT CMAKE_EXE_LINKER_FLAGS MATCHES "-fuse-ld=")
    check_linker_flag(CXX -fuse-ld=lld TARVENN_LLD)
    if(TARVENN_LLD)
        add_link_options(-fuse-ld=lld)
    endif()
endif()

# Debug information of the program and its libraries: line tables (-g1) unless asked for in full. A crash report's
# backtrace gets its functions, files and lines from them; the full information (variables and types, for stepping
# through in a debugger) triples the objects and costs a third of the compile time: measured with g++ 12 on one
# batch of the core, 71 s of CPU and 24 MB with -g, 46 s and 7.8 MB with -g1.
option(TARVENN_DEBOGAGE_COMPLET "Full debug information (-g) in the program and its libraries" OFF)
if(NOT TARVENN_DEBOGAGE_COMPLET)
    foreach(langage C CXX)
        foreach(genre RELWITHDEBINFO DEBUG)
            string(REGEX REPLACE "(^| )-g( |$)" "\\1-g1\\2" CMAKE_${langage}_FLAGS_${genre}
                "${CMAKE_${langage}_FLAGS_${genre}}")
        endforeach()
    endforeach()
endif()

# The sanitizer build (scripts/test-sanitiseurs, in its own build folder): every unit and program built with
# AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer, any undefined behaviour a failure.
# Optimised at -O1, as the sanitizers' authors advise: the instrumented code keeps usable backtraces, runs
# about as fast, and compiles in two thirds of the time of -O2 (90 s of CPU instead of 136 s on one batch of the
# core, with -g1 in both).
option(TARVENN_SANITISEURS "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(TARVENN_SANITISEURS)
    foreach(langage C CXX)
        string(REGEX REPLACE "(^| )-O[23s]( |$)" "\\1-O1\\2" CMAKE_${langage}_FLAGS_RELWITHDEBINFO
            "${CMAKE_${langage}_FLAGS_RELWITHDEBINFO}")
    endforeach()
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
    # The instrumentation raises false warnings (gcc's manual advises against -Werror with sanitizers, naming
    # -Wmaybe-uninitialized): warnings stay on here but do not stop this build; the ordinary build, with the
    # same warnings, still fails on every one.
    add_compile_options(-Wno-error)
endif()

# Unity builds: the sources of each library and program, test programs and benchmarks included, are compiled in
# batches, one unit per batch, so the heavy headers they share (Asio, the standard library, JSON,
# fmt, spdlog) are parsed once per batch rather than once per file. A file that cannot share a unit (its own
# macros, conflicting using-declarations) sets SKIP_UNITY_BUILD_INCLUSION; files with their own compile options
# or definitions are left out by CMake itself. Names local to a file (anonymous namespace, static) must be
# specific to that file.
option(TARVENN_UNITE "Compile the sources of each target in batches (unity build)" ON)
set(TARVENN_UNITE_LOT 8 CACHE STRING "Number of sources per unity-build batch")

# The targets a folder and its subfolders define.
function(tarvenn_cibles_de dossier resultat)
    get_property(cibles DIRECTORY ${dossier} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(sous_dossiers DIRECTORY ${dossier} PROPERTY SUBDIRECTORIES)
    foreach(sous IN LISTS sous_dossiers)
        tarvenn_cibles_de(${sous} cibles_sous)
        list(APPEND cibles ${cibles_sous})
    endforeach()
    set(${resultat} ${cibles} PARENT_SCOPE)
endfunction()

# Applied once every folder is added. The program, banc and the engine gateway, and the libraries they share with
# the tests, keep their line tables (above). The test programs' own sources, their fakes and the
# benchmarks carry no debug information in the ordinary build: a failing check reports its file and line by itself, and a crash
# inside the libraries still has their lines. Measured on one test batch with g++ 12: 68 s of CPU and a 28 MB
# object with -g, 56 s and 8 MB with -g1, 47 s and 1.6 MB without. The sanitizer build keeps line tables (-g1)
# there, for the sanitizers' backtraces.
#
# The test programs and their fakes are optimised at -O1 in the ordinary build as in the sanitizer build: they are
# the checks, not the program, whose libraries keep -O2. Measured with g++ 12 on the heaviest test batch: 64 s of
# CPU at -O2, 46 s at -O1 (-O0, 37 s, makes objects five times larger and loses the warnings that need the
# optimiser's flow analysis). The benchmarks keep the program's -O2, since they time it.
function(tarvenn_construction)
    # tests_unitaires builds every unit-labelled test program (and what they run), for the sanitizer build.
    get_property(unitaires GLOBAL PROPERTY TARVENN_TESTS_UNITAIRES)
    add_custom_target(tests_unitaires)
    add_dependencies(tests_unitaires ${unitaires})

    # tarvenn_essais builds everything but the benchmarks: all that the tests run. scripts/test builds it first
    # and starts the tests, building the benchmarks beside them. A target left out of every build
    # (EXCLUDE_FROM_ALL: run only when asked for, as the one that writes into the sources) stays out.
    tarvenn_cibles_de(${CMAKE_SOURCE_DIR} cibles)
    add_custom_target(tarvenn_essais)
    foreach(cible IN LISTS cibles)
        get_target_property(dossier ${cible} SOURCE_DIR)
        get_target_property(genre ${cible} TYPE)
        get_target_property(hors_de_tout ${cible} EXCLUDE_FROM_ALL)
        if(NOT dossier MATCHES "^${CMAKE_SOURCE_DIR}/bench(/|$)" AND NOT genre STREQUAL "INTERFACE_LIBRARY"
           AND NOT cible STREQUAL "tests_unitaires" AND NOT hors_de_tout)
            add_dependencies(tarvenn_essais ${cible})
        endif()
    endforeach()

    foreach(cible IN LISTS cibles)
        get_target_property(genre ${cible} TYPE)
        if(NOT genre MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$")
            continue()
        endif()
        get_target_property(dossier ${cible} SOURCE_DIR)
        if(TARVENN_UNITE)
            set_target_properties(${cible} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TARVENN_UNITE_LOT})
            # gcc warns when a type in a header uses a type of an anonymous namespace; in a batch every source is
            # included from the batch's file and so counts as a header, and each coroutine or lambda over a
            # file-local type would be reported. The build without batches (TARVENN_UNITE=OFF) keeps the check.
            target_compile_options(${cible} PRIVATE -Wno-subobject-linkage)
        endif()
        if(dossier MATCHES "^${CMAKE_SOURCE_DIR}/(tests|bench)(/|$)")
            if(TARVENN_SANITISEURS)
                target_compile_options(${cible} PRIVATE -g1)
            else()
                target_compile_options(${cible} PRIVATE -g0)
            endif()
        endif()
        if(dossier MATCHES "^${CMAKE_SOURCE_DIR}/tests(/|$)" AND NOT TARVENN_SANITISEURS
           AND CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Release)$")
            target_compile_options(${cible} PRIVATE -O1)
        endif()
    endforeach()
endfunction()
