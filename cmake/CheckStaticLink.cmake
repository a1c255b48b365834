# Fails when a binary linked with STATIC_LINK needs, directly or through
# another shared library, the shared form of a library it should hold
# itself, or exports a C++ symbol (a shared library loaded later could then
# bind to the binary's copy of protobuf, absl or the C++ runtime).
#
#   cmake -DBINARY=<path> -DNM=<nm> -DSHARED_RUNTIME=<ON|OFF> -P CheckStaticLink.cmake
#
# SHARED_RUNTIME=ON (the sanitizer builds) lets libstdc++ and libgcc_s be
# shared (the sanitizer runtimes need them) and the binary export what a
# shared C++ runtime asks of it.
foreach(v BINARY NM)
  if(NOT ${v})
    message(FATAL_ERROR "CheckStaticLink.cmake needs -D${v}=...")
  endif()
endforeach()

file(GET_RUNTIME_DEPENDENCIES
  EXECUTABLES ${BINARY}
  RESOLVED_DEPENDENCIES_VAR resolved
  UNRESOLVED_DEPENDENCIES_VAR unresolved)
if(unresolved)
  message(FATAL_ERROR "${BINARY}: shared libraries not found: ${unresolved}")
endif()
set(static "grpc|gpr|upb|address_sorting|protobuf|absl_|re2|cares|yaml-cpp")
if(NOT SHARED_RUNTIME)
  string(APPEND static "|stdc\\+\\+|gcc_s")
endif()
set(bad "")
set(names "")
foreach(lib ${resolved})
  get_filename_component(name ${lib} NAME)
  list(APPEND names ${name})
  if(name MATCHES "^lib(${static})")
    list(APPEND bad ${name})
  endif()
endforeach()
list(LENGTH names count)
message(STATUS "${BINARY} needs ${count} shared libraries: ${names}")
if(bad)
  message(FATAL_ERROR "${BINARY} needs shared libraries it should link statically: ${bad}")
endif()

execute_process(COMMAND ${NM} -D --defined-only ${BINARY}
  OUTPUT_VARIABLE exported RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} -D ${BINARY} failed")
endif()
string(REGEX MATCHALL "[^\n]* _Z[^\n]*" cxx "${exported}")
if(SHARED_RUNTIME)
  # With the C++ runtime shared, the binary holds copies of its data
  # (versioned GLIBCXX/CXXABI symbols) and exports the instantiations of its
  # templates that the runtime defines too: namespace std only.
  list(FILTER cxx EXCLUDE REGEX "@(GLIBCXX|CXXABI)_")
  list(FILTER cxx EXCLUDE REGEX " _Z(T[ISV])?(N|NK)?St")
endif()
if(cxx)
  list(LENGTH cxx n)
  list(SUBLIST cxx 0 5 first)
  string(REPLACE ";" "\n  " first "${first}")
  message(FATAL_ERROR "${BINARY} exports ${n} C++ symbols, for instance:\n  ${first}")
endif()
