# What the libraries ship besides themselves, the Debian packages, and the
# uninstall target.

install(FILES ${PROJECT_SOURCE_DIR}/idl/SMCommon.idl ${PROJECT_SOURCE_DIR}/idl/common.idl
  DESTINATION ${CMAKE_INSTALL_DATADIR}/idl/zOLTsm COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)

# Removes what the last install of this build directory wrote.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt
          -DPREFIX=${CMAKE_INSTALL_PREFIX}
          -P ${PROJECT_SOURCE_DIR}/cmake/uninstall.cmake
  COMMENT "Removing the installed files")

# make package: three packages, for the system's library directory.
set(CPACK_PACKAGE_NAME smcommon)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Client library of the security-management CORBA module zOLTsm")
set(CPACK_PACKAGE_CONTACT "SMCommon maintainers <maintainers@smcommon.invalid>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL runtime dev tools)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(_sm_deb_version "${PROJECT_VERSION}-1")
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb-docs.cmake)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libsmcommon${SM_ABI_VERSION})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# Releases of one ABI number are binary compatible: a package built against
# this one accepts any later one of the same ABI.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The libraries are in the system's library directory: ldconfig runs once the
# packages are unpacked.
file(WRITE ${CMAKE_BINARY_DIR}/deb/runtime/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/deb/runtime/triggers)
# Our own libraries, which the libraries and tools of the packages need, are
# looked up where they were built; the Depends on them are written below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  ${CMAKE_BINARY_DIR}/broker ${CMAKE_BINARY_DIR}/common ${CMAKE_BINARY_DIR}/src)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "the broker (libsmbroker), common_stub and SMCommon_stub shared libraries")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libsmcommon-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
  "libsmcommon${SM_ABI_VERSION} (= ${_sm_deb_version}), libace-dev, pkg-config")
set(CPACK_COMPONENT_DEV_DESCRIPTION
  "headers, CMake packages, pkg-config files and IDL of the SMCommon libraries")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME smcommon-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION net)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "libsmcommon${SM_ABI_VERSION} (= ${_sm_deb_version})")
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "sm-logout (end a login session from the shell) and sm-inspect (references, CDR, Anys and GIOP captures as JSON)")

include(CPack)
