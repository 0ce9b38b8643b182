# Compiler settings shared by every target of the project.
add_compile_options(-Wall -Wextra)
if(RAVLIN_WERROR)
  add_compile_options(-Werror)
endif()
if(RAVLIN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
# Coverage-guided fuzzing (clang): everything instrumented for libFuzzer,
# the fuzz targets linked with it (tests/fuzz, scripts/fuzz.sh).
option(RAVLIN_FUZZ "Build the fuzz targets with libFuzzer (clang)" OFF)
if(RAVLIN_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# ravlin_add_test(<name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable; its cases are registered with ctest one by one.
# Its main function (tests/support/TestMain.cpp) sets TZ=UTC for the program.
function(ravlin_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest ravlin_test_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  gtest_discover_tests(${name}
    PROPERTIES ENVIRONMENT "RAVLIN_BINARY_DIR=${PROJECT_BINARY_DIR}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# ravlin_add_tool_test(<name> SOURCES <files...> LIBS <targets...> [HELPERS <targets...>])
# A test of the ravlin executable (ravlin_add_test), built after ravlin and
# each helper target (a program or a library to preload), that finds them
# through macros of their paths: RAVLIN_EXE for ravlin, and each helper's
# name upper-cased (ravlin_slow_start: RAVLIN_SLOW_START).
function(ravlin_add_tool_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;HELPERS" ${ARGN})
  ravlin_add_test(${name} SOURCES ${T_SOURCES} LIBS ${T_LIBS})
  add_dependencies(${name} ravlin ${T_HELPERS})
  set(paths "RAVLIN_EXE=\"$<TARGET_FILE:ravlin>\"")
  foreach(helper IN LISTS T_HELPERS)
    string(TOUPPER ${helper} macro)
    list(APPEND paths "${macro}=\"$<TARGET_FILE:${helper}>\"")
  endforeach()
  target_compile_definitions(${name} PRIVATE ${paths})
endfunction()

# ravlin_add_library(<name> [DEPS <targets...>])
# A subsystem's library from the sources of its own folder (not its subfolders,
# which are subsystems of their own). Headers are included as "<folder>/<file>.h"
# relative to src/.
function(ravlin_add_library name)
  cmake_parse_arguments(L "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${L_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${L_DEPS})
  endif()
endfunction()
