# tarvenn_test(NAME GENRE <unit|integration|fenetre|interface> MODULE <folder> SOURCES ... LIBS ... [BUREAU]
#              [PARTS n])
# One GoogleTest program, run by CTest as one test that carries the kind and module labels.
# BUREAU runs it inside scripts/avec-bureau (Xvfb and a private D-Bus session).
# PARTS n deals the program's cases over n CTest tests, NAME_1 to NAME_n (GoogleTest's shards: every case in
# exactly one of them, new cases included), which CTest can run side by side: for long programs whose cases
# mostly wait on real peers. ${NAME}_ESSAIS lists the program's CTest tests, for the caller's own properties.
# The data the tests read (public test vectors, the SIP peers' configuration and scenarios): in the tree, so
# that a checkout alone tests itself.
set(TARVENN_DONNEES_TEST ${CMAKE_SOURCE_DIR}/tests/donnees)

function(tarvenn_test nom)
    cmake_parse_arguments(T "BUREAU" "GENRE;MODULE;PARTS" "SOURCES;LIBS" ${ARGN})
    if(NOT T_GENRE OR NOT T_MODULE)
        message(FATAL_ERROR "tarvenn_test(${nom}): GENRE and MODULE are required")
    endif()
    add_executable(${nom} ${T_SOURCES})
    target_link_libraries(${nom} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(${nom} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    # Tests set up and read the core's own record.
    tarvenn_interne(${nom} coeur)
    set(commande $<TARGET_FILE:${nom}>)
    if(T_BUREAU)
        set(commande ${CMAKE_SOURCE_DIR}/scripts/avec-bureau $<TARGET_FILE:${nom}>)
    endif()
    if(T_PARTS)
        set(essais "")
        foreach(part RANGE 1 ${T_PARTS})
            math(EXPR indice "${part} - 1")
            add_test(NAME ${nom}_${part} COMMAND ${commande})
            set_tests_properties(${nom}_${part} PROPERTIES ENVIRONMENT
                "GTEST_TOTAL_SHARDS=${T_PARTS};GTEST_SHARD_INDEX=${indice}")
            list(APPEND essais ${nom}_${part})
        endforeach()
    else()
        add_test(NAME ${nom} COMMAND ${commande})
        set(essais ${nom})
    endif()
    set(${nom}_ESSAIS ${essais} PARENT_SCOPE)
    set_tests_properties(${essais} PROPERTIES LABELS "${T_GENRE};${T_MODULE}" TIMEOUT 900)
    if(T_BUREAU)
        # A display server, a bus, a keyring and the web view's own processes: CTest counts two cores for them.
        set_tests_properties(${essais} PROPERTIES PROCESSORS 2)
    endif()
    if(T_GENRE STREQUAL "unit")
        set_property(GLOBAL APPEND PROPERTY TARVENN_TESTS_UNITAIRES ${nom})
    endif()
endfunction()
