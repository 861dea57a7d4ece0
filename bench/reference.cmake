# Adds bench.py's reference reader, bench-reference (reference.cpp), to
# loop-demo's build, with the compiler and the options that the program is
# built with: bench.py configures loop-demo with CMAKE_PROJECT_INCLUDE
# naming this file, which CMake includes at the end of project().  It is
# installed only as the component bench-reference, into bench/.
if(PROJECT_IS_TOP_LEVEL)
    set(bench_reference_source ${CMAKE_CURRENT_LIST_DIR}/reference.cpp)
    # Once the project's CMakeLists.txt has made its targets.
    function(bench_add_reference)
        if(NOT TARGET loop_demo_options)
            message(FATAL_ERROR "bench: no target loop_demo_options, the program's options,"
                                " in ${CMAKE_SOURCE_DIR}/CMakeLists.txt, whose options the"
                                " reference reader takes")
        endif()
        add_executable(bench-reference ${bench_reference_source})
        target_link_libraries(bench-reference PRIVATE loop_demo_options)
        install(TARGETS bench-reference RUNTIME DESTINATION bench
                COMPONENT bench-reference EXCLUDE_FROM_ALL)
    endfunction()
    cmake_language(DEFER CALL bench_add_reference)
endif()
