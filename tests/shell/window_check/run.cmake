# Runs the window check under Xvfb in a fresh data directory and requires the
# UI_SELFTEST_RESULT line with no failures and exit code 0.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(ENV{CORVANE_DATA_DIR} ${WORK})
# A short H.264 clip, played and seeked through the asset mapping.
file(MAKE_DIRECTORY ${WORK}/thumbnails)
execute_process(
  COMMAND ffmpeg -v error -f lavfi -i testsrc=duration=4:size=160x120:rate=25 -c:v libx264 -profile:v baseline
          -pix_fmt yuv420p -movflags +faststart ${WORK}/thumbnails/clip.mp4
  RESULT_VARIABLE ffmpeg_rc)
if(NOT ffmpeg_rc EQUAL 0)
  message(FATAL_ERROR "ffmpeg could not make the test clip")
endif()
set(ENV{NO_AT_BRIDGE} 1)
execute_process(
  COMMAND ${XVFB_RUN} -a -s "-screen 0 1920x1080x24" ${EXE}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 90)
message("${out}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "window check exited with ${rc}\n${err}")
endif()
if(NOT out MATCHES "UI_SELFTEST_RESULT {\"failures\":\\[\\],\"ok\":true}")
  message(FATAL_ERROR "window check failed\n${err}")
endif()
