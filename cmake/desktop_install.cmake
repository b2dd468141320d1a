# Install-time steps of the Linux desktop install, run by `cmake --install` (see the install rules
# in the top CMakeLists.txt). Included twice, with AMASSOR_INSTALL_STEP set:
#   check    before anything is written: the install folder and the desktop's data folder must
#            be the user's to write; otherwise stop with a clear message and write nothing.
#   desktop  after the program is in place: a desktop entry and icons under $XDG_DATA_HOME, and
#            the launcher's runner and an uninstall script in <prefix>/share/amassor.
# Also set: AMASSOR_SOURCE_DIR, AMASSOR_BINARY_DIR. The build has no default prefix: an install
# that names no folder is refused. DESTDIR is honoured: every file goes under it, while the entry
# and the uninstall script name the final paths.

# CPack installs into a staging folder of its own to pack an archive: nothing is checked there,
# and the desktop is left alone (an entry would name that folder, which goes away).
if("${CMAKE_INSTALL_PREFIX}" MATCHES "/_CPack_Packages/")
  return()
endif()

if("${CMAKE_INSTALL_PREFIX}" STREQUAL "")
  message(FATAL_ERROR
    "Amassor: name the folder to install into with --prefix, a folder of your own where the "
    "collection is to be built, e.g.:\n"
    "    cmake --install build/default --prefix ~/Chess\n"
    "Nothing was installed.")
endif()

# The folder the program goes into: absolute, normalised, without a trailing slash.
set(prefix "${CMAKE_INSTALL_PREFIX}")
cmake_path(ABSOLUTE_PATH prefix NORMALIZE)
string(REGEX REPLACE "(.)/+$" "\\1" prefix "${prefix}")

# The desktop's data folder for this user.
if(DEFINED ENV{XDG_DATA_HOME} AND "$ENV{XDG_DATA_HOME}" MATCHES "^/")
  set(data_home "$ENV{XDG_DATA_HOME}")
elseif(DEFINED ENV{HOME} AND "$ENV{HOME}" MATCHES "^/")
  set(data_home "$ENV{HOME}/.local/share")
else()
  message(FATAL_ERROR "Amassor: neither XDG_DATA_HOME nor HOME names a folder, so there is no "
                      "place for the desktop launcher. Set HOME (or XDG_DATA_HOME) and install "
                      "again.")
endif()
cmake_path(NORMAL_PATH data_home)
string(REGEX REPLACE "(.)/+$" "\\1" data_home "${data_home}")

set(destdir "$ENV{DESTDIR}")

# True in <out> when the folder <path>, or the nearest folder above it that exists, can be
# written by this user (so that the missing rest can be made).
function(amassor_folder_writable path out)
  set(probe "${path}")
  while(NOT EXISTS "${probe}" AND NOT IS_SYMLINK "${probe}")
    cmake_path(GET probe PARENT_PATH parent)
    if(parent STREQUAL probe)
      break()
    endif()
    set(probe "${parent}")
  endwhile()
  set(ok FALSE)
  if(IS_DIRECTORY "${probe}")
    execute_process(COMMAND test -w "${probe}" -a -x "${probe}" RESULT_VARIABLE rc)
    if(rc EQUAL 0)
      set(ok TRUE)
    endif()
  endif()
  set(${out} ${ok} PARENT_SCOPE)
endfunction()

if(AMASSOR_INSTALL_STEP STREQUAL "check")
  # Control characters cannot stand in a desktop entry's line, nor safely in a shell script.
  string(ASCII 1 first_control)
  string(ASCII 31 last_control)
  string(ASCII 127 delete)
  # A semicolon would split the name in CMake's lists, and CMake takes a backslash for a
  # separator. A percent sign must be written %% in a launcher's Exec line, which GLib's
  # launchers then fail to find as a program, so the launcher would not start.
  foreach(name prefix data_home)
    if("${${name}}" MATCHES "[${first_control}-${last_control}${delete};\\%]")
      message(FATAL_ERROR "Amassor: cannot install with the folder \"${${name}}\": its name "
                          "holds a control character (a line end or a tab), a semicolon, a "
                          "backslash or a percent sign, which the install or the desktop "
                          "launcher cannot handle. Install into a folder whose name has none. "
                          "Nothing was installed.")
    endif()
  endforeach()
  if(EXISTS "${destdir}${prefix}" AND NOT IS_DIRECTORY "${destdir}${prefix}")
    message(FATAL_ERROR "Amassor: cannot install into ${destdir}${prefix}: it is a file, not a "
                        "folder.")
  endif()
  amassor_folder_writable("${destdir}${prefix}" prefix_ok)
  if(NOT prefix_ok)
    message(FATAL_ERROR
      "Amassor: cannot install into ${destdir}${prefix}: you may not write to that folder.\n"
      "Amassor keeps its settings file (Amassor.INI) and, unless you name another folder, the "
      "collection next to the program, so it must live in a folder of your own. Install it with "
      "--prefix into such a folder, e.g.:\n"
      "    cmake --install build/default --prefix ~/Chess\n"
      "Nothing was installed.")
  endif()
  amassor_folder_writable("${destdir}${data_home}" data_ok)
  if(NOT data_ok)
    message(FATAL_ERROR
      "Amassor: cannot put the desktop launcher into ${destdir}${data_home}: you may not write "
      "to that folder (it comes from XDG_DATA_HOME, or HOME/.local/share). Nothing was "
      "installed.")
  endif()
  return()
endif()

if(NOT AMASSOR_INSTALL_STEP STREQUAL "desktop")
  message(FATAL_ERROR "desktop_install.cmake: unknown step \"${AMASSOR_INSTALL_STEP}\"")
endif()

# --- Names. Each install folder gets its own launcher: the entry's and the icons' file names
# carry the folder's last name and a hash of its whole path, so ~/Chess and /data/Chess never
# share a file.
cmake_path(GET prefix FILENAME folder_name)
if(folder_name STREQUAL "")
  set(folder_name "${prefix}")
endif()
string(REGEX REPLACE "[^A-Za-z0-9_]+" "_" slug "${folder_name}")
string(REGEX REPLACE "^_+|_+$" "" slug "${slug}")
string(SHA256 path_hash "${prefix}")
string(SUBSTRING "${path_hash}" 0 12 path_hash)
if(slug STREQUAL "")
  set(id "amassor-${path_hash}")
else()
  set(id "amassor-${slug}-${path_hash}")
endif()

set(apps "${data_home}/applications")
set(icons "${data_home}/icons/hicolor")

# The folder as the user knows it: the home folder shown as ~.
set(shown_path "${prefix}")
if(DEFINED ENV{HOME} AND NOT "$ENV{HOME}" STREQUAL "/" AND NOT "$ENV{HOME}" STREQUAL "")
  string(LENGTH "$ENV{HOME}" home_length)
  string(LENGTH "${prefix}" prefix_length)
  if(prefix_length GREATER_EQUAL home_length)
    string(SUBSTRING "${prefix}/" 0 ${home_length} head)
    string(SUBSTRING "${prefix}/" ${home_length} 1 after)
    if(head STREQUAL "$ENV{HOME}" AND after STREQUAL "/")
      string(SUBSTRING "${prefix}" ${home_length} -1 rest)
      set(shown_path "~${rest}")
    endif()
  endif()
endif()

# The launcher's name: "Amassor (Chess)", unless another Amassor launcher of this user already
# uses that name for another folder; then the whole folder, "Amassor (/data/Chess)".
set(entry_name "Amassor (${folder_name})")
file(GLOB other_entries "${destdir}${apps}/amassor-*.desktop")
foreach(other IN LISTS other_entries)
  cmake_path(GET other FILENAME other_file)
  if(other_file STREQUAL "${id}.desktop")
    continue()
  endif()
  file(STRINGS "${other}" other_names REGEX "^Name=")
  foreach(other_name IN LISTS other_names)
    if(other_name STREQUAL "Name=${entry_name}")
      set(entry_name "Amassor (${shown_path})")
    endif()
  endforeach()
endforeach()

# --- Desktop Entry quoting. A string value escapes the backslash as \\. An Exec argument that
# holds a reserved character is put in double quotes, with ", `, $ and \ escaped by a backslash
# inside them; a literal % is written %%. The string escape then applies to the whole value.
function(amassor_entry_string value out)
  string(REPLACE "\\" "\\\\" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

function(amassor_exec_argument value out)
  string(REPLACE "%" "%%" value "${value}")
  if(value MATCHES "[] \t\"'\\\\><~|&;$*?#()`[]" OR value STREQUAL "")
    string(REPLACE "\\" "\\\\" value "${value}")
    string(REPLACE "\"" "\\\"" value "${value}")
    string(REPLACE "`" "\\`" value "${value}")
    string(REPLACE "$" "\\$" value "${value}")
    set(value "\"${value}\"")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

set(program "${prefix}/amassor")
# The launcher takes all the files dropped on it at once (%F) and starts the runner, which runs
# the program once per file in the one terminal.
set(runner "${prefix}/share/amassor/run")
amassor_exec_argument("${runner}" exec_runner)
amassor_entry_string("${exec_runner} %F" ENTRY_EXEC)
amassor_entry_string("${program}" ENTRY_TRY_EXEC)
amassor_entry_string("${prefix}" ENTRY_PATH)
amassor_entry_string("${entry_name}" ENTRY_NAME)
amassor_entry_string("Append dropped chess games (PGN) and text files to the collection in ${shown_path}"
                     ENTRY_COMMENT)
set(ENTRY_ICON "${id}")

# --- The files, made in a private folder of the build and installed from there.
string(RANDOM LENGTH 8 ALPHABET "0123456789abcdef" nonce)
set(staging "${AMASSOR_BINARY_DIR}/desktop-install/${id}-${nonce}")
file(MAKE_DIRECTORY "${staging}")
configure_file("${AMASSOR_SOURCE_DIR}/resources/amassor.desktop.in" "${staging}/${id}.desktop"
               @ONLY NEWLINE_STYLE UNIX)

function(amassor_shell_quote value out)
  string(REPLACE "'" "'\\''" value "${value}")
  set(${out} "'${value}'" PARENT_SCOPE)
endfunction()

# The runner: the program's template with the program's path put in.
amassor_shell_quote("${program}" RUNNER_PROGRAM)
configure_file("${AMASSOR_SOURCE_DIR}/resources/amassor-run.in" "${staging}/run" @ONLY
               NEWLINE_STYLE UNIX)
file(INSTALL DESTINATION "${prefix}/share/amassor" TYPE PROGRAM FILES "${staging}/run")

# The uninstall script removes exactly what this install put in place, and keeps the settings
# file and the collection (they are the user's).
set(uninstall "${prefix}/share/amassor/uninstall")
string(CONCAT script "#!/bin/sh\n"
              "# Removes the Amassor installed in ${prefix}: the program, its man page, its desktop\n"
              "# launcher and icons. Amassor.INI and the collection stay where they are.\n"
              "set -e\n")
macro(amassor_installed file)
  amassor_shell_quote("${file}" quoted)
  string(APPEND script "rm -f -- ${quoted}\n")
endmacro()
amassor_installed("${program}")
amassor_installed("${prefix}/share/man/man1/amassor.1")

file(INSTALL DESTINATION "${apps}" TYPE FILE FILES "${staging}/${id}.desktop")
amassor_installed("${apps}/${id}.desktop")
foreach(size 16 22 24 32 48 64 128 256)
  file(INSTALL DESTINATION "${icons}/${size}x${size}/apps" TYPE FILE RENAME "${id}.png"
       FILES "${AMASSOR_SOURCE_DIR}/resources/icons/hicolor/${size}x${size}/apps/amassor.png")
  amassor_installed("${icons}/${size}x${size}/apps/${id}.png")
endforeach()
file(INSTALL DESTINATION "${icons}/scalable/apps" TYPE FILE RENAME "${id}.svg"
     FILES "${AMASSOR_SOURCE_DIR}/resources/amassor.svg")
amassor_installed("${icons}/scalable/apps/${id}.svg")

amassor_installed("${runner}")
amassor_installed("${uninstall}")
foreach(dir amassor man/man1 man "")
  amassor_shell_quote("${prefix}/share/${dir}" quoted)
  string(APPEND script "rmdir -- ${quoted} 2>/dev/null || true\n")
endforeach()
amassor_shell_quote("Amassor removed from ${prefix}; Amassor.INI and the collection were kept."
                    quoted)
string(APPEND script "echo ${quoted}\n")
file(WRITE "${staging}/uninstall" "${script}")
file(INSTALL DESTINATION "${prefix}/share/amassor" TYPE PROGRAM FILES "${staging}/uninstall")
file(REMOVE_RECURSE "${staging}")

message(STATUS "Desktop launcher \"${entry_name}\": ${destdir}${apps}/${id}.desktop")
# The command as it can be pasted into a shell: quoted where the path needs it.
if(uninstall MATCHES "^[A-Za-z0-9_./+,:=@%-]+$")
  set(shown_uninstall "${uninstall}")
else()
  amassor_shell_quote("${uninstall}" shown_uninstall)
endif()
message(STATUS "To remove this install: sh ${shown_uninstall}")
