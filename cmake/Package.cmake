# The installable package: `scripts/package` builds it with CPack (DEB).
#
#   /usr/bin/                winmirl, winmirl-cli, mirl7 (stripped)
#   /usr/share/winmirl/      the templates of a user's program folder: the
#                            template database, the reference files, an
#                            unkeyed system database, Cli.ini, doc/
#   desktop entries, the icon, AppStream metadata, the man page of winmirl-cli,
#   copyright and changelog.
#
# The version is the project's (CMakeLists.txt); Cli.ini's [program] version
# is its digits (1.137 -> 1137).
include(GNUInstallDirs)
# Installing (and CPack) builds only what the package holds, not the tests.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(WM_PACKAGING ${CMAKE_SOURCE_DIR}/packaging)
set(WM_STAGE ${CMAKE_BINARY_DIR}/package-files)
set(WINMIRL_VERSION ${PROJECT_VERSION})

# The templates, made by the fixture generator from the sources of this tree.
set(WM_TEMPLATES ${WM_STAGE}/templates)
file(GLOB_RECURSE wm_doc_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/doc/*)
add_custom_command(
  OUTPUT ${WM_STAGE}/templates.stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${WM_TEMPLATES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${WM_TEMPLATES}
  COMMAND $<TARGET_FILE:wm_make_fixtures> --folder ${WM_TEMPLATES} > /dev/null
  # (the work folders are made by the program in the user's folder)
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${WM_TEMPLATES}/DBS ${WM_TEMPLATES}/BACKUP
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/doc ${WM_TEMPLATES}/doc
  COMMAND ${CMAKE_COMMAND} -E touch ${WM_STAGE}/templates.stamp
  DEPENDS wm_make_fixtures ${wm_doc_files}
  COMMENT "Templates of the user's program folder")

# The changelog and man page, compressed as Debian wants them (no time stamp).
configure_file(${WM_PACKAGING}/changelog ${WM_STAGE}/changelog @ONLY)
configure_file(${WM_PACKAGING}/tw.winmirl.winmirl.metainfo.xml ${WM_STAGE}/tw.winmirl.winmirl.metainfo.xml @ONLY)
add_custom_command(
  OUTPUT ${WM_STAGE}/changelog.gz
  COMMAND gzip -9nc ${WM_STAGE}/changelog > ${WM_STAGE}/changelog.gz
  DEPENDS ${WM_STAGE}/changelog)
find_program(WM_HELP2MAN help2man)
if(WM_HELP2MAN)
  add_custom_command(
    OUTPUT ${WM_STAGE}/winmirl-cli.1.gz
    # Under a UTF-8 locale: the help's Chinese example would come out as "?".
    COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8
            ${WM_HELP2MAN} --locale=C.UTF-8 --no-info --no-discard-stderr --version-string=${WINMIRL_VERSION}
            --name=work\ on\ a\ pension\ contribution\ program\ folder\ without\ the\ desktop
            --output=${WM_STAGE}/winmirl-cli.1 $<TARGET_FILE:winmirl-cli>
    COMMAND gzip -9nf ${WM_STAGE}/winmirl-cli.1
    DEPENDS winmirl-cli
    COMMENT "Man page of winmirl-cli from its --help")
  set(wm_man ${WM_STAGE}/winmirl-cli.1.gz)
endif()

install(TARGETS winmirl winmirl-cli mirl7 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${WM_TEMPLATES}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/winmirl)
install(FILES ${WM_PACKAGING}/tw.winmirl.winmirl.desktop ${WM_PACKAGING}/tw.winmirl.mirl7.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${WM_PACKAGING}/winmirl.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${WM_STAGE}/tw.winmirl.winmirl.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${WM_PACKAGING}/copyright ${WM_STAGE}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/winmirl)
install(FILES ${WM_PACKAGING}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME winmirl)
foreach(page winmirl mirl7)
  add_custom_command(
    OUTPUT ${WM_STAGE}/${page}.1.gz
    COMMAND gzip -9nc ${WM_PACKAGING}/${page}.1 > ${WM_STAGE}/${page}.1.gz
    DEPENDS ${WM_PACKAGING}/${page}.1)
  list(APPEND wm_man ${WM_STAGE}/${page}.1.gz)
endforeach()
install(FILES ${wm_man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
add_custom_target(winmirl_package_files
  DEPENDS ${WM_STAGE}/templates.stamp ${WM_STAGE}/changelog.gz ${wm_man})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME winmirl)
set(CPACK_PACKAGE_VERSION ${WINMIRL_VERSION})
set(CPACK_PACKAGE_VENDOR "winmirl developers")
set(CPACK_PACKAGE_CONTACT "winmirl developers <winmirl-dev@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "compute and declare an agency's monthly pension contributions")
# (CPack puts the summary first and indents each line of this one.)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "The desktop program with which an agency's clerks keep the roster of staff
enrolled in the public-service pension scheme, compute what employee and
government owe, print the contribution list with its payment form and
deliver the month's encrypted declaration to the bureau; with winmirl-cli,
the same work without a desktop, and mirl7, the updater.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# What the libraries do not say: Qt's display plugins, the Chinese texts of
# Qt's own dialogs, the font of the printed forms, the desktop's opener of the
# help; the privilege prompt that installs updates.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n, fonts-arphic-uming, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pkexec")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-keyring")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://winmirl.example.org/")
include(CPack)
