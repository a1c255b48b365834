# Build helpers in the style of absl_cc_library: every library, binary, test,
# protocol-buffer library and fuzz target lists its sources and the targets
# it depends on. A dependency that is not a target when configuration ends
# (misspelt, or a package that does not exist) fails the configuration.
#
#   vorla_cc_library(NAME platform_fs SRCS fs.cpp DEPS platform_base OpenSSL::Crypto)
#   vorla_cc_library(NAME header_only HDRS x.h DEPS platform_base)   (no SRCS: an interface library)
#   vorla_cc_test(NAME platform_fs_test SRCS fs_test.cpp DEPS platform_fs [LABELS tsan] [TIMEOUT 120])
#   vorla_cc_binary(NAME terraform-provider-vorlad SRCS main.cpp DEPS vorla_provider [STATIC_LINK])
#   vorla_proto_library(NAME provisionersdk_proto PROTOS provisioner.proto [GRPC] DEPS ...)
#   vorla_fuzz_target(NAME url_fuzz SRCS url_fuzz.cpp DEPS platform_http [CORPUS dir])
#
# DEPS are public (users of the target see them); PRIVATE_DEPS are not.
#
# Every label a test carries also names a build target, vorla_tests_<label>,
# that builds just the tests with that label and what they need (CI's
# ThreadSanitizer stage builds vorla_tests_tsan and runs `ctest -L tsan`).
include_guard(GLOBAL)
include(VorlaStaticLink)

set_property(GLOBAL PROPERTY VORLA_DECLARED_DEPS "")

# Remembers "<target>|<dep>" pairs for the check at the end of configuration.
function(_vorla_record_deps target)
  foreach(dep ${ARGN})
    if(NOT dep MATCHES "^-" AND NOT dep MATCHES "^\\$<")
      set_property(GLOBAL APPEND PROPERTY VORLA_DECLARED_DEPS "${target}|${dep}")
    endif()
  endforeach()
endfunction()

function(_vorla_check_deps)
  get_property(pairs GLOBAL PROPERTY VORLA_DECLARED_DEPS)
  set(bad "")
  foreach(p ${pairs})
    string(REPLACE "|" ";" parts "${p}")
    list(GET parts 0 target)
    list(GET parts 1 dep)
    if(NOT TARGET ${dep})
      string(APPEND bad "\n  ${target}: unknown dependency \"${dep}\"")
    endif()
  endforeach()
  if(bad)
    message(FATAL_ERROR "undeclared or misspelt dependencies:${bad}")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _vorla_check_deps)

# One build target per test label, made once every test is declared.
set_property(GLOBAL PROPERTY VORLA_TEST_LABELS "")
function(_vorla_label target)
  foreach(label ${ARGN})
    get_property(known GLOBAL PROPERTY VORLA_TEST_LABELS)
    if(NOT label IN_LIST known)
      set_property(GLOBAL APPEND PROPERTY VORLA_TEST_LABELS ${label})
    endif()
    set_property(GLOBAL APPEND PROPERTY VORLA_TESTS_LABELLED_${label} ${target})
  endforeach()
endfunction()
function(_vorla_label_targets)
  get_property(labels GLOBAL PROPERTY VORLA_TEST_LABELS)
  foreach(label ${labels})
    get_property(tests GLOBAL PROPERTY VORLA_TESTS_LABELLED_${label})
    add_custom_target(vorla_tests_${label})
    add_dependencies(vorla_tests_${label} ${tests})
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _vorla_label_targets)

# The targets a test or binary runs: built first, their paths passed in as
# VORLA_BIN_<NAME> with "-" turned into "_".
function(_vorla_binaries target)
  foreach(bin ${ARGN})
    string(REPLACE "-" "_" var "${bin}")
    string(TOUPPER "${var}" var)
    add_dependencies(${target} ${bin})
    target_compile_definitions(${target} PRIVATE VORLA_BIN_${var}="$<TARGET_FILE:${bin}>")
    _vorla_record_deps(${target} ${bin})
  endforeach()
endfunction()

# A misspelt keyword would otherwise be taken silently.
function(_vorla_no_unparsed name)
  if(ARGN)
    message(FATAL_ERROR "${name}: unknown arguments: ${ARGN}")
  endif()
endfunction()

function(_vorla_link target)
  cmake_parse_arguments(L "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  if(L_DEPS)
    target_link_libraries(${target} PUBLIC ${L_DEPS})
  endif()
  if(L_PRIVATE_DEPS)
    target_link_libraries(${target} PRIVATE ${L_PRIVATE_DEPS})
  endif()
  _vorla_record_deps(${target} ${L_DEPS} ${L_PRIVATE_DEPS})
endfunction()

function(vorla_cc_library)
  cmake_parse_arguments(A "" "NAME" "SRCS;HDRS;DEPS;PRIVATE_DEPS;COPTS;DEFINES" ${ARGN})
  _vorla_no_unparsed("${A_NAME}" ${A_UNPARSED_ARGUMENTS})
  if(NOT A_NAME OR NOT (A_SRCS OR A_HDRS))
    message(FATAL_ERROR "vorla_cc_library needs NAME and SRCS (or HDRS for a header-only library)")
  endif()
  if(NOT A_SRCS)
    if(A_PRIVATE_DEPS OR A_COPTS OR A_DEFINES)
      message(FATAL_ERROR "vorla_cc_library(${A_NAME}): a header-only library takes only HDRS and DEPS")
    endif()
    add_library(${A_NAME} INTERFACE ${A_HDRS})
    if(A_DEPS)
      target_link_libraries(${A_NAME} INTERFACE ${A_DEPS})
    endif()
    _vorla_record_deps(${A_NAME} ${A_DEPS})
    return()
  endif()
  add_library(${A_NAME} ${A_SRCS} ${A_HDRS})
  _vorla_link(${A_NAME} DEPS ${A_DEPS} PRIVATE_DEPS ${A_PRIVATE_DEPS})
  if(A_COPTS)
    target_compile_options(${A_NAME} PRIVATE ${A_COPTS})
  endif()
  if(A_DEFINES)
    target_compile_definitions(${A_NAME} PRIVATE ${A_DEFINES})
  endif()
endfunction()

# An executable. BINARIES as for vorla_cc_test. STATIC_LINK links the C++
# libraries under it (gRPC, protobuf, absl, RE2, yaml-cpp, the C++ runtime)
# from their static archives (see VorlaStaticLink.cmake).
function(vorla_cc_binary)
  cmake_parse_arguments(A "STATIC_LINK" "NAME;OUTPUT_DIR" "SRCS;DEPS;COPTS;DEFINES;BINARIES" ${ARGN})
  _vorla_no_unparsed("${A_NAME}" ${A_UNPARSED_ARGUMENTS})
  add_executable(${A_NAME} ${A_SRCS})
  _vorla_link(${A_NAME} PRIVATE_DEPS ${A_DEPS})
  _vorla_binaries(${A_NAME} ${A_BINARIES})
  if(A_COPTS)
    target_compile_options(${A_NAME} PRIVATE ${A_COPTS})
  endif()
  if(A_DEFINES)
    target_compile_definitions(${A_NAME} PRIVATE ${A_DEFINES})
  endif()
  if(A_OUTPUT_DIR)
    set_target_properties(${A_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${A_OUTPUT_DIR})
  endif()
  if(A_STATIC_LINK)
    vorla_static_link(${A_NAME})
  endif()
endfunction()

# One GoogleTest binary run by CTest. LABELS mark tests that need peers or
# belong to a CI stage ("tsan", "terraform"); BINARIES are targets the test
# runs (built first; their paths reach the test as VORLA_BIN_<NAME> with
# "-" turned into "_").
function(vorla_cc_test)
  cmake_parse_arguments(A "" "NAME;TIMEOUT" "SRCS;DEPS;LABELS;DEFINES;BINARIES" ${ARGN})
  _vorla_no_unparsed("${A_NAME}" ${A_UNPARSED_ARGUMENTS})
  add_executable(${A_NAME} ${A_SRCS})
  _vorla_link(${A_NAME} PRIVATE_DEPS ${A_DEPS})
  target_link_libraries(${A_NAME} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  if(A_DEFINES)
    target_compile_definitions(${A_NAME} PRIVATE ${A_DEFINES})
  endif()
  _vorla_binaries(${A_NAME} ${A_BINARIES})
  add_test(NAME ${A_NAME} COMMAND ${A_NAME})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  set_tests_properties(${A_NAME} PROPERTIES TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "VORLA_SOURCE_DIR=${CMAKE_SOURCE_DIR};VORLA_BINARY_DIR=${CMAKE_BINARY_DIR}")
  if(A_LABELS)
    set_tests_properties(${A_NAME} PROPERTIES LABELS "${A_LABELS}")
  endif()
  _vorla_label(${A_NAME} ${A_LABELS})
endfunction()

# Protocol-buffer messages (and, with GRPC, gRPC service stubs) compiled by
# protoc. Paths are relative to the source root, so "a/b/x.proto" is
# included as "a/b/x.pb.h". IMPORTS are other vorla_proto_library targets.
# (protobuf and gRPC are found by VorlaStaticLink.cmake, which sets
# VORLA_GRPCPP.)
find_program(VORLA_PROTOC protoc REQUIRED)
find_program(VORLA_GRPC_CPP_PLUGIN grpc_cpp_plugin)

function(vorla_proto_library)
  cmake_parse_arguments(A "GRPC" "NAME" "PROTOS;DEPS" ${ARGN})
  _vorla_no_unparsed("${A_NAME}" ${A_UNPARSED_ARGUMENTS})
  set(generated "")
  foreach(proto ${A_PROTOS})
    get_filename_component(abs ${proto} ABSOLUTE)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${abs})
    string(REGEX REPLACE "\\.proto$" "" stem "${rel}")
    set(out ${CMAKE_BINARY_DIR}/${stem})
    set(outputs ${out}.pb.cc ${out}.pb.h)
    set(args --proto_path=${CMAKE_SOURCE_DIR} --cpp_out=${CMAKE_BINARY_DIR})
    if(A_GRPC)
      if(NOT VORLA_GRPC_CPP_PLUGIN)
        message(FATAL_ERROR "vorla_proto_library(${A_NAME}): grpc_cpp_plugin not found")
      endif()
      list(APPEND outputs ${out}.grpc.pb.cc ${out}.grpc.pb.h)
      list(APPEND args --grpc_out=${CMAKE_BINARY_DIR} --plugin=protoc-gen-grpc=${VORLA_GRPC_CPP_PLUGIN})
    endif()
    add_custom_command(
      OUTPUT ${outputs}
      COMMAND ${VORLA_PROTOC} ${args} ${abs}
      DEPENDS ${abs}
      COMMENT "protoc ${rel}")
    list(APPEND generated ${out}.pb.cc)
    if(A_GRPC)
      list(APPEND generated ${out}.grpc.pb.cc)
    endif()
  endforeach()
  add_library(${A_NAME} STATIC ${generated})
  # Generated code is not ours to keep warning-free.
  target_compile_options(${A_NAME} PRIVATE -w)
  set(deps protobuf::libprotobuf ${A_DEPS})
  if(A_GRPC)
    list(APPEND deps ${VORLA_GRPCPP})
  endif()
  _vorla_link(${A_NAME} DEPS ${deps})
endfunction()

# A libFuzzer target, built only when VORLA_FUZZ is on (clang with
# -fsanitize=fuzzer,address,undefined). CTest runs it for VORLA_FUZZ_SECONDS
# over its seed corpus (test/fuzz/<NAME> by default), labelled "fuzz".
option(VORLA_FUZZ "build the libFuzzer targets (needs clang)" OFF)
set(VORLA_FUZZ_SECONDS 30 CACHE STRING "how long CTest runs each fuzz target")
function(vorla_fuzz_target)
  cmake_parse_arguments(A "" "NAME;CORPUS" "SRCS;DEPS" ${ARGN})
  _vorla_no_unparsed("${A_NAME}" ${A_UNPARSED_ARGUMENTS})
  if(NOT VORLA_FUZZ)
    return()
  endif()
  if(NOT A_CORPUS)
    set(A_CORPUS ${CMAKE_SOURCE_DIR}/test/fuzz/${A_NAME})
  endif()
  add_executable(${A_NAME} ${A_SRCS})
  target_compile_options(${A_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_options(${A_NAME} PRIVATE -fsanitize=fuzzer)
  _vorla_link(${A_NAME} PRIVATE_DEPS ${A_DEPS})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${A_NAME}_corpus)
  add_test(NAME ${A_NAME}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
      sh -c "mkdir -p '${work}' && exec \"$0\" -max_total_time=${VORLA_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 '${work}' '${A_CORPUS}'"
      $<TARGET_FILE:${A_NAME}>)
  set_tests_properties(${A_NAME} PROPERTIES LABELS fuzz TIMEOUT 600)
  _vorla_label(${A_NAME} fuzz)
endfunction()
