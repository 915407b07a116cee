# Precompiled headers for the builds that no compiler cache serves (CI on a fresh machine): each
# target parses the standard library, JSON and GoogleTest once instead of once per file, which is
# about 40 % of a sanitized test file's compile time. Off by default: ccache does not reuse a
# compile that reads a precompiled header, and the optimised build keeps checking that every file
# includes what it uses.
option(CORVANE_PCH "Precompile the common headers of every target (for builds without a compiler cache)" OFF)

set(CORVANE_PCH_COMMON <algorithm> <chrono> <cstdint> <filesystem> <functional> <map> <memory>
  <optional> <string> <string_view> <thread> <vector> <nlohmann/json.hpp>)

# Every library and executable defined in `dir` and below it; test executables get GoogleTest too.
function(corvane_precompile_headers dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(sources ${target} SOURCES)
    if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$" OR NOT sources)
      continue()
    endif()
    list(FILTER sources INCLUDE REGEX "\\.(cpp|cc|cxx)$")
    list(LENGTH sources count)
    if(count LESS 2)
      continue()  # one file gains nothing from a header compiled for it alone
    endif()
    set(headers ${CORVANE_PCH_COMMON})
    if(dir MATCHES "/tests(/|$)")
      list(APPEND headers <gtest/gtest.h>)
    endif()
    target_precompile_headers(${target} PRIVATE ${headers})
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    corvane_precompile_headers(${subdir})
  endforeach()
endfunction()
