# Adds bench.py's programs to loop-demo's build: the reference reader,
# bench-reference (reference.cpp), built with the compiler and the options
# that the program is built with; and in C, the measuring helper,
# bench-measure (measure.c), and the yardstick, bench-yardstick, from the C
# file that bench.py writes and BENCH_YARDSTICK names.  bench.py configures
# loop-demo with CMAKE_PROJECT_INCLUDE naming this file, which CMake
# includes at the end of project().  They are installed only as the
# component bench, into bench/.
if(PROJECT_IS_TOP_LEVEL)
    if(NOT EXISTS "${BENCH_YARDSTICK}")
        message(FATAL_ERROR "bench: BENCH_YARDSTICK names no C file of the yardstick:"
                            " '${BENCH_YARDSTICK}'")
    endif()
    enable_language(C)
    set(bench_folder ${CMAKE_CURRENT_LIST_DIR})
    # Once the project's CMakeLists.txt has made its targets.
    function(bench_add_programs)
        if(NOT TARGET loop_demo_options)
            message(FATAL_ERROR "bench: no target loop_demo_options, the program's options,"
                                " in ${CMAKE_SOURCE_DIR}/CMakeLists.txt, whose options the"
                                " reference reader takes")
        endif()
        add_executable(bench-reference ${bench_folder}/reference.cpp)
        target_link_libraries(bench-reference PRIVATE loop_demo_options)
        add_executable(bench-measure ${bench_folder}/measure.c)
        add_executable(bench-yardstick ${BENCH_YARDSTICK})
        install(TARGETS bench-reference bench-measure bench-yardstick RUNTIME DESTINATION bench
                COMPONENT bench EXCLUDE_FROM_ALL)
    endfunction()
    cmake_language(DEFER CALL bench_add_programs)
endif()
