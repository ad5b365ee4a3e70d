# End-to-end tests: every tests/e2e/scenarios/*.e2e runs the real EXE of the
# win32 build under Wine in a virtual display (run-scenario), as e2e.NAME; a
# scenario with a line "@locales LOCALE..." runs once in each, as
# e2e.NAME.LANGUAGE.
if(UNSPOOL_WIN32_DIR)
  file(GLOB E2E_SCENARIOS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/scenarios/*.e2e)
  foreach(scenario ${E2E_SCENARIOS})
    get_filename_component(name ${scenario} NAME_WE)
    file(STRINGS ${scenario} locales REGEX "^@locales ")
    string(REGEX REPLACE "^@locales +" "" locales "${locales}")
    separate_arguments(locales)
    if(NOT locales)
      set(locales "-")
    endif()
    foreach(locale ${locales})
      set(test e2e.${name})
      set(locale_arg)
      if(NOT locale STREQUAL "-")
        string(REGEX REPLACE "\\..*" "" language ${locale})
        set(test e2e.${name}.${language})
        set(locale_arg ${locale})
      endif()
      add_test(NAME ${test}
        COMMAND ${CMAKE_CURRENT_LIST_DIR}/run-scenario ${UNSPOOL_WIN32_DIR} ${PROJECT_BINARY_DIR}
                ${CMAKE_CURRENT_BINARY_DIR}/e2e ${scenario} ${locale_arg})
      set_tests_properties(${test} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300 LABELS e2e)
    endforeach()
  endforeach()

  # Every archive of the peer corpus through the EXE and through unspool
  # extract on the host (host_extract), compared (run-corpus); in shards, one
  # Wine session each, as e2e.corpus.K.
  add_executable(host_extract ${CMAKE_CURRENT_LIST_DIR}/host_extract.cpp)
  target_link_libraries(host_extract PRIVATE unspool_commands)
  set(CORPUS_SHARDS 6)
  foreach(shard RANGE 1 ${CORPUS_SHARDS})
    add_test(NAME e2e.corpus.${shard}
      COMMAND ${CMAKE_CURRENT_LIST_DIR}/run-corpus ${UNSPOOL_WIN32_DIR} ${PROJECT_BINARY_DIR}
              $<TARGET_FILE:host_extract> ${UNSPOOL_CORPUS_DIR} ${CMAKE_CURRENT_BINARY_DIR}/e2e
              ${shard} ${CORPUS_SHARDS})
    set_tests_properties(e2e.corpus.${shard} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300 LABELS e2e)
  endforeach()
endif()
