# Installs the build into a staging folder (DESTDIR) under the prefix /usr and
# checks the layout a desktop expects: exactly the files below, a desktop
# entry and metainfo that their validators accept, the icon at every size it
# claims, and an executable reached through the PATH link that answers
# --version. Run by ctest with BUILD, WORK and the validators' paths.
file(REMOVE_RECURSE ${WORK})
set(ENV{DESTDIR} ${WORK}/stage)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix /usr
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}${err}")
endif()
set(root ${WORK}/stage/usr)

set(expected
  bin/corvane
  ${FOLDER}/corvane
  share/applications/${APP_ID}.desktop
  share/metainfo/${APP_ID}.metainfo.xml
  share/icons/hicolor/scalable/apps/${APP_ID}.svg)
foreach(size ${SIZES})
  list(APPEND expected share/icons/hicolor/${size}x${size}/apps/${APP_ID}.png)
endforeach()
list(SORT expected)
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${root} ${root}/*)
list(SORT installed)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed files differ\n  installed: ${installed}\n  expected:  ${expected}")
endif()
file(READ_SYMLINK ${root}/bin/corvane link)
if(IS_ABSOLUTE "${link}")
  message(FATAL_ERROR "bin/corvane links to an absolute path: ${link}")
endif()

# Every PNG is as large as the folder it sits in says (width and height in the IHDR chunk).
foreach(size ${SIZES})
  file(READ ${root}/share/icons/hicolor/${size}x${size}/apps/${APP_ID}.png header HEX LIMIT 24)
  string(SUBSTRING "${header}" 32 16 dims)
  string(SUBSTRING "${header}" 0 16 magic)
  string(SUBSTRING "${dims}" 0 8 w_hex)
  string(SUBSTRING "${dims}" 8 8 h_hex)
  math(EXPR w "0x${w_hex}")
  math(EXPR h "0x${h_hex}")
  if(NOT magic STREQUAL "89504e470d0a1a0a" OR NOT w EQUAL size OR NOT h EQUAL size)
    message(FATAL_ERROR "icon ${size}x${size} is not a ${size} px PNG (${magic}, ${w} x ${h})")
  endif()
endforeach()

file(READ ${root}/share/applications/${APP_ID}.desktop desktop)
if(NOT desktop MATCHES "\nExec=/usr/bin/corvane\n" OR NOT desktop MATCHES "\nIcon=${APP_ID}\n")
  message(FATAL_ERROR "the desktop entry does not start /usr/bin/corvane with icon ${APP_ID}:\n${desktop}")
endif()

foreach(check
    "${DESKTOP_FILE_VALIDATE};${root}/share/applications/${APP_ID}.desktop"
    "${APPSTREAMCLI};validate;--no-net;${root}/share/metainfo/${APP_ID}.metainfo.xml"
    "${APPSTREAMCLI};validate-tree;--no-net;${root}"
    "${root}/bin/corvane;--version")
  execute_process(COMMAND ${check} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
  if(NOT rc EQUAL 0 OR "${out}${err}" MATCHES "[Ee]rror|[Ww]arning")
    message(FATAL_ERROR "${check} failed (${rc}):\n${out}${err}")
  endif()
endforeach()
if(NOT out MATCHES "^Corvane ${VERSION} \\(linux-")
  message(FATAL_ERROR "the installed executable answered --version with: ${out}")
endif()
file(REMOVE_RECURSE ${WORK})
