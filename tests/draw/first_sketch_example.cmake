# Runs the example program into a fresh folder given as its argument, and once more without an
# argument from inside another fresh folder; each run must write two different PNG files there.
# -DPROGRAM=<render_sketch> -DOUT_DIR=<folder>
function(check_run dir)
  foreach(n 1 2)
    if(NOT EXISTS "${dir}/first_sketch_${n}.png")
      message(FATAL_ERROR "first_sketch_${n}.png was not written to ${dir}")
    endif()
  endforeach()
  file(SHA256 "${dir}/first_sketch_1.png" before)
  file(SHA256 "${dir}/first_sketch_2.png" after)
  if(before STREQUAL after)
    message(FATAL_ERROR "the two pictures are equal: the move changed nothing")
  endif()
endfunction()

file(REMOVE_RECURSE "${OUT_DIR}")
file(MAKE_DIRECTORY "${OUT_DIR}/given" "${OUT_DIR}/current")
execute_process(COMMAND "${PROGRAM}" "${OUT_DIR}/given" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "render_sketch failed: ${result}")
endif()
check_run("${OUT_DIR}/given")

execute_process(COMMAND "${PROGRAM}" WORKING_DIRECTORY "${OUT_DIR}/current" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "render_sketch without a folder failed: ${result}")
endif()
check_run("${OUT_DIR}/current")
