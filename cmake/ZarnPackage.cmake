# Installation: the three shared libraries (the bridge, the engine it starts and the runtime
# both run on), the bridge's public headers, a CMake package (find_package(Zarn CONFIG) gives
# Zarn::Zarn) and a pkg-config file (zarn.pc).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The libraries follow the bridge's exported version number (ZarnVersionNumber 1.0).
set(ZARN_LIBRARY_VERSION 1.0)
set(ZARN_LIBRARY_SOVERSION 1)
foreach(lib tovane App Zarn)
  set_target_properties(${lib} PROPERTIES
    VERSION ${ZARN_LIBRARY_VERSION} SOVERSION ${ZARN_LIBRARY_SOVERSION})
endforeach()
# Installed libraries find each other next to themselves.
set_target_properties(tovane App Zarn PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS tovane App Zarn EXPORT ZarnTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/bridge/include/Zarn
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")
# The host API names the main queue as the way a game serves the kit's callbacks from its
# own loop, so its header is public too (the runtime's other headers are not).
install(FILES ${PROJECT_SOURCE_DIR}/runtime/include/tovane/MainQueue.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tovane)

set(_zarn_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Zarn)
install(EXPORT ZarnTargets NAMESPACE Zarn:: DESTINATION ${_zarn_cmake_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ZarnConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/ZarnConfig.cmake INSTALL_DESTINATION ${_zarn_cmake_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/ZarnConfigVersion.cmake
  VERSION ${ZARN_LIBRARY_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ZarnConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/ZarnConfigVersion.cmake DESTINATION ${_zarn_cmake_dir})

# zarn.pc names its prefix relative to its own folder, so the package can be installed under
# any prefix (`cmake --install --prefix`) and still point at itself.
file(RELATIVE_PATH ZARN_PC_PREFIX_FROM_PCFILEDIR
  /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" ZARN_PC_PREFIX_FROM_PCFILEDIR "${ZARN_PC_PREFIX_FROM_PCFILEDIR}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/zarn.pc.in ${CMAKE_CURRENT_BINARY_DIR}/zarn.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zarn.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
