# The minimal static libarchive (zip, 7z, tar; gzip, bzip2, xz, zstd) the program reads dropped
# archives with, and its compression libraries, built by scripts/build-archive-libs from
# Debian's source packages at the versions pinned in scripts/third-party/pins the first time a
# build folder is configured. The libraries do not depend on the preset, so the build
# folders of one compiler share them (build/archive-libs/<target>); the versions go to the
# configure log. Gives the imported target amassor::archive.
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
add_library(amassor_archive INTERFACE)
add_library(amassor::archive ALIAS amassor_archive)
target_include_directories(amassor_archive SYSTEM INTERFACE ${AMASSOR_ARCHIVE_INCLUDE_DIR})
target_link_libraries(amassor_archive INTERFACE ${AMASSOR_ARCHIVE_LIBRARIES})
# libarchive's readers open their liblzma decoders through the program's own checks of the
# window a stream declares (content/archive_source.cpp), which then call liblzma's.
target_link_options(amassor_archive INTERFACE "LINKER:--wrap=lzma_raw_decoder"
                    "LINKER:--wrap=lzma_alone_decoder" "LINKER:--wrap=lzma_stream_decoder")
# The program's hooks that tell why a read failed (content/archive_failure.cpp): a window liblzma
# or zstd refused, and whether a decoder was set up at all.
target_link_options(amassor_archive INTERFACE "LINKER:--wrap=lzma_code"
                    "LINKER:--wrap=ZSTD_decompressStream" "LINKER:--wrap=inflateInit2_"
                    "LINKER:--wrap=BZ2_bzDecompressInit")
# The static library's declarations without dllimport.
target_compile_definitions(amassor_archive INTERFACE LIBARCHIVE_STATIC)
if(WIN32)
  # The licences of the libraries built into the Windows program go beside it;
  # libsodium's follows them (cmake/sodium.cmake).
  file(READ ${AMASSOR_ARCHIVE_LIBS_DIR}/licenses.txt archive_licenses)
  file(WRITE ${CMAKE_BINARY_DIR}/THIRD-PARTY-LICENSES.txt "${archive_licenses}${AMASSOR_SODIUM_NOTICE}")
endif()
