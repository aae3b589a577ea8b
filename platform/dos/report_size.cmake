# Prints the size of a .COM program and how much of its 64 KiB segment it
# takes with .bss and the stacks; fails when it does not fit.
file(SIZE ${COM} file_size)
execute_process(COMMAND ${NM} ${ELF} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${ELF}")
endif()
string(REGEX MATCH "([0-9a-fA-F]+) [A-Za-z] __stack_top" match "${symbols}")
math(EXPR top "0x${CMAKE_MATCH_1}" OUTPUT_FORMAT DECIMAL)
math(EXPR free "65536 - ${top}")
get_filename_component(name ${COM} NAME)
message(STATUS "${name}: ${file_size} bytes; with data, .bss and stacks ${top} of 65536 bytes "
               "of its segment (${free} free)")
if(top GREATER 65534)
  message(FATAL_ERROR "${name} does not fit one 64 KiB segment with its stack")
endif()
