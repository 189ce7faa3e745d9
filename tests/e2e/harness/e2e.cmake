# End-to-end test registration, shared by every folder under tests/e2e/.
#
#   include(${PROJECT_SOURCE_DIR}/tests/e2e/harness/e2e.cmake)
#   ov_add_e2e_test(NAME startup_e2e FILE ${CMAKE_CURRENT_SOURCE_DIR}/startup.test.mjs
#                   [PROGRAM <path or generator expression>]   # default: orvex-kvt
#                   [ENV "NAME=value" ...])
#
# The test runs `node --test FILE` with OV_PROGRAM, OV_CERT_DIR (the folder of
# ORVEX_TEST_CA_FILE), OV_SOURCE_DIR and OV_ARTIFACTS set (and OV_SANITIZED=1 in
# a sanitizer build), under the resource
# lock "loopback_platform", with a 300 s limit and the label "e2e". Nothing is
# registered in a build without test certificates (the release configuration).
include_guard(GLOBAL)

find_program(OV_NODE node)

function(ov_add_e2e_test)
  cmake_parse_arguments(ARG "" "NAME;FILE;PROGRAM" "ENV" ${ARGN})
  if(NOT ARG_NAME OR NOT ARG_FILE)
    message(FATAL_ERROR "ov_add_e2e_test needs NAME and FILE")
  endif()
  if(NOT ORVEX_TEST_CA_FILE OR NOT OV_NODE)
    message(STATUS "e2e test ${ARG_NAME} not registered: needs node and the test certificates")
    return()
  endif()
  if(NOT ARG_PROGRAM)
    set(ARG_PROGRAM $<TARGET_FILE:orvex-kvt>)
  endif()
  get_filename_component(cert_dir ${ORVEX_TEST_CA_FILE} DIRECTORY)
  add_test(NAME ${ARG_NAME} COMMAND ${OV_NODE} --test ${ARG_FILE}
           WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  set(env "OV_PROGRAM=${ARG_PROGRAM}" "OV_CERT_DIR=${cert_dir}" "OV_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
      "OV_ARTIFACTS=${PROJECT_SOURCE_DIR}/tests/e2e/artifacts" ${ARG_ENV})
  if(ORVEX_SANITIZE)
    list(APPEND env "OV_SANITIZED=1")
  endif()
  set_tests_properties(${ARG_NAME} PROPERTIES
    ENVIRONMENT "${env}"
    RESOURCE_LOCK loopback_platform
    TIMEOUT 300
    LABELS e2e)
endfunction()
