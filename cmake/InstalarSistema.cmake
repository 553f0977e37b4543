# SPDX-License-Identifier: AGPL-3.0-or-later
# Installed for every user of the machine (the Debian package): the programs in <prefix>/lib/corvinel, launchers
# on the PATH that give each user a working folder of their own (CORVINEL_PASTA, or ~/Corvinel), the desktop
# entry, icon, AppStream metadata, manual pages, bash completion and the systemd user units (left disabled).
# The program folder of cmake/Install.cmake is the other way to install, chosen when CORVINEL_INSTALACAO_SISTEMA
# is off.
include(GNUInstallDirs)

set(corvinel_lib ${CMAKE_INSTALL_LIBDIR}/corvinel)
# Debian's multiarch libdir would name the architecture; the programs are found by their launchers, not linked.
if(CMAKE_INSTALL_LIBDIR MATCHES "^lib/")
  set(corvinel_lib lib/corvinel)
endif()
set(corvinel_pacote ${PROJECT_SOURCE_DIR}/packaging)

foreach(programa IN ITEMS Corvinel Pelvaro corvinel-qr corvinel-arquivar)
  set_target_properties(${programa} PROPERTIES INSTALL_RPATH "")
  install(TARGETS ${programa} RUNTIME DESTINATION ${corvinel_lib})
endforeach()

# One launcher, called by three names; corvinel-qr needs no working folder and is the program itself.
install(PROGRAMS ${corvinel_pacote}/lancador.sh DESTINATION ${corvinel_lib} RENAME lancador)
foreach(nome IN ITEMS corvinel pelvaro corvinel-arquivar)
  install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(CREATE_LINK ../${corvinel_lib}/lancador \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${nome}\" SYMBOLIC)")
endforeach()
install(CODE "file(CREATE_LINK ../${corvinel_lib}/corvinel-qr
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/corvinel-qr\" SYMBOLIC)")

install(FILES ${corvinel_pacote}/corvinel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${corvinel_pacote}/org.example.corvinel.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/assets/corvinel.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
install(FILES ${corvinel_pacote}/corvinel.1 ${corvinel_pacote}/pelvaro.1 ${corvinel_pacote}/corvinel-arquivar.1
              ${corvinel_pacote}/corvinel-qr.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
configure_file(${corvinel_pacote}/corvinel-arquivar.service.in ${CMAKE_CURRENT_BINARY_DIR}/corvinel-arquivar.service
               @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/corvinel-arquivar.service ${corvinel_pacote}/corvinel-arquivar.timer
        DESTINATION lib/systemd/user)
# The watcher, filing invoices as they arrive.
configure_file(${corvinel_pacote}/corvinel-arquivar-vigia.service.in
               ${CMAKE_CURRENT_BINARY_DIR}/corvinel-arquivar-vigia.service @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/corvinel-arquivar-vigia.service DESTINATION lib/systemd/user)

# Bash completion, where the tree has it.
foreach(completar IN ITEMS corvinel-arquivar corvinel-qr)
  if(EXISTS ${PROJECT_SOURCE_DIR}/completions/${completar})
    install(FILES ${PROJECT_SOURCE_DIR}/completions/${completar} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  endif()
endforeach()
