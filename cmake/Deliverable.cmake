# lumora_deliverable(<target> FILE <file name> EXPORTS <version script> SOURCES ... [LIBS ...] [PROGRAM])
#
# A deliverable is a shared object (or the one program) with the system's own
# file name, built with hidden visibility and a version script that exports
# only its C entry points. Deliverables never link against each other.
function(lumora_deliverable target)
  cmake_parse_arguments(D "PROGRAM" "FILE;EXPORTS" "SOURCES;LIBS" ${ARGN})
  if(D_PROGRAM)
    add_executable(${target} ${D_SOURCES})
    set_target_properties(${target} PROPERTIES
      OUTPUT_NAME ${D_FILE}
      RUNTIME_OUTPUT_DIRECTORY ${LUMORA_OUTPUT_DIR}
      BUILD_RPATH "$ORIGIN")
  else()
    add_library(${target} MODULE ${D_SOURCES})
    get_filename_component(stem ${D_FILE} NAME_WE)
    set_target_properties(${target} PROPERTIES
      PREFIX ""
      OUTPUT_NAME ${stem}
      SUFFIX ".so"
      LIBRARY_OUTPUT_DIRECTORY ${LUMORA_OUTPUT_DIR})
    if(D_EXPORTS)
      target_link_options(${target} PRIVATE
        "-Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/${D_EXPORTS}"
        "-Wl,--no-undefined")
      set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/${D_EXPORTS})
    endif()
  endif()
  set_target_properties(${target} PROPERTIES
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${target} PRIVATE ${D_LIBS})
endfunction()

# lumora_test(<name> SOURCES ... [LIBS ...] [LABELS ...])
# A GoogleTest program run through ctest; tests find the deliverables through
# LUMORA_OUT and the emulator's hidapi stand-in through LUMORA_EMU_LIB.
function(lumora_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    LABELS "${T_LABELS}"
    ENVIRONMENT "LD_LIBRARY_PATH=${LUMORA_EMU_LIB_DIR};LUMORA_OUT=${LUMORA_OUTPUT_DIR};LUMORA_EMU_LIB=${LUMORA_EMU_LIB_DIR};LUMORA_BUILD=${CMAKE_BINARY_DIR};LUMORA_SOURCE=${CMAKE_SOURCE_DIR};${T_ENV}")
endfunction()
