# The house style: every C and C++ file of the repository as the project's .clang-format writes it.
if(NOT CMAKE_CROSSCOMPILING)
  find_program(ORVEN_CLANG_FORMAT NAMES clang-format clang-format-14 REQUIRED)
  add_test(NAME source_format
    COMMAND sh -c "git ls-files -z '*.c' '*.h' '*.cpp' '*.hpp' | xargs -0 '${ORVEN_CLANG_FORMAT}' --dry-run --Werror"
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  set_tests_properties(source_format PROPERTIES TIMEOUT 300)
endif()
