# The installed layout and the Debian package of the desktop program.
#
#   <prefix>/bin/norta
#   <prefix>/share/quorvix-norta/data/initial_keywords.json   read-only seed file
#   <prefix>/share/doc/quorvix-norta/                         README and the three documents
#   <prefix>/share/applications/quorvix-norta.desktop
#   <prefix>/share/icons/hicolor/<size>/apps/quorvix-norta.png, scalable/apps/quorvix-norta.svg
#
# The program recognises this layout (its folder is <prefix>/bin beside
# <prefix>/share/quorvix-norta) and keeps its store and log in the user's own folder.
include(GNUInstallDirs)

set(NORTA_PACKAGE_NAME quorvix-norta)
set(NORTA_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/${NORTA_PACKAGE_NAME})

install(TARGETS norta RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/data/initial_keywords.json DESTINATION ${NORTA_SHARE_DIR}/data)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/DISCLAIMER.txt
              ${PROJECT_SOURCE_DIR}/NOTICE.txt ${PROJECT_SOURCE_DIR}/PRIVACY.txt
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${NORTA_PACKAGE_NAME})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/${NORTA_PACKAGE_NAME}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The hicolor sizes are rendered from the icon's drawing at build time, by the same tool that
# writes assets/ (it is given a folder of the build tree, so the sources stay untouched).
add_executable(norta_make_icon ${PROJECT_SOURCE_DIR}/tools/icon/make_icon.cpp)
target_link_libraries(norta_make_icon PRIVATE Qt6::Gui)
set(NORTA_ICON_SIZES 16 24 32 48 64 128 256)
set(NORTA_ICON_DIR ${PROJECT_BINARY_DIR}/icons)
set(NORTA_ICON_PNGS)
foreach(size IN LISTS NORTA_ICON_SIZES)
  list(APPEND NORTA_ICON_PNGS ${NORTA_ICON_DIR}/png/icon-${size}.png)
endforeach()
add_custom_command(
  OUTPUT ${NORTA_ICON_PNGS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${NORTA_ICON_DIR}/drawing ${NORTA_ICON_DIR}/png
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
          $<TARGET_FILE:norta_make_icon> ${NORTA_ICON_DIR}/drawing ${NORTA_ICON_DIR}/png
  DEPENDS norta_make_icon
  COMMENT "Rendering the icon sizes")
add_custom_target(norta_icons ALL DEPENDS ${NORTA_ICON_PNGS})
foreach(size IN LISTS NORTA_ICON_SIZES)
  install(FILES ${NORTA_ICON_DIR}/png/icon-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${NORTA_PACKAGE_NAME}.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/assets/Quorvix_Norta.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${NORTA_PACKAGE_NAME}.svg)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${NORTA_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "Quorvix")
set(CPACK_PACKAGE_CONTACT "Quorvix <support@quorvix.jp>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Watches Japanese public bodies' new publications for corporate legal staff")
set(CPACK_PACKAGE_DESCRIPTION
    "Quorvix Norta visits e-Gov public-comment calls and the feeds and news lists of Japanese\n"
    "ministries and agencies, keeps the items that contain the user's watch keywords, rates\n"
    "them and lists them for triage in a Japanese desktop window.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY ${NORTA_PACKAGE_NAME})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own dialogs in Japanese, and the CJK fonts the window falls back to on Linux.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n, fonts-noto-cjk")
include(CPack)
