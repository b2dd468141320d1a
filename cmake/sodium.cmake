# libsodium, for hashing and the undo record's keyed checksum (BLAKE2b): the system's static
# library from libsodium-dev on Linux (found through pkg-config; static, as the C++ runtime is,
# so the program's start loads nothing more), a static build from Debian's source package for
# Windows (scripts/build-sodium, shared by the build folders of one compiler). Gives the
# imported target amassor::sodium.
add_library(amassor_sodium INTERFACE)
add_library(amassor::sodium ALIAS amassor_sodium)
if(WIN32)
  set(AMASSOR_SODIUM_DIR "${CMAKE_SOURCE_DIR}/build/sodium/mingw" CACHE PATH
      "Where scripts/build-sodium builds the static libsodium for Windows")
  cmake_host_system_information(RESULT sodium_jobs QUERY NUMBER_OF_PHYSICAL_CORES)
  if(sodium_jobs GREATER 6)
    set(sodium_jobs 6)
  endif()
  execute_process(
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/build-sodium ${AMASSOR_SODIUM_DIR} ${sodium_jobs}
    RESULT_VARIABLE sodium_result OUTPUT_VARIABLE sodium_version
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT sodium_result EQUAL 0)
    message(FATAL_ERROR "scripts/build-sodium failed (${sodium_result}): its message is above. "
            "The version it builds is pinned in scripts/third-party/pins.")
  endif()
  message(STATUS "${sodium_version}")
  target_include_directories(amassor_sodium SYSTEM INTERFACE ${AMASSOR_SODIUM_DIR}/include)
  target_link_libraries(amassor_sodium INTERFACE ${AMASSOR_SODIUM_DIR}/lib/libsodium.a advapi32)
  target_compile_definitions(amassor_sodium INTERFACE SODIUM_STATIC)
  # The licence goes beside the program with the archive libraries' (cmake/archive_libs.cmake).
  file(READ ${AMASSOR_SODIUM_DIR}/licenses/libsodium.txt sodium_license)
  set(AMASSOR_SODIUM_NOTICE "\n==== libsodium ====\n${sodium_license}")
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SODIUM REQUIRED libsodium)
  find_library(AMASSOR_SODIUM_LIBRARY NAMES libsodium.a sodium HINTS ${SODIUM_LIBRARY_DIRS})
  if(NOT AMASSOR_SODIUM_LIBRARY)
    message(FATAL_ERROR "libsodium not found (scripts/install-deps installs libsodium-dev)")
  endif()
  message(STATUS "libsodium ${SODIUM_VERSION}: ${AMASSOR_SODIUM_LIBRARY}")
  target_include_directories(amassor_sodium SYSTEM INTERFACE ${SODIUM_INCLUDE_DIRS})
  target_link_libraries(amassor_sodium INTERFACE ${AMASSOR_SODIUM_LIBRARY})
endif()
