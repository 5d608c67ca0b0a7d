# `cmake --install`: the public C headers, the static libraries, the CMake package OrviaCamera with the
# imported targets orvia::orvia_ipc and orvia::tessera_sdk (and the libraries under them), carrying
# their Debian dependencies, and the pkg-config files orvia_ipc.pc and tessera_sdk.pc.
include(CMakePackageConfigHelpers)

set(ov_sdk_libraries orvia_ipc orvia_streaming orvia_picture orvia_user_interface ov_rtmp ov_peerconn ov_webrtc ov_common
                     tessera_sdk ov_hex_text ov_rate_limiter)
set(ov_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/OrviaCamera)

# The libraries are C++: a device program written in C links the C++ run-time library with them, and,
# when they were built with sanitizers, the sanitizers' run-time libraries.
if(OV_SANITIZE)
  set(ov_sanitize_flag -fsanitize=${OV_SANITIZE})
endif()
foreach(library ${ov_sdk_libraries})
  target_link_libraries(${library} INTERFACE $<INSTALL_INTERFACE:stdc++> $<INSTALL_INTERFACE:m>)
  if(OV_SANITIZE)
    target_link_options(${library} INTERFACE $<INSTALL_INTERFACE:${ov_sanitize_flag}>)
  endif()
endforeach()

install(TARGETS ${ov_sdk_libraries} EXPORT OrviaCameraTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/src/include/orvia_ipc.h DESTINATION ${OV_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/cloud_sdk/include/ DESTINATION ${OV_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h")
install(EXPORT OrviaCameraTargets NAMESPACE orvia:: DESTINATION ${ov_package_dir})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/OrviaCameraConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/OrviaCameraConfig.cmake INSTALL_DESTINATION ${ov_package_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/OrviaCameraConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/OrviaCameraConfig.cmake
              ${CMAKE_BINARY_DIR}/package/OrviaCameraConfigVersion.cmake
              ${CMAKE_CURRENT_LIST_DIR}/OrviaCameraDependencies.cmake
        DESTINATION ${ov_package_dir})

# pkg-config: static libraries, so every library and system dependency goes in Libs. The prefix is found
# from the file's own place, so that the SDK may be installed under any prefix.
file(RELATIVE_PATH ov_pc_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
set(ov_pc_prefix "\${pcfiledir}/${ov_pc_to_prefix}")
foreach(pc orvia_ipc tessera_sdk)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${CMAKE_BINARY_DIR}/package/${pc}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/package/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
