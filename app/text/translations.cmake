# The .ts files sit in translations/ at the top of the tree; the texts come
# from the program (app/) and its platform layer (platform/). Locations are
# left out of the .ts files, so moving a line does not change them.
set(BIRCHLOW_TS_FILES
    ${PROJECT_SOURCE_DIR}/translations/birchlow_en.ts
    ${PROJECT_SOURCE_DIR}/translations/birchlow_ru.ts)
file(GLOB_RECURSE BIRCHLOW_TRANSLATED_SOURCES CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/app/*.cpp ${PROJECT_SOURCE_DIR}/app/*.h
    ${PROJECT_SOURCE_DIR}/platform/*.cpp ${PROJECT_SOURCE_DIR}/platform/*.h)
set(BIRCHLOW_LUPDATE_OPTIONS -locations none -no-ui-lines)
qt_add_translations(birchlow_text
    TS_FILES ${BIRCHLOW_TS_FILES}
    SOURCES ${BIRCHLOW_TRANSLATED_SOURCES}
    LUPDATE_OPTIONS ${BIRCHLOW_LUPDATE_OPTIONS}
    RESOURCE_PREFIX /i18n)
