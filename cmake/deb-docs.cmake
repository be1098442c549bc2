# Run by CPack once every package's files are staged (CPACK_PRE_BUILD_SCRIPTS):
# gives each Debian package what an archive requires of it,
# /usr/share/doc/<package>/copyright (the license is Apache-2.0, which Debian
# ships in common-licenses) and changelog.Debian.gz, and compresses its manual
# pages. Prefix installs are left as they are.
string(TIMESTAMP _date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(_version ${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
foreach(_comp ${CPACK_COMPONENTS_ALL})
  string(TOUPPER ${_comp} _up)
  set(_root ${CPACK_TEMPORARY_DIRECTORY}/${_comp}${CPACK_PACKAGING_INSTALL_PREFIX})
  set(_doc ${_root}/share/doc/${CPACK_DEBIAN_${_up}_PACKAGE_NAME})
  file(MAKE_DIRECTORY ${_doc})
  file(WRITE ${_doc}/copyright "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: SMCommon

Files: *
Copyright: ${CPACK_PACKAGE_CONTACT}
License: Apache-2.0

License: Apache-2.0
 On Debian systems the full text of the Apache License, Version 2.0, is in
 /usr/share/common-licenses/Apache-2.0.
")
  file(WRITE ${_doc}/changelog.Debian "${CPACK_PACKAGE_NAME} (${_version}) unstable; urgency=medium

  * Release ${CPACK_PACKAGE_VERSION}.

 -- ${CPACK_PACKAGE_CONTACT}  ${_date}
")
  file(GLOB_RECURSE _pages ${_root}/share/man/*)
  list(FILTER _pages EXCLUDE REGEX "\\.gz$")
  execute_process(COMMAND gzip -9nf ${_doc}/changelog.Debian ${_pages} RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "gzip failed in ${_root}")
  endif()
endforeach()
