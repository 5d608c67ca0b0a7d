# Debian's packages the SDK links, as the imported targets deps::mbedtls, deps::cjson, deps::libevent and
# deps::srtp.
# Read by this build and by the installed package configuration, so that a device program's imported
# SDK targets find the same libraries. mbedtls 2.28 has neither pkg-config nor a CMake package, cJSON,
# libevent and libsrtp2 have pkg-config.
include(CMakeFindDependencyMacro)
find_dependency(Threads)
find_dependency(PkgConfig)

if(NOT TARGET deps::mbedtls)
  find_path(MBEDTLS_INCLUDE_DIR mbedtls/ssl.h REQUIRED)
  find_library(MBEDTLS_LIBRARY mbedtls REQUIRED)
  find_library(MBEDX509_LIBRARY mbedx509 REQUIRED)
  find_library(MBEDCRYPTO_LIBRARY mbedcrypto REQUIRED)
  add_library(deps::mbedtls INTERFACE IMPORTED)
  set_target_properties(deps::mbedtls PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${MBEDTLS_INCLUDE_DIR}
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${MBEDTLS_INCLUDE_DIR}
    INTERFACE_LINK_LIBRARIES "${MBEDTLS_LIBRARY};${MBEDX509_LIBRARY};${MBEDCRYPTO_LIBRARY}")
endif()

if(NOT TARGET deps::cjson)
  pkg_check_modules(CJSON REQUIRED IMPORTED_TARGET libcjson)
  add_library(deps::cjson INTERFACE IMPORTED)
  set_target_properties(deps::cjson PROPERTIES INTERFACE_LINK_LIBRARIES PkgConfig::CJSON)
endif()

if(NOT TARGET deps::libevent)
  pkg_check_modules(LIBEVENT REQUIRED IMPORTED_TARGET libevent_core libevent_pthreads)
  add_library(deps::libevent INTERFACE IMPORTED)
  set_target_properties(deps::libevent PROPERTIES INTERFACE_LINK_LIBRARIES PkgConfig::LIBEVENT)
endif()

if(NOT TARGET deps::srtp)
  pkg_check_modules(SRTP REQUIRED IMPORTED_TARGET libsrtp2)
  add_library(deps::srtp INTERFACE IMPORTED)
  set_target_properties(deps::srtp PROPERTIES INTERFACE_LINK_LIBRARIES PkgConfig::SRTP)
endif()
