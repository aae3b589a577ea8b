# Rewrites tests/timeline/golden from vantor-timeline of this build: the
# transcript, the transcript from 10 s to 40 s and the overview of each
# golden log (cmake -DTIMELINE=... -DSOURCE=... -P update_golden.cmake).
file(GLOB logs ${SOURCE}/tests/sim/golden/*.wire ${SOURCE}/tests/replay/*.wire)
foreach(log ${logs})
  get_filename_component(name ${log} NAME_WE)
  set(out ${SOURCE}/tests/timeline/golden/${name})
  execute_process(COMMAND ${TIMELINE} ${log} --text OUTPUT_FILE ${out}.txt COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${TIMELINE} ${log} --text --from 10 --to 40 OUTPUT_FILE ${out}.10-40.txt
                  COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${TIMELINE} ${log} --overview OUTPUT_FILE ${out}.overview.svg COMMAND_ERROR_IS_FATAL ANY)
endforeach()
