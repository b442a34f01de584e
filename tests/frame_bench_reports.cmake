# frame_bench's saved reports and --compare, end to end:
#   three small runs saved with --save (two on one canvas, one on another), the JSON's fields
#   (machine, build, threading runtime, version and revision, canvas, segments, frames, and the load as
#   numbers), --compare over the two alike (side by side with their ratio, and one chart with
#   --svg whose title names the machine, the load and the canvas), and --compare with the run
#   made on another canvas, which is flagged (shown without a ratio, a line on standard error).
# Arguments: PROGRAM (frame_bench), WORK_DIR.
cmake_minimum_required(VERSION 3.20)

function(run_bench out_output out_errors)
  execute_process(COMMAND ${PROGRAM} ${ARGN} RESULT_VARIABLE status
                  OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "frame_bench ${ARGN}: exit status ${status}\n${output}\n${errors}")
  endif()
  set(${out_output} "${output}" PARENT_SCOPE)
  set(${out_errors} "${errors}" PARENT_SCOPE)
endfunction()

function(expect text pattern what)
  if(NOT text MATCHES "${pattern}")
    message(FATAL_ERROR "${what} does not match '${pattern}':\n${text}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(quick --frames 3 --warmup 1 --settle 5 --max:7)
run_bench(out err --width 160 --height 90 ${quick} --save ${WORK_DIR}/a.json)
expect("${out}" "report saved to" "the text of run A")
run_bench(out err --width 160 --height 90 ${quick} --no-sweep --threads 2 --json
          --save ${WORK_DIR}/b.json)
run_bench(out err --width 120 --height 90 ${quick} --no-sweep --save ${WORK_DIR}/c.json)

# The saved JSON: every field a comparison needs, the load as numbers.
file(READ ${WORK_DIR}/a.json a)
foreach(field "width" "height" "segments" "frames" "cores"
              "machine;cpu_model" "machine;cores" "machine;memory_bytes" "machine;kernel"
              "build;compiler" "build;build_type" "build;flags" "build;openmp_runtime"
              "build;wait_policy" "build;project_version" "build;git_revision"
              "load;other_busy_cpus" "load;cpus" "chosen;fps" "chosen;load;other_busy_cpus")
  string(JSON type ERROR_VARIABLE json_error TYPE "${a}" ${field})
  if(json_error)
    message(FATAL_ERROR "a.json has no ${field}: ${json_error}\n${a}")
  endif()
  if(field MATCHES "^(width|height|segments|frames|cores)$|;(cores|memory_bytes|cpus|fps|other_busy_cpus)$")
    set(expected NUMBER)
  else()
    set(expected STRING)
  endif()
  if(NOT type STREQUAL expected)
    message(FATAL_ERROR "a.json: ${field} is ${type}, expected ${expected}\n${a}")
  endif()
endforeach()
string(JSON segments GET "${a}" segments)
string(JSON width GET "${a}" width)
if(NOT segments EQUAL 7 OR NOT width EQUAL 160)
  message(FATAL_ERROR "a.json: segments ${segments}, width ${width}; expected 7 and 160")
endif()
string(JSON rows LENGTH "${a}" sweep)
string(JSON row_load TYPE "${a}" sweep 0 load other_busy_cpus)
if(rows LESS 1 OR NOT row_load STREQUAL "NUMBER")
  message(FATAL_ERROR "a.json: the sweep's rows should carry their load as a number\n${a}")
endif()

# Two runs on one canvas: side by side, with the ratio of B to A, and one chart.
run_bench(out err --compare ${WORK_DIR}/a.json ${WORK_DIR}/b.json --svg ${WORK_DIR}/ab.svg)
expect("${out}" "A  .*a\\.json: .*B  .*b\\.json: " "--compare A B")
expect("${out}" "B/A" "--compare A B (the ratio column)")
# At 2 threads: A's fps and speed-up, B's fps (B measured 2 threads only: no speed-up), B/A.
expect("${out}" "\n      2 +[0-9.]+ \\([0-9.]+x\\) +[0-9.]+ +[0-9.]+\n" "--compare A B (2 threads)")
expect("${out}" "blur" "--compare A B (the stage times)")
if(out MATCHES "NOT COMPARABLE" OR err MATCHES "does not compare")
  message(FATAL_ERROR "A and B share canvas and segments, yet were flagged:\n${out}\n${err}")
endif()
file(READ ${WORK_DIR}/ab.svg svg)
expect("${svg}" "<svg" "the chart")
expect("${svg}" "drawperf frame compared: 2 runs" "the chart's title")
expect("${svg}" "A: [^<]+ CPUs\\), 160 x 90 canvas, 7 segments; other programs kept [0-9.]+ of [0-9]+ CPUs busy"
       "the chart's title (machine, canvas and load of A)")

# A run on another canvas: flagged, shown without a ratio.
run_bench(out err --compare ${WORK_DIR}/a.json ${WORK_DIR}/c.json)
expect("${out}" "NOT COMPARABLE with A: canvas 120 x 90 against 160 x 90" "--compare A C")
expect("${err}" "frame_bench: B \\([^)]*c\\.json\\) does not compare with A: canvas 120 x 90 against 160 x 90"
       "--compare A C (standard error)")
if(out MATCHES "B/A")
  message(FATAL_ERROR "--compare A C printed a ratio for runs on different canvases:\n${out}")
endif()

# A file that is not a report: refused with status 2.
file(WRITE ${WORK_DIR}/not-a-report.json "{\"width\": 3}")
execute_process(COMMAND ${PROGRAM} --compare ${WORK_DIR}/a.json ${WORK_DIR}/not-a-report.json
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 2 OR NOT err MATCHES "frame_bench: .*not-a-report\\.json: not a frame_bench report")
  message(FATAL_ERROR "--compare of a file that is no report: status ${status}\n${err}")
endif()
message(STATUS "saved reports and --compare as expected")
