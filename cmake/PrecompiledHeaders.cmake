# Precompiled headers for the builds that no compiler cache serves (CI on a fresh machine): the
# standard library, JSON and GoogleTest are parsed once for the whole build instead of once per
# file, which is about 40 % of a sanitized test file's compile time. Off by default: ccache does not
# reuse a compile that reads a precompiled header, and the optimised build keeps checking that every
# file includes what it uses.
option(CORVANE_PCH "Precompile the common headers of every target (for builds without a compiler cache)" OFF)

set(CORVANE_PCH_COMMON <algorithm> <chrono> <cstdint> <filesystem> <functional> <map> <memory>
  <optional> <string> <string_view> <thread> <vector> <nlohmann/json.hpp>)

# One header compiled for all the core's libraries and tools, one more with GoogleTest for the
# tests: a target reuses it when its own flags match. Targets built on Qt are compiled as position-
# independent code, which a header compiled without it cannot serve, so each of them compiles its
# own, with its Qt module in it.
function(corvane_precompile_headers dir)
  add_library(corvane_pch_core STATIC ${PROJECT_SOURCE_DIR}/cmake/PrecompiledHeaders.cpp)
  target_link_libraries(corvane_pch_core PRIVATE corvane_options nlohmann_json::nlohmann_json)
  target_precompile_headers(corvane_pch_core PRIVATE ${CORVANE_PCH_COMMON})
  if(TARGET GTest::gtest)
    add_library(corvane_pch_tests STATIC ${PROJECT_SOURCE_DIR}/cmake/PrecompiledHeaders.cpp)
    target_link_libraries(corvane_pch_tests PRIVATE corvane_options nlohmann_json::nlohmann_json GTest::gtest)
    target_precompile_headers(corvane_pch_tests PRIVATE ${CORVANE_PCH_COMMON} <gtest/gtest.h>)
  endif()
  corvane_precompile_headers_below(${dir})
endfunction()

function(corvane_precompile_headers_below dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(sources ${target} SOURCES)
    if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$" OR NOT sources OR target MATCHES "^corvane_pch_")
      continue()
    endif()
    list(FILTER sources INCLUDE REGEX "\\.(cpp|cc|cxx)$")
    list(LENGTH sources count)
    if(count LESS 2)
      continue()  # one file gains nothing from a header compiled for it alone
    endif()
    set(testing OFF)
    if(dir MATCHES "/tests(/|$)")
      set(testing ON)
    endif()
    corvane_qt_module(${target} qt)
    if(qt)
      set(headers ${CORVANE_PCH_COMMON} <Qt${qt}>)
      if(testing)
        list(APPEND headers <gtest/gtest.h> <QTest>)
      endif()
      target_precompile_headers(${target} PRIVATE ${headers})
    elseif(testing)
      target_precompile_headers(${target} REUSE_FROM corvane_pch_tests)
    else()
      target_precompile_headers(${target} REUSE_FROM corvane_pch_core)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    corvane_precompile_headers_below(${subdir})
  endforeach()
endfunction()

# The widest Qt module `target` is built on, directly or through a library it links: Widgets, Core,
# or nothing.
function(corvane_qt_module target result)
  set(pending ${target})
  set(seen)
  set(found "")
  while(pending)
    list(POP_FRONT pending current)
    # Qt's targets are imported where it is looked for and not seen from here: known by name.
    if(current STREQUAL "Qt6::Widgets")
      set(${result} Widgets PARENT_SCOPE)
      return()
    elseif(current STREQUAL "Qt6::Core")
      set(found Core)
    endif()
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(imported ${current} IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(links ${current} LINK_LIBRARIES)
    if(links)
      list(APPEND pending ${links})
    endif()
  endwhile()
  set(${result} "${found}" PARENT_SCOPE)
endfunction()
