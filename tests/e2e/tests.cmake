# End-to-end tests: every tests/e2e/scenarios/*.e2e runs the real EXE of the
# win32 build under Wine in a virtual display (run-scenario), as e2e.NAME.
if(UNSPOOL_WIN32_DIR)
  file(GLOB E2E_SCENARIOS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/scenarios/*.e2e)
  foreach(scenario ${E2E_SCENARIOS})
    get_filename_component(name ${scenario} NAME_WE)
    add_test(NAME e2e.${name}
      COMMAND ${CMAKE_CURRENT_LIST_DIR}/run-scenario ${UNSPOOL_WIN32_DIR} ${PROJECT_BINARY_DIR}
              ${CMAKE_CURRENT_BINARY_DIR}/e2e ${scenario})
    set_tests_properties(e2e.${name} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300 LABELS e2e)
  endforeach()
endif()
