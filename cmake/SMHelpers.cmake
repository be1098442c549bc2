# Shared helpers for the project's libraries and tests.

# sm_add_layer(NAME <target> DIR <dir> DESCRIPTION <text> [OUTPUT_NAME <name>]
#              [INCLUDE_SUBDIR <dir>] [DEPS <layers>...] [EXTERNAL <targets>...]
#              [PKG_REQUIRES <modules>...] [PKG_REQUIRES_PRIVATE <modules>...])
# One layer: the sources (every .cpp below <dir>/src) compiled once into the
# OBJECT library <target>_objects, from which come
#   <target>           the shared library that ships: exports the public API only,
#                      with an explicit ABI number, symbol versions and RUNPATH;
#   <target>_internal  a static archive of the same objects (and the _internal of
#                      the layers below) for tests that reach internals.
# OUTPUT_NAME is the installed name of the library, of its CMake package and of
# its pkg-config module (default: <target>); the headers of <dir>/include are
# installed below include/<INCLUDE_SUBDIR>. EXTERNAL are the targets of other
# projects the layer links; PKG_REQUIRES their pkg-config modules that the
# public headers need, PKG_REQUIRES_PRIVATE those needed for linking only.
function(sm_add_layer)
  cmake_parse_arguments(L "" "NAME;DIR;DESCRIPTION;OUTPUT_NAME;INCLUDE_SUBDIR"
    "DEPS;EXTERNAL;PKG_REQUIRES;PKG_REQUIRES_PRIVATE" ${ARGN})
  if(NOT L_OUTPUT_NAME)
    set(L_OUTPUT_NAME ${L_NAME})
  endif()
  set(_incdir ${CMAKE_INSTALL_INCLUDEDIR})
  if(L_INCLUDE_SUBDIR)
    set(_incdir ${CMAKE_INSTALL_INCLUDEDIR}/${L_INCLUDE_SUBDIR})
  endif()
  string(TOUPPER ${L_NAME} _up)
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS ${L_DIR}/src/*.cpp)

  add_library(${L_NAME}_objects OBJECT ${_src})
  target_include_directories(${L_NAME}_objects PUBLIC ${L_DIR}/include PRIVATE ${L_DIR}/src)
  target_compile_definitions(${L_NAME}_objects PRIVATE ${_up}_BUILDING)
  set(_internal_deps)
  foreach(_d ${L_DEPS})
    target_link_libraries(${L_NAME}_objects PUBLIC ${_d}_objects)
    list(APPEND _internal_deps ${_d}_internal)
  endforeach()
  target_link_libraries(${L_NAME}_objects PUBLIC ${L_EXTERNAL})

  add_library(${L_NAME}_internal STATIC)
  target_link_libraries(${L_NAME}_internal PUBLIC ${L_NAME}_objects ${_internal_deps})

  add_library(${L_NAME} SHARED)
  add_library(SMCommon::${L_NAME} ALIAS ${L_NAME})
  target_link_libraries(${L_NAME} PRIVATE ${L_NAME}_objects PUBLIC ${L_DEPS} ${L_EXTERNAL})
  target_include_directories(${L_NAME} PUBLIC
    $<BUILD_INTERFACE:${L_DIR}/include> $<INSTALL_INTERFACE:${_incdir}>)
  # Every exported symbol carries the layer's version node; the visibility
  # preset already keeps everything else local.
  string(MAKE_C_IDENTIFIER ${L_OUTPUT_NAME} _node)
  string(TOUPPER "${_node}_${SM_ABI_VERSION}" _node)
  set(SM_VERSION_NODE ${_node})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/symbols.map.in ${CMAKE_CURRENT_BINARY_DIR}/${L_NAME}.map @ONLY)
  target_link_options(${L_NAME} PRIVATE -Wl,--version-script=${CMAKE_CURRENT_BINARY_DIR}/${L_NAME}.map)
  # A definition missing from the library fails its own link, not a client's.
  target_link_options(${L_NAME} PRIVATE LINKER:-z,defs)
  set_target_properties(${L_NAME} PROPERTIES
    OUTPUT_NAME ${L_OUTPUT_NAME} EXPORT_NAME ${L_OUTPUT_NAME}
    VERSION ${PROJECT_VERSION} SOVERSION ${SM_ABI_VERSION}
    LINK_DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${L_NAME}.map
    INSTALL_RPATH "${SM_LIBRARY_RPATH}"
    SM_PACKAGE ${L_OUTPUT_NAME} SM_VERSION_NODE ${_node})

  install(TARGETS ${L_NAME} EXPORT ${L_NAME}Targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev)
  install(DIRECTORY ${L_DIR}/include/ DESTINATION ${_incdir} COMPONENT dev)
  set(_cmakedir ${CMAKE_INSTALL_LIBDIR}/cmake/${L_OUTPUT_NAME})
  install(EXPORT ${L_NAME}Targets FILE ${L_OUTPUT_NAME}Targets.cmake NAMESPACE SMCommon::
    DESTINATION ${_cmakedir} COMPONENT dev)

  set(SM_PACKAGE_NAME ${L_OUTPUT_NAME})
  set(SM_PACKAGE_DEPS)
  foreach(_d ${L_DEPS})
    get_target_property(_p ${_d} SM_PACKAGE)
    list(APPEND SM_PACKAGE_DEPS ${_p})
  endforeach()
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/layer-config.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/${L_OUTPUT_NAME}Config.cmake INSTALL_DESTINATION ${_cmakedir})
  # While the version is 0.x, a minor release may break the interface.
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/${L_OUTPUT_NAME}ConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${L_OUTPUT_NAME}Config.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/${L_OUTPUT_NAME}ConfigVersion.cmake
    DESTINATION ${_cmakedir} COMPONENT dev)

  # pkg-config: the prefix is found from the file's own place, so a prefix
  # may be moved after it is installed.
  set(_pcdir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  file(RELATIVE_PATH _up_to_prefix /${_pcdir} /)
  string(REGEX REPLACE "/$" "" _up_to_prefix "${_up_to_prefix}")
  set(PC_PREFIX "\${pcfiledir}/${_up_to_prefix}")
  set(PC_NAME ${L_OUTPUT_NAME})
  set(PC_DESCRIPTION "${L_DESCRIPTION}")
  set(PC_INCLUDEDIR ${_incdir})
  list(JOIN SM_PACKAGE_DEPS " " _layer_pc)
  list(JOIN L_PKG_REQUIRES " " _ext_pc)
  list(JOIN L_PKG_REQUIRES_PRIVATE " " PC_REQUIRES_PRIVATE)
  string(STRIP "${_layer_pc} ${_ext_pc}" PC_REQUIRES)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/layer.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${L_OUTPUT_NAME}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${L_OUTPUT_NAME}.pc DESTINATION ${_pcdir} COMPONENT dev)
endfunction()

# sm_add_gtest(<name> SOURCES ... LIBS ... LABEL <label> [TIMEOUT s])
function(sm_add_gtest name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${name} PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT}
    DISCOVERY_TIMEOUT 60)
endfunction()

# sm_omniidl(<target> IDL <file>... [INCLUDES dirs...])
# Generates omniORB C++ (stubs, skeletons, TypeCodes and Any support) from IDL
# files at build time and builds them into the static library <target>, which
# links omniORB. Files that include one another go into the same target, the
# included ones first. For the peer, the reference server and the twins only.
function(sm_omniidl target)
  cmake_parse_arguments(O "" "" "IDL;INCLUDES" ${ARGN})
  set(_out ${CMAKE_CURRENT_BINARY_DIR}/omni_${target})
  set(_inc_flags)
  foreach(_i ${O_INCLUDES})
    list(APPEND _inc_flags -I${_i})
  endforeach()
  set(_sources)
  foreach(_idl ${O_IDL})
    get_filename_component(_base ${_idl} NAME_WE)
    add_custom_command(
      OUTPUT ${_out}/${_base}.hh ${_out}/${_base}SK.cc ${_out}/${_base}DynSK.cc
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_out}
      COMMAND ${OMNIIDL} -bcxx -Wba -C${_out} ${_inc_flags} ${_idl}
      DEPENDS ${O_IDL}
      COMMENT "omniidl ${_base}.idl")
    list(APPEND _sources ${_out}/${_base}.hh ${_out}/${_base}SK.cc ${_out}/${_base}DynSK.cc)
  endforeach()
  add_library(${target} STATIC ${_sources})
  target_include_directories(${target} PUBLIC ${_out})
  target_compile_options(${target} PRIVATE -w)
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET default VISIBILITY_INLINES_HIDDEN OFF)
  target_link_libraries(${target} PUBLIC PkgConfig::OMNIORB)
endfunction()

# sm_add_subdirectories(): adds every subdirectory of the current source
# directory that has a CMakeLists.txt (tools, benchmark groups, test suites).
function(sm_add_subdirectories)
  file(GLOB _subs LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(_sub ${_subs})
    if(EXISTS ${_sub}/CMakeLists.txt)
      add_subdirectory(${_sub})
    endif()
  endforeach()
endfunction()
