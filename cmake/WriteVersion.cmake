# Writes engine_version.h into OUT_DIR with the project's version and, when
# SOURCE_DIR is a git checkout, its commit. Run at every build; the header is
# rewritten only when its text changes, so nothing recompiles otherwise.
#   cmake -DVERSION=... -DSOURCE_DIR=... -DOUT_DIR=... -P WriteVersion.cmake
set(commit "")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-parse --short=12 HEAD
                  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    set(commit "")
  endif()
endif()
set(text "#pragma once\n#define EXAM_ENGINE_VERSION \"${VERSION}\"\n#define EXAM_ENGINE_COMMIT \"${commit}\"\n")
set(file "${OUT_DIR}/engine_version.h")
set(old "")
if(EXISTS "${file}")
  file(READ "${file}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${file}" "${text}")
endif()
