# The C++ libraries under the plugin server, in a shared and a static form.
#
# A binary declared with vorla_cc_binary(... STATIC_LINK) links gRPC (with
# its absl, RE2, c-ares, upb, gpr and address_sorting), protobuf, RE2 and
# yaml-cpp from their static archives, and the C++ runtime (libstdc++,
# libgcc) statically too: the dynamic loader then has a handful of C
# libraries (OpenSSL, zlib, libcurl, glibc) to map and relocate at start-up
# instead of some eighty. Every other binary (tests, benchmarks) links the
# shared libraries.
#
# The choice is made per binary by its VORLA_STATIC_LINK property: the targets
# protobuf::libprotobuf, yaml-cpp, PkgConfig::RE2 and vorla_grpcpp (the
# ${VORLA_GRPCPP} of vorla_proto_library) list both forms behind
# $<TARGET_PROPERTY:VORLA_STATIC_LINK>, which in a link interface reads the
# property of the binary being linked, through any static libraries between.
# protobuf::libprotobuf and yaml-cpp are made here before their packages are
# found (the find module and the package's targets file then keep them), so
# this file runs before anything else looks for them.
#
# VORLA_STATIC_LINK=OFF links every binary against the shared libraries.
include_guard(GLOBAL)

option(VORLA_STATIC_LINK "link the binaries marked STATIC_LINK against static C++ libraries" ON)

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)

set(_vorla_static "$<BOOL:$<TARGET_PROPERTY:VORLA_STATIC_LINK>>")
set(_vorla_shared "$<NOT:${_vorla_static}>")

# <out> := the path of lib<name>.a, or a configuration error.
function(_vorla_find_archive out name)
  find_library(_archive NAMES lib${name}.a NO_CACHE)
  if(NOT _archive)
    message(FATAL_ERROR "the static archive lib${name}.a is not installed (VORLA_STATIC_LINK=OFF links without it)")
  endif()
  set(${out} ${_archive} PARENT_SCOPE)
endfunction()

# Sets INTERFACE_LINK_LIBRARIES of <target>: the items after SHARED for a
# dynamically linked binary, those after STATIC for a static one.
function(_vorla_link_forms target)
  cmake_parse_arguments(A "" "" "SHARED;STATIC" ${ARGN})
  set(items "")
  foreach(i ${A_SHARED})
    list(APPEND items "$<${_vorla_shared}:${i}>")
  endforeach()
  foreach(i ${A_STATIC})
    list(APPEND items "$<${_vorla_static}:${i}>")
  endforeach()
  set_property(TARGET ${target} PROPERTY INTERFACE_LINK_LIBRARIES "${items}")
endfunction()

# protobuf::libprotobuf, before find_package(Protobuf) would make it.
find_library(VORLA_PROTOBUF_LIBRARY NAMES protobuf)
find_path(VORLA_PROTOBUF_INCLUDE_DIR google/protobuf/message.h)
if(NOT VORLA_PROTOBUF_LIBRARY OR NOT VORLA_PROTOBUF_INCLUDE_DIR)
  message(FATAL_ERROR "protobuf (libprotobuf-dev) is not installed")
endif()
add_library(protobuf::libprotobuf INTERFACE IMPORTED GLOBAL)
set_property(TARGET protobuf::libprotobuf PROPERTY INTERFACE_INCLUDE_DIRECTORIES ${VORLA_PROTOBUF_INCLUDE_DIR})
_vorla_find_archive(_protobuf_a protobuf)
_vorla_link_forms(protobuf::libprotobuf
  SHARED ${VORLA_PROTOBUF_LIBRARY} Threads::Threads
  STATIC ${_protobuf_a} ZLIB::ZLIB Threads::Threads)
find_package(Protobuf REQUIRED)

# yaml-cpp, before its package's targets file would make it.
find_library(VORLA_YAML_CPP_LIBRARY NAMES yaml-cpp)
find_path(VORLA_YAML_CPP_INCLUDE_DIR yaml-cpp/yaml.h)
if(NOT VORLA_YAML_CPP_LIBRARY OR NOT VORLA_YAML_CPP_INCLUDE_DIR)
  message(FATAL_ERROR "yaml-cpp (libyaml-cpp-dev) is not installed")
endif()
add_library(yaml-cpp INTERFACE IMPORTED GLOBAL)
set_property(TARGET yaml-cpp PROPERTY INTERFACE_INCLUDE_DIRECTORIES ${VORLA_YAML_CPP_INCLUDE_DIR})
_vorla_find_archive(_yaml_cpp_a yaml-cpp)
_vorla_link_forms(yaml-cpp SHARED ${VORLA_YAML_CPP_LIBRARY} STATIC ${_yaml_cpp_a})
find_package(yaml-cpp REQUIRED)

# RE2: pkg-config's target, given its static form.
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
_vorla_find_archive(_re2_a re2)
get_target_property(_re2_so PkgConfig::RE2 INTERFACE_LINK_LIBRARIES)
_vorla_link_forms(PkgConfig::RE2 SHARED ${_re2_so} STATIC ${_re2_a} Threads::Threads)

# gRPC C++: the shared library's target (its CMake package, or pkg-config's),
# or the archives pkg-config lists for a static link of grpc++, in its order
# (each library before the ones it needs). OpenSSL, zlib and the C library's
# parts stay shared.
find_package(gRPC CONFIG QUIET)
pkg_check_modules(VORLA_GRPCPP_PC REQUIRED grpc++)
if(TARGET gRPC::grpc++)
  set(_grpcpp_shared gRPC::grpc++)
else()
  pkg_check_modules(VORLA_GRPCPP_SHARED REQUIRED IMPORTED_TARGET grpc++)
  set(_grpcpp_shared PkgConfig::VORLA_GRPCPP_SHARED)
endif()
set(_grpcpp_names ${VORLA_GRPCPP_PC_STATIC_LIBRARIES})
# A library listed more than once keeps its last place: it still comes after
# everything that needs it.
list(REVERSE _grpcpp_names)
list(REMOVE_DUPLICATES _grpcpp_names)
list(REVERSE _grpcpp_names)
set(_grpcpp_static "")
foreach(name ${_grpcpp_names})
  if(name STREQUAL "ssl")
    list(APPEND _grpcpp_static OpenSSL::SSL)
  elseif(name STREQUAL "crypto")
    list(APPEND _grpcpp_static OpenSSL::Crypto)
  elseif(name STREQUAL "z")
    list(APPEND _grpcpp_static ZLIB::ZLIB)
  elseif(name MATCHES "^(dl|rt|m|pthread|atomic)$")
    # glibc's parts. libatomic is left out: nothing here needs it on x86-64
    # (the link fails by name if that changes).
    if(NOT name STREQUAL "atomic")
      list(APPEND _grpcpp_static ${name})
    endif()
  else()
    _vorla_find_archive(_a ${name})
    list(APPEND _grpcpp_static ${_a})
  endif()
endforeach()
list(APPEND _grpcpp_static Threads::Threads)
add_library(vorla_grpcpp INTERFACE)
target_link_libraries(vorla_grpcpp INTERFACE protobuf::libprotobuf)
set(_items "")
foreach(i ${_grpcpp_static})
  list(APPEND _items "$<${_vorla_static}:${i}>")
endforeach()
target_link_libraries(vorla_grpcpp INTERFACE "$<${_vorla_shared}:${_grpcpp_shared}>" ${_items})
set(VORLA_GRPCPP vorla_grpcpp)

# Link options of a binary marked STATIC_LINK:
# - the C++ runtime from its archives;
# - none of the archives' symbols exported, so that a shared library loaded
#   later (libcurl's closure) binds to its own copies, never to the binary's
#   protobuf, absl or C++ runtime;
# - the archives' unused sections dropped, and the relative relocations
#   (some 26,000, for the vtables and tables of the archives in a
#   position-independent executable) packed: together about 1.3 MiB less
#   resident memory. The C++ runtime's archive already needs glibc 2.36,
#   the first to read packed relocations;
# - only the shared libraries a symbol is taken from are recorded, so that a
#   library linked for its headers (or loaded on first use) is not mapped at
#   start-up.
# Lazy binding stays (the loader's default): binding every symbol at start
# (-z now) measured no faster.
set(VORLA_STATIC_LINK_OPTIONS -static-libstdc++ -static-libgcc -Wl,--exclude-libs,ALL -Wl,--gc-sections
    -Wl,--as-needed)
include(CheckLinkerFlag)
check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" VORLA_LINKER_PACKS_RELOCS)
if(VORLA_LINKER_PACKS_RELOCS)
  list(APPEND VORLA_STATIC_LINK_OPTIONS -Wl,-z,pack-relative-relocs)
endif()

# Marks <target> (an executable) to link statically as described above, and
# adds the test <target>_static_link_check (label "lint"): the binary needs
# none of those libraries' shared forms and exports no C++ symbol.
#
# A sanitizer build keeps the C++ runtime shared: the sanitizer runtimes
# need it themselves (libubsan needs libstdc++, libasan and libtsan need
# libgcc_s), and a second, static copy beside it would give the process two
# C++ runtimes and two unwinders. The other libraries are static there too.
function(vorla_static_link target)
  if(NOT VORLA_STATIC_LINK)
    return()
  endif()
  set_property(TARGET ${target} PROPERTY VORLA_STATIC_LINK ON)
  set(options ${VORLA_STATIC_LINK_OPTIONS})
  set(shared_runtime OFF)
  if(VORLA_SANITIZE)
    list(REMOVE_ITEM options -static-libstdc++ -static-libgcc)
    set(shared_runtime ON)
  endif()
  target_link_options(${target} PRIVATE ${options})
  add_test(NAME ${target}_static_link_check
    COMMAND ${CMAKE_COMMAND} -DBINARY=$<TARGET_FILE:${target}> -DNM=${CMAKE_NM}
            -DSHARED_RUNTIME=${shared_runtime} -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/CheckStaticLink.cmake)
  set_tests_properties(${target}_static_link_check PROPERTIES LABELS lint TIMEOUT 60)
endfunction()
