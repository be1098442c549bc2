# Shared helpers for the project's libraries and tests.

# sm_add_layer(NAME <target> DIR <dir> [DEPS ...])
# One shared library per layer: sources are every .cpp below <dir>/src, public
# headers live in <dir>/include. Installs the library, its headers, an exported
# CMake package and a pkg-config file.
function(sm_add_layer)
  cmake_parse_arguments(L "" "NAME;DIR;DESCRIPTION" "DEPS;PKGDEPS" ${ARGN})
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS ${L_DIR}/src/*.cpp)
  add_library(${L_NAME} SHARED ${_src})
  add_library(SMCommon::${L_NAME} ALIAS ${L_NAME})
  target_include_directories(${L_NAME} PUBLIC
    $<BUILD_INTERFACE:${L_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_include_directories(${L_NAME} PRIVATE ${L_DIR}/src)
  target_link_libraries(${L_NAME} PUBLIC ${L_DEPS})
  # A definition missing from the library fails its own link, not a client's.
  target_link_options(${L_NAME} PRIVATE LINKER:-z,defs)
  set_target_properties(${L_NAME} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  string(TOUPPER ${L_NAME} _up)
  target_compile_definitions(${L_NAME} PRIVATE ${_up}_BUILDING)

  install(TARGETS ${L_NAME} EXPORT ${L_NAME}Targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(DIRECTORY ${L_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(EXPORT ${L_NAME}Targets NAMESPACE SMCommon:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${L_NAME})
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${L_NAME}Config.cmake.in
    "@PACKAGE_INIT@\ninclude(CMakeFindDependencyMacro)\nfind_dependency(PkgConfig)\npkg_check_modules(ACE REQUIRED IMPORTED_TARGET ACE)\nfind_dependency(Threads)\nforeach(_d @L_PKGDEPS@)\n  find_dependency(\${_d})\nendforeach()\ninclude(\${CMAKE_CURRENT_LIST_DIR}/${L_NAME}Targets.cmake)\n")
  configure_package_config_file(${CMAKE_CURRENT_BINARY_DIR}/${L_NAME}Config.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/${L_NAME}Config.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${L_NAME})
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/${L_NAME}ConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${L_NAME}Config.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/${L_NAME}ConfigVersion.cmake
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${L_NAME})

  set(PC_NAME ${L_NAME})
  set(PC_DESCRIPTION "${L_DESCRIPTION}")
  list(JOIN L_PKGDEPS " " _pc_deps)
  set(PC_REQUIRES "ACE ${_pc_deps}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/layer.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${L_NAME}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${L_NAME}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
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
