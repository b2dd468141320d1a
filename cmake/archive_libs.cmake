# libarchive, the library the program reads dropped archives with, and the compression
# libraries it is linked with. AMASSOR_LIBARCHIVE chooses:
#   system  the system's libarchive, zlib and liblzma (pkg-config; Debian: libarchive-dev);
#   static  the minimal static libarchive (zip, 7z, tar; gzip, bzip2, xz, zstd) and its
#           compression libraries, built by scripts/build-archive-libs from Debian's source
#           packages at the versions pinned in scripts/third-party/pins the first time a build
#           folder is configured (shared by the build folders of one compiler in
#           build/archive-libs/<target>; the versions go to the configure log);
#   auto    the system's on Linux where pkg-config finds it, else the static one.
# The static build holds every allocation of the archive libraries to the drop's budget (the
# counting allocator, content/archive_memory.h); a system build holds the budget by a limit on
# the process's data instead (AMASSOR_SYSTEM_LIBARCHIVE). Gives the imported target
# amassor::archive.
set(AMASSOR_LIBARCHIVE "auto" CACHE STRING "libarchive: system, static or auto")
set_property(CACHE AMASSOR_LIBARCHIVE PROPERTY STRINGS auto system static)
set(AMASSOR_ARCHIVE_SYSTEM OFF)
if(NOT AMASSOR_LIBARCHIVE STREQUAL "static" AND NOT WIN32 AND NOT CMAKE_CROSSCOMPILING)
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(AMASSOR_SYSTEM_ARCHIVE QUIET IMPORTED_TARGET libarchive zlib liblzma libzstd)
  endif()
  if(AMASSOR_SYSTEM_ARCHIVE_FOUND)
    set(AMASSOR_ARCHIVE_SYSTEM ON)
  elseif(AMASSOR_LIBARCHIVE STREQUAL "system")
    message(FATAL_ERROR "AMASSOR_LIBARCHIVE=system: pkg-config finds no libarchive, zlib and "
            "liblzma (Debian: libarchive-dev); -DAMASSOR_LIBARCHIVE=static builds them instead")
  endif()
endif()
add_library(amassor_archive INTERFACE)
add_library(amassor::archive ALIAS amassor_archive)
if(AMASSOR_ARCHIVE_SYSTEM)
  message(STATUS "libarchive: the system's, ${AMASSOR_SYSTEM_ARCHIVE_libarchive_VERSION}")
  target_link_libraries(amassor_archive INTERFACE PkgConfig::AMASSOR_SYSTEM_ARCHIVE)
  target_compile_definitions(amassor_archive INTERFACE AMASSOR_SYSTEM_LIBARCHIVE=1)
  # The system's libarchive opens its liblzma decoders through the program's own checks of the
  # window a stream declares, and its decoders are seen on their way (content/system/
  # lzma_hooks.cpp): the program's definitions come first in the dynamic linker's search, and
  # call the libraries' as the next ones.
  target_link_options(amassor_archive INTERFACE
                      "LINKER:--export-dynamic-symbol=lzma_raw_decoder"
                      "LINKER:--export-dynamic-symbol=lzma_alone_decoder"
                      "LINKER:--export-dynamic-symbol=lzma_stream_decoder"
                      "LINKER:--export-dynamic-symbol=lzma_code"
                      "LINKER:--export-dynamic-symbol=ZSTD_decompressStream"
                      "LINKER:--export-dynamic-symbol=inflateInit2_"
                      "LINKER:--export-dynamic-symbol=BZ2_bzDecompressInit")
  set(AMASSOR_ARCHIVE_HOOKS content/system)
  return()
endif()
set(AMASSOR_ARCHIVE_HOOKS content/static)
if(WIN32)
  set(archive_target mingw)
else()
  set(archive_target native)
endif()
set(AMASSOR_ARCHIVE_LIBS_DIR "${CMAKE_SOURCE_DIR}/build/archive-libs/${archive_target}" CACHE PATH
    "Where scripts/build-archive-libs builds the static libarchive and its compression libraries")
cmake_host_system_information(RESULT archive_jobs QUERY NUMBER_OF_PHYSICAL_CORES)
if(archive_jobs GREATER 6)
  set(archive_jobs 6)
endif()
execute_process(
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/build-archive-libs ${archive_target}
          ${AMASSOR_ARCHIVE_LIBS_DIR} ${archive_jobs}
  RESULT_VARIABLE archive_result OUTPUT_VARIABLE archive_versions
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT archive_result EQUAL 0)
  message(FATAL_ERROR "scripts/build-archive-libs ${archive_target} failed (${archive_result}): "
          "its message is above. The versions it builds are pinned in scripts/third-party/pins; "
          "their Debian source packages can be put in ${AMASSOR_ARCHIVE_LIBS_DIR}/sources for a "
          "build without network, or -DAMASSOR_ARCHIVE_LIBS_DIR names a folder built already.")
endif()
message(STATUS "${archive_versions}")
include(${AMASSOR_ARCHIVE_LIBS_DIR}/libs.cmake)
target_include_directories(amassor_archive SYSTEM INTERFACE ${AMASSOR_ARCHIVE_INCLUDE_DIR})
target_link_libraries(amassor_archive INTERFACE ${AMASSOR_ARCHIVE_LIBRARIES})
# libarchive's readers open their liblzma decoders through the program's own checks of the
# window a stream declares (content/static/lzma_hooks.cpp), which then call liblzma's.
target_link_options(amassor_archive INTERFACE "LINKER:--wrap=lzma_raw_decoder"
                    "LINKER:--wrap=lzma_alone_decoder" "LINKER:--wrap=lzma_stream_decoder")
# The program's hooks that tell why a read failed (content/archive_failure.cpp): a window liblzma
# or zstd refused, and whether a decoder was set up at all.
target_link_options(amassor_archive INTERFACE "LINKER:--wrap=lzma_code"
                    "LINKER:--wrap=ZSTD_decompressStream" "LINKER:--wrap=inflateInit2_"
                    "LINKER:--wrap=BZ2_bzDecompressInit")
# The libraries' allocations go to the program's counting allocator (content/archive_memory.cpp),
# which the linker must take from amassor_content even where nothing of the program before the
# libraries refers to it (a test program that uses only a part of the reader).
target_link_options(amassor_archive INTERFACE "LINKER:--undefined=amassor_counted_malloc")
# The static library's declarations without dllimport.
target_compile_definitions(amassor_archive INTERFACE LIBARCHIVE_STATIC)
if(WIN32)
  # The licences of the libraries built into the Windows program go beside it;
  # libsodium's and xxHash's follow them (cmake/sodium.cmake, cmake/xxhash.cmake).
  file(READ ${AMASSOR_ARCHIVE_LIBS_DIR}/licenses.txt archive_licenses)
  file(WRITE ${CMAKE_BINARY_DIR}/THIRD-PARTY-LICENSES.txt "${archive_licenses}${AMASSOR_SODIUM_NOTICE}${AMASSOR_XXHASH_NOTICE}")
endif()
