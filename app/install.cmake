# Installing Birchlow: the program, its desktop entry, its icons in the
# hicolor theme, its AppStream description and its manual page (in English,
# and in Russian beside it). The prefix
# comes from CMAKE_INSTALL_PREFIX.

install(TARGETS birchlow RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${CMAKE_CURRENT_LIST_DIR}/resources/birchlow.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

install(FILES ${CMAKE_CURRENT_LIST_DIR}/resources/birchlow-32.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps
        RENAME birchlow.png)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/resources/birchlow-16.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/16x16/apps
        RENAME birchlow.png)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/resources/birchlow.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The AppStream description names the web page and the screenshot published
# there (docs/screenshot.png of the source tree).
string(REGEX REPLACE "/+$" "" _birchlow_web_root "${BIRCHLOW_WEB_PAGE}")
set(BIRCHLOW_SCREENSHOT_URL "${_birchlow_web_root}/screenshot.png")
set(BIRCHLOW_METAINFO_FILE ${CMAKE_CURRENT_BINARY_DIR}/org.example.birchlow.metainfo.xml
    CACHE INTERNAL "The AppStream description as built")
configure_file(${CMAKE_CURRENT_LIST_DIR}/resources/org.example.birchlow.metainfo.xml.in
               ${BIRCHLOW_METAINFO_FILE} @ONLY)
install(FILES ${BIRCHLOW_METAINFO_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(BIRCHLOW_MAN_PAGE ${CMAKE_CURRENT_BINARY_DIR}/birchlow.1
    CACHE INTERNAL "The manual page as built")
configure_file(${CMAKE_CURRENT_LIST_DIR}/resources/birchlow.1.in ${BIRCHLOW_MAN_PAGE} @ONLY)
install(FILES ${BIRCHLOW_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The same page in Russian, where man -L ru (or a Russian locale) finds it.
set(BIRCHLOW_MAN_PAGE_RU ${CMAKE_CURRENT_BINARY_DIR}/birchlow.ru.1
    CACHE INTERNAL "The Russian manual page as built")
configure_file(${CMAKE_CURRENT_LIST_DIR}/resources/birchlow.ru.1.in ${BIRCHLOW_MAN_PAGE_RU} @ONLY)
install(FILES ${BIRCHLOW_MAN_PAGE_RU} DESTINATION ${CMAKE_INSTALL_MANDIR}/ru/man1 RENAME birchlow.1)

# The systemd user units of the periodic check. The service names the program
# where this installation puts it, which is known only when installing (the
# prefix may be given then), so it is written at that moment.
set(BIRCHLOW_SERVICE_FILE ${CMAKE_CURRENT_BINARY_DIR}/birchlow-check.service)
install(CODE "
    set(_birchlow_bindir \"${CMAKE_INSTALL_BINDIR}\")
    if(NOT IS_ABSOLUTE \"\${_birchlow_bindir}\")
        set(_birchlow_bindir \"\${CMAKE_INSTALL_PREFIX}/\${_birchlow_bindir}\")
    endif()
    set(BIRCHLOW_PROGRAM \"\${_birchlow_bindir}/birchlow\")
    configure_file(\"${CMAKE_CURRENT_LIST_DIR}/resources/birchlow-check.service.in\"
                   \"${BIRCHLOW_SERVICE_FILE}\" @ONLY)
")
install(FILES ${BIRCHLOW_SERVICE_FILE} ${CMAKE_CURRENT_LIST_DIR}/resources/birchlow-check.timer
        DESTINATION lib/systemd/user)
