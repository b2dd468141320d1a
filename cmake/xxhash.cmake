# xxHash, header-only: the XXH3 hash of the drop log's fingerprint (src/platform/xxh3_hash.cpp).
# Its one header comes from the system's libxxhash-dev (/usr/include/xxhash.h, or the folder
# AMASSOR_XXHASH_INCLUDE_DIR names) and is copied into the build folder at configure time, so
# that the Windows cross build reaches it without the system's other headers on its path.
# Gives the target amassor::xxhash.
set(AMASSOR_XXHASH_INCLUDE_DIR /usr/include CACHE PATH "The folder that holds xxhash.h")
set(xxhash_header ${AMASSOR_XXHASH_INCLUDE_DIR}/xxhash.h)
if(NOT EXISTS ${xxhash_header})
  message(FATAL_ERROR "${xxhash_header} not found (scripts/install-deps installs libxxhash-dev)")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${xxhash_header})
file(COPY ${xxhash_header} DESTINATION ${CMAKE_BINARY_DIR}/xxhash/include)
file(STRINGS ${xxhash_header} xxhash_version REGEX "^#define XXH_VERSION_(MAJOR|MINOR|RELEASE) ")
string(REGEX REPLACE "[^0-9;]*([0-9]+)[^;]*" "\\1" xxhash_version "${xxhash_version}")
string(REPLACE ";" "." xxhash_version "${xxhash_version}")
message(STATUS "xxHash ${xxhash_version}: ${xxhash_header}")
add_library(amassor_xxhash INTERFACE)
add_library(amassor::xxhash ALIAS amassor_xxhash)
target_include_directories(amassor_xxhash SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/xxhash/include)
# Its licence, the header's opening comment, goes beside the Windows program with the other
# libraries' (cmake/archive_libs.cmake).
file(READ ${xxhash_header} xxhash_text)
string(FIND "${xxhash_text}" "*/" xxhash_comment_end)
string(SUBSTRING "${xxhash_text}" 0 ${xxhash_comment_end} xxhash_license)
set(AMASSOR_XXHASH_NOTICE "\n==== xxHash ====\n${xxhash_license}*/\n")
