# Installing Birchlow: the program, its desktop entry and its icons in the
# hicolor theme. The prefix comes from CMAKE_INSTALL_PREFIX.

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
