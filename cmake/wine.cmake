# Windows programs cross-compiled here run under wine, in a wine prefix of
# the build's own.
#
# Included by tests/CMakeLists.txt, once Python3_EXECUTABLE is known, this
# sets CMAKE_CROSSCOMPILING_EMULATOR, makes the prefix at build time (target
# wine_prefix) and adds the test wine.start, the setup of the "emulator"
# fixture that every test running a Windows program requires.
#
# Wine starts a wineserver, and background processes of its own, when a
# program finds none running, and those inherit the program's standard
# output and error: whoever reads them to their end then waits until they
# exit, seconds after the program.  wine.start starts them first, on a file
# of their own (tests/wine.py), and they end by themselves soon after the
# last test's program.

find_program(LOOP_DEMO_WINE wine REQUIRED)
find_program(LOOP_DEMO_WINESERVER wineserver REQUIRED)
# env, not "cmake -E env": cmake opens files of its own, and with standard
# output closed the first of them would become the program's.
find_program(LOOP_DEMO_ENV env REQUIRED)

set(wine_prefix ${CMAKE_BINARY_DIR}/wine-prefix)
# wine's own home, beside its prefix, for what wine itself needs wherever the
# tests run it, whatever the environment they give the program: a home and
# a cache that it can write (fontconfig's cache of the 32-bit fonts, which a
# user cannot write in /var/cache), and a runtime folder, without which
# wine's Wayland driver writes an error onto the program's terminal.
set(wine_home ${CMAKE_BINARY_DIR}/wine-home)
set(wine_environment ${LOOP_DEMO_ENV} WINEPREFIX=${wine_prefix}
    WINESERVER=${LOOP_DEMO_WINESERVER} WINEDEBUG=-all
    WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=
    HOME=${wine_home} XDG_CACHE_HOME=${wine_home}/.cache XDG_RUNTIME_DIR=${wine_home}/runtime)
set(CMAKE_CROSSCOMPILING_EMULATOR ${wine_environment} ${LOOP_DEMO_WINE})
# wine turns the prefix's path into a Windows one with its locale's
# character set, which must hold the folder's name whatever the locale it
# was started in: where wine runs for itself, it gets a UTF-8 locale.  (The
# tests give the programs' runner one unless a case sets the locale.)
set(wine_itself ${wine_environment} LC_ALL=C.UTF-8)

# Made anew each time the rule runs, since wine fills a prefix's registry
# only when the prefix is new.  It runs when system.reg is missing, and with
# Ninja also when its commands change.
add_custom_command(OUTPUT ${wine_prefix}/system.reg
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${wine_prefix} ${wine_home}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${wine_home}/.cache ${wine_home}/runtime
    COMMAND ${wine_itself} ${LOOP_DEMO_WINE} wineboot --init
    COMMAND ${wine_itself} ${LOOP_DEMO_WINESERVER} --wait
    COMMENT "Making the wine prefix")
add_custom_target(wine_prefix ALL DEPENDS ${wine_prefix}/system.reg)

add_test(NAME wine.start
         COMMAND ${wine_itself} ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/wine.py
                 ${LOOP_DEMO_WINE})
set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP emulator)
