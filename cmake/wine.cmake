# Windows programs cross-compiled here run under wine, in a wine prefix of
# the build's own.
#
# Included by tests/CMakeLists.txt, this sets CMAKE_CROSSCOMPILING_EMULATOR,
# makes the prefix at build time (target wine_prefix) and adds the tests
# wine.start and wine.stop, the setup and cleanup of the "emulator" fixture
# that every test running a Windows program requires.
#
# Wine starts a wineserver, and background processes of its own, when a
# program finds none running, and those inherit the program's standard
# output and error: whoever reads them to their end then waits until they
# exit, seconds after the program.  wine.start starts them first, on
# /dev/null, with a server that lasts until wine.stop ends it.
#
# wine.start and wine.stop run this file as a script:
#   cmake -DWINESERVER=... -DWINE=... -DACTION=start|stop -P wine.cmake
# with WINEPREFIX set in their environment.

if(CMAKE_SCRIPT_MODE_FILE)
    # Both end the prefix's server: that is all wine.stop does, and
    # wine.start does it first, because a server left running (by test
    # discovery, or by a run that was cut short) would not last, or not
    # answer to --persistent.
    execute_process(COMMAND ${WINESERVER} -k OUTPUT_QUIET ERROR_QUIET)
    if(ACTION STREQUAL "start")
        # Files, not pipes: the server and wine's processes keep them open.
        set(log "$ENV{WINEPREFIX}/wine.start.log")
        execute_process(COMMAND ${WINESERVER} --persistent
                        INPUT_FILE /dev/null OUTPUT_FILE ${log} ERROR_FILE ${log}
                        RESULT_VARIABLE server_failed)
        if(NOT server_failed)
            execute_process(COMMAND ${WINE} wineboot
                            INPUT_FILE /dev/null OUTPUT_FILE ${log} ERROR_FILE ${log}
                            RESULT_VARIABLE server_failed)
        endif()
        if(server_failed)
            file(READ ${log} output)
            message(FATAL_ERROR "wine did not start (${server_failed}):\n${output}")
        endif()
    endif()
    return()
endif()

find_program(LOOP_DEMO_WINE wine REQUIRED)
find_program(LOOP_DEMO_WINESERVER wineserver REQUIRED)
# env, not "cmake -E env": cmake opens files of its own, and with standard
# output closed the first of them would become the program's.
find_program(LOOP_DEMO_ENV env REQUIRED)

set(wine_prefix ${CMAKE_BINARY_DIR}/wine-prefix)
set(wine_environment ${LOOP_DEMO_ENV} WINEPREFIX=${wine_prefix}
    WINESERVER=${LOOP_DEMO_WINESERVER} WINEDEBUG=-all
    WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=)
set(CMAKE_CROSSCOMPILING_EMULATOR ${wine_environment} ${LOOP_DEMO_WINE})

# Made anew each time: wine fills a prefix's registry only when the prefix
# is new, and CMake deletes system.reg when this rule changes.
add_custom_command(OUTPUT ${wine_prefix}/system.reg
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${wine_prefix}
    COMMAND ${wine_environment} ${LOOP_DEMO_WINE} wineboot --init
    COMMAND ${wine_environment} ${LOOP_DEMO_WINESERVER} --wait
    COMMENT "Making the wine prefix")
add_custom_target(wine_prefix ALL DEPENDS ${wine_prefix}/system.reg)

foreach(action IN ITEMS start stop)
    add_test(NAME wine.${action}
             COMMAND ${wine_environment} ${CMAKE_COMMAND} -DACTION=${action}
                     -DWINE=${LOOP_DEMO_WINE} -DWINESERVER=${LOOP_DEMO_WINESERVER}
                     -P ${CMAKE_CURRENT_LIST_FILE})
endforeach()
set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP emulator)
set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP emulator)
