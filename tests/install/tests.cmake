# What make install, make uninstall, the bash completion and make deb give
# a user, each as install.NAME; the first and last need the win32 flavour's
# stub (skipped, 77, without it).
set(INSTALL_TESTS_DIR ${CMAKE_CURRENT_BINARY_DIR}/install)
add_test(NAME install.files
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/install-test ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
          "${UNSPOOL_WIN32_DIR}" ${INSTALL_TESTS_DIR}/files)
add_test(NAME install.completion
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/completion-test ${PROJECT_SOURCE_DIR} $<TARGET_FILE:unspool>
          ${INSTALL_TESTS_DIR}/completion)
add_test(NAME install.deb
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/deb-test ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
          "${UNSPOOL_WIN32_DIR}" ${INSTALL_TESTS_DIR}/deb)
set_tests_properties(install.files install.completion install.deb PROPERTIES
  SKIP_RETURN_CODE 77 TIMEOUT 300 LABELS install)
