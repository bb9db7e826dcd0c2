# The Node.js the page's tools run on (the page's build, its tests, the MLS interoperability test's second
# member): the one scripts/setup puts in outils/node where the system's is older than 20 (Debian 12 ships 18),
# else the system's. TARVENN_NPM runs npm; the commands and tests that run Node put TARVENN_NODE_DOSSIER first
# in their PATH (tarvenn_avec_node below), so that the tools' own "env node" finds the same one.
set(TARVENN_NODE_OUTILS ${CMAKE_SOURCE_DIR}/outils/node/bin)
if(EXISTS ${TARVENN_NODE_OUTILS}/node AND EXISTS ${TARVENN_NODE_OUTILS}/npm)
    set(TARVENN_NODE ${TARVENN_NODE_OUTILS}/node)
    set(TARVENN_NPM ${TARVENN_NODE_OUTILS}/npm)
else()
    find_program(TARVENN_NODE_SYSTEME node)
    find_program(TARVENN_NPM_SYSTEME npm)
    set(TARVENN_NODE ${TARVENN_NODE_SYSTEME})
    set(TARVENN_NPM ${TARVENN_NPM_SYSTEME})
endif()
set(version_node "")
if(TARVENN_NODE)
    execute_process(COMMAND ${TARVENN_NODE} --version OUTPUT_VARIABLE version_node ERROR_QUIET
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
if(NOT TARVENN_NPM OR NOT version_node MATCHES "^v([0-9]+)\\." OR CMAKE_MATCH_1 LESS 20)
    message(FATAL_ERROR "interface : Node.js 20 ou plus récent est nécessaire pour construire l'interface "
                        "(trouvé : « ${version_node} »). Lancez scripts/setup (il en installe un dans outils/node).")
endif()
get_filename_component(TARVENN_NODE_DOSSIER ${TARVENN_NODE} DIRECTORY)
message(STATUS "Node.js ${version_node} : ${TARVENN_NODE}")

# The tests given run with that Node.js first in their PATH.
function(tarvenn_avec_node)
    set_tests_properties(${ARGN} PROPERTIES ENVIRONMENT_MODIFICATION "PATH=path_list_prepend:${TARVENN_NODE_DOSSIER}")
endfunction()
