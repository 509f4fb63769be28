# `cmake --install` (DESTDIR and --prefix honoured): the install folder
# "Corvane.app" holding the executable, the folder the updater swaps as a
# whole, with a link to it on the PATH; the desktop entry, the icon in the
# hicolor theme (every PNG size and the SVG) and the AppStream metainfo. The
# media tool is inside the executable; the bridge, the build tools and the
# tests are never installed.
set(CORVANE_INSTALL_FOLDER ${CMAKE_INSTALL_LIBDIR}/corvane/Corvane.app)
install(TARGETS corvane RUNTIME DESTINATION ${CORVANE_INSTALL_FOLDER})

# What depends on the prefix is made when installing, so --prefix holds too.
file(RELATIVE_PATH corvane_link /p/${CMAKE_INSTALL_BINDIR} /p/${CORVANE_INSTALL_FOLDER}/corvane)
set(desktop_in ${CMAKE_CURRENT_LIST_DIR}/linux/corvane.desktop.in)
install(CODE "
  set(bin_dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(MAKE_DIRECTORY \"\${bin_dir}\")
  message(STATUS \"Installing: \${bin_dir}/corvane -> ${corvane_link}\")
  file(CREATE_LINK \"${corvane_link}\" \"\${bin_dir}/corvane\" SYMBOLIC)
  set(CORVANE_PRODUCT \"${CORVANE_PRODUCT}\")
  set(CORVANE_APP_ID \"${CORVANE_APP_ID}\")
  set(CORVANE_EXEC \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/corvane\")
  set(desktop \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/${CORVANE_APP_ID}.desktop\")
  message(STATUS \"Installing: \${desktop}\")
  configure_file(\"${desktop_in}\" \"\${desktop}\" @ONLY)")

set(hicolor ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
foreach(size ${CORVANE_ICON_SIZES})
  install(FILES ${CORVANE_ICON_DIR}/${size}.png DESTINATION ${hicolor}/${size}x${size}/apps RENAME ${CORVANE_APP_ID}.png)
endforeach()
install(FILES ${CORVANE_ICON_SVG} DESTINATION ${hicolor}/scalable/apps RENAME ${CORVANE_APP_ID}.svg)
install(FILES ${CORVANE_METAINFO_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The layout above, installed into a staging folder and validated.
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
find_program(APPSTREAMCLI appstreamcli)
if(DESKTOP_FILE_VALIDATE AND APPSTREAMCLI)
  add_test(NAME install_layout
           COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DWORK=${CMAKE_BINARY_DIR}/install-check
                   -DFOLDER=${CORVANE_INSTALL_FOLDER} -DAPP_ID=${CORVANE_APP_ID} -DVERSION=${PROJECT_VERSION}
                   "-DSIZES=${CORVANE_ICON_SIZES}" -DDESKTOP_FILE_VALIDATE=${DESKTOP_FILE_VALIDATE}
                   -DAPPSTREAMCLI=${APPSTREAMCLI} -P ${CMAKE_SOURCE_DIR}/tests/install/run.cmake)
  set_tests_properties(install_layout PROPERTIES TIMEOUT 120)
else()
  message(STATUS "desktop-file-validate or appstreamcli missing: the install layout test is left out")
endif()
