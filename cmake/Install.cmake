# SPDX-License-Identifier: AGPL-3.0-or-later
# The installed program: `cmake --install build --prefix DIR` makes one flat program folder DIR holding Corvinel,
# Pelvaro, corvinel-qr, corvinel-arquivar, the icon, a desktop entry and install-user.sh. Corvinel runs with DIR as its working
# directory and finds Pelvaro beside itself, so both programs share DIR/clientes.json; DIR must be writable by
# its user. `cd build && cpack` packs the same folder as Corvinel-<version>-Linux-<cpu>.tar.gz.

# Without --prefix the folder goes into the home, where its user can write, never spread over /usr/local.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT AND DEFINED ENV{HOME})
  set(CMAKE_INSTALL_PREFIX "$ENV{HOME}/Corvinel" CACHE PATH "The program folder made by cmake --install" FORCE)
endif()

set(CORVINEL_PROGRAMAS Corvinel Pelvaro corvinel-qr corvinel-arquivar)
foreach(programa IN LISTS CORVINEL_PROGRAMAS)
  # Only what this tree builds, so that installing works at every stage.
  if(TARGET ${programa})
    # Qt, MuPDF's and ZBar's libraries are Debian's, found by the dynamic linker in the system folders, and the
    # project's own libraries are static: the installed programs need no run path.
    set_target_properties(${programa} PROPERTIES INSTALL_RPATH "")
    install(TARGETS ${programa} RUNTIME DESTINATION .)
  endif()
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/assets/corvinel.png ${CMAKE_CURRENT_LIST_DIR}/install/README.txt
        DESTINATION .)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/install-user.sh DESTINATION .)

# The desktop entry names the folder by its absolute path, which is known only now. The script writes it, the same
# script that writes it again for an unpacked archive or a moved folder.
install(CODE "set(corvinel_install_user \"${PROJECT_SOURCE_DIR}/scripts/install-user.sh\")")
install(CODE [[
  cmake_path(ABSOLUTE_PATH CMAKE_INSTALL_PREFIX NORMALIZE OUTPUT_VARIABLE corvinel_pasta)
  string(REGEX REPLACE "(.)/$" "\\1" corvinel_pasta "${corvinel_pasta}")
  execute_process(
    COMMAND sh "${corvinel_install_user}" --desktop-entry "${corvinel_pasta}"
    OUTPUT_FILE "$ENV{DESTDIR}${corvinel_pasta}/corvinel.desktop.tmp"
    RESULT_VARIABLE corvinel_estado)
  if(NOT corvinel_estado EQUAL 0)
    file(REMOVE "$ENV{DESTDIR}${corvinel_pasta}/corvinel.desktop.tmp")
    message(FATAL_ERROR "The desktop entry could not be written (${corvinel_estado})")
  endif()
  file(RENAME "$ENV{DESTDIR}${corvinel_pasta}/corvinel.desktop.tmp" "$ENV{DESTDIR}${corvinel_pasta}/corvinel.desktop")
  message(STATUS "Installing: $ENV{DESTDIR}${corvinel_pasta}/corvinel.desktop")
]])

# The archive holds the folder as Corvinel/, so unpacking a newer one over an installed folder replaces the
# programs and keeps the user's files. The desktop entry written while packing names the packing folder, so it is
# left out: install-user.sh in the unpacked folder writes the right one.
set(CPACK_GENERATOR TGZ)
set(CPACK_PACKAGE_NAME Corvinel)
set(CPACK_PACKAGE_FILE_NAME "Corvinel-${PROJECT_VERSION}-Linux-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_PACKAGING_INSTALL_PREFIX /Corvinel)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/install/cpack_pre_build.cmake)
include(CPack)
