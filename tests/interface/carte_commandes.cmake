# Fails when the page's committed map of the commands no longer matches what the generator prints from the
# native table and the settings reader. Run by CTest: cmake -DGENERATEUR=<program> -DCARTE=<committed .ts> -DSORTIE=<scratch .ts> -P …
execute_process(COMMAND ${GENERATEUR} ${SORTIE} RESULT_VARIABLE resultat)
if(NOT resultat EQUAL 0)
    message(FATAL_ERROR "le générateur de la carte des commandes a échoué (${resultat})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SORTIE} ${CARTE} RESULT_VARIABLE difference)
if(NOT difference EQUAL 0)
    message(FATAL_ERROR "${CARTE} ne correspond plus à la table des commandes ou aux réglages : copiez la "
                        "carte générée (cmake --build <dossier> --target carte_commandes) et ajoutez le "
                        "fichier au commit.")
endif()
