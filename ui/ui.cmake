# The page: `npm run build` (TypeScript check + Vite) into ui/dist, which the shell embeds, and its
# browser suite (Debian Chromium through playwright-core) as a ctest entry.
set(ORVEN_UI_DIR ${CMAKE_CURRENT_LIST_DIR})
set(ORVEN_UI_DIST ${ORVEN_UI_DIR}/dist)
# The files Prettier keeps (package.json's "format" script names the same).
set(ORVEN_UI_FORMATTED "src/**/*.{ts,tsx}" vite.config.ts)

if(ORVEN_BUILD_UI)
  find_program(ORVEN_NPM npm REQUIRED)
  file(GLOB_RECURSE _orven_ui_sources CONFIGURE_DEPENDS
    ${ORVEN_UI_DIR}/src/*
    ${ORVEN_UI_DIR}/public/*)
  add_custom_command(
    OUTPUT ${ORVEN_UI_DIST}/index.html
    # setup runs `npm ci`; a tree without node_modules, or with one older than its lock, gets it here.
    COMMAND sh -c "test node_modules/.package-lock.json -nt package-lock.json || '${ORVEN_NPM}' ci --no-audit --no-fund"
    COMMAND ${ORVEN_NPM} run build --silent
    WORKING_DIRECTORY ${ORVEN_UI_DIR}
    DEPENDS ${_orven_ui_sources}
      ${ORVEN_UI_DIR}/index.html ${ORVEN_UI_DIR}/package.json ${ORVEN_UI_DIR}/package-lock.json
      ${ORVEN_UI_DIR}/vite.config.ts ${ORVEN_UI_DIR}/tsconfig.json
      ${PROJECT_SOURCE_DIR}/config/deploy.json
    COMMENT "Building the page into ui/dist"
    VERBATIM)
  add_custom_target(orven_ui ALL DEPENDS ${ORVEN_UI_DIST}/index.html)
endif()

# One ctest entry per browser test file, so ctest runs them side by side. The page does not
# depend on the target system: a cross build leaves them to the native one.
if(ORVEN_BUILD_TESTS AND NOT CMAKE_CROSSCOMPILING AND (ORVEN_BUILD_UI OR EXISTS ${ORVEN_UI_DIST}/index.html))
  find_program(ORVEN_NODE node REQUIRED)
  file(GLOB _orven_ui_tests CONFIGURE_DEPENDS ${ORVEN_UI_DIR}/tests/*.test.mjs)
  foreach(_file IN LISTS _orven_ui_tests)
    get_filename_component(_name ${_file} NAME)
    string(REGEX REPLACE "\\.test\\.mjs$" "" _name ${_name})
    add_test(NAME ui_browser_${_name}
      COMMAND ${ORVEN_NODE} --test ${_file}
      WORKING_DIRECTORY ${ORVEN_UI_DIR})
    set_tests_properties(ui_browser_${_name} PROPERTIES
      TIMEOUT 1200
      ENVIRONMENT "ORVEN_UI_DIST=${ORVEN_UI_DIST};ORVEN_ARTIFACTS_DIR=${PROJECT_BINARY_DIR}/artifacts")
  endforeach()

  # The page's own checks, by the compiler of its lock file: the suites' default answers against
  # the catalogue of calls, exports that nothing imports, imports in a circle, and the catalogue
  # against the program's tables (which list the shell's facilities only where a shell is built);
  # and its TypeScript as the lock file's Prettier writes it (`npm run format` rewrites it).
  set(_orven_tsc ${ORVEN_UI_DIR}/node_modules/typescript/bin/tsc)
  add_test(NAME ui_default_answers
    COMMAND ${ORVEN_NODE} ${_orven_tsc} -p tests/tsconfig.json
    WORKING_DIRECTORY ${ORVEN_UI_DIR})
  add_test(NAME ui_dead_exports
    COMMAND ${ORVEN_NODE} tests/dead-exports.mjs
    WORKING_DIRECTORY ${ORVEN_UI_DIR})
  add_test(NAME ui_import_cycles
    COMMAND ${ORVEN_NODE} tests/import-cycles.mjs
    WORKING_DIRECTORY ${ORVEN_UI_DIR})
  add_test(NAME ui_format
    COMMAND ${ORVEN_NODE} node_modules/prettier/bin/prettier.cjs --check ${ORVEN_UI_FORMATTED}
    WORKING_DIRECTORY ${ORVEN_UI_DIR})
  set_tests_properties(ui_default_answers ui_dead_exports ui_import_cycles ui_format
    PROPERTIES TIMEOUT 300)
  if(ORVEN_BUILD_SHELL)
    add_test(NAME page_calls_match_program
      COMMAND ${ORVEN_NODE} tests/calls-match-program.mjs $<TARGET_FILE:orven-cli>
      WORKING_DIRECTORY ${ORVEN_UI_DIR})
    set_tests_properties(page_calls_match_program PROPERTIES TIMEOUT 300)
  endif()
endif()
