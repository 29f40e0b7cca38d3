# Install rules: the plug-in with its version and soname, the public header,
# aacprobe with its man page and bash completion, the licence, a pkg-config
# file and a CMake package giving aacparser::aacparser.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(AACP_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/aacparser)

install(TARGETS aacparser EXPORT aacparserTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET aacprobe)
  install(TARGETS aacprobe RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_BINARY_DIR}/tools/aacprobe.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CMAKE_SOURCE_DIR}/tools/aacprobe.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME aacprobe)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/aacparser)

install(EXPORT aacparserTargets NAMESPACE aacparser:: DESTINATION ${AACP_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/aacparserConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/aacparserConfig.cmake
                              INSTALL_DESTINATION ${AACP_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/aacparserConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/aacparserConfig.cmake
              ${CMAKE_BINARY_DIR}/aacparserConfigVersion.cmake
        DESTINATION ${AACP_CMAKE_DIR})

# The pkg-config file names its prefix as an absolute path, so that
# pkg-config recognises /usr/include and /usr/lib/<multiarch> as system
# directories and leaves them out of the flags. It is written when installing,
# so that it names the prefix of `cmake --install --prefix DIR` (DESTDIR
# stays out, as packages need). libdir and includedir follow ${prefix}, so
# that a tree moved elsewhere works with --define-variable=prefix=NEW.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(AACP_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  set(AACP_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(AACP_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(AACP_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
# Everything but the prefix now, the prefix at installation.
set(AACP_PC_PREFIX "@AACP_PC_PREFIX@")
configure_file(${CMAKE_CURRENT_LIST_DIR}/aacparser.pc.in ${CMAKE_BINARY_DIR}/aacparser.pc.in @ONLY)
install(CODE "
  get_filename_component(AACP_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE)
  configure_file(\"${CMAKE_BINARY_DIR}/aacparser.pc.in\" \"${CMAKE_BINARY_DIR}/aacparser.pc\" @ONLY)
")
install(FILES ${CMAKE_BINARY_DIR}/aacparser.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
