# Windows programs cross-compiled here run under wine, in a wine prefix of
# the build's own, made at build time (target wine_prefix).  Included by
# tests/CMakeLists.txt, this sets CMAKE_CROSSCOMPILING_EMULATOR, which runs
# a program there through tests/wine-run.

find_program(LOOP_DEMO_WINE wine REQUIRED)
# env, not "cmake -E env": cmake opens files of its own, and with standard
# output closed the first of them would become the program's.
find_program(LOOP_DEMO_ENV env REQUIRED)

set(wine_prefix ${CMAKE_BINARY_DIR}/wine-prefix)
# What wine itself needs, whatever the environment the tests give the
# program: a home and a cache that it can write (fontconfig's cache of the
# 32-bit fonts, which a user cannot write in /var/cache), and a runtime
# folder, without which wine's Wayland driver writes an error onto the
# program's terminal.  And a UTF-8 locale: wine turns the Unix paths of the
# program and of its prefix into Windows ones with its locale's character
# set, which must hold the folder's name, and with no locale, or one that
# is not installed, that is ASCII.  The program never reads the locale, so
# the tests set none of their own under wine.  WINEDEBUG=-all keeps wine's
# diagnostics, such as its complaint that there is no display, off the
# program's standard error.
set(wine_home ${CMAKE_BINARY_DIR}/wine-home)
set(wine_environment ${LOOP_DEMO_ENV} WINEPREFIX=${wine_prefix} WINEDEBUG=-all
    WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe= LC_ALL=C.UTF-8
    HOME=${wine_home} XDG_CACHE_HOME=${wine_home}/cache XDG_RUNTIME_DIR=${wine_home}/runtime)
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${wine_environment} /bin/sh ${PROJECT_SOURCE_DIR}/tests/wine-run ${LOOP_DEMO_WINE})

# Made anew whenever the rule runs, since wine fills a prefix's registry
# only when the prefix is new: when the stamp is missing, and with Ninja
# also when the commands change.
set(wine_prefix_made ${CMAKE_BINARY_DIR}/wine-prefix.made)
add_custom_command(OUTPUT ${wine_prefix_made}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${wine_prefix} ${wine_home}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${wine_home}/cache ${wine_home}/runtime
    COMMAND ${wine_environment} ${LOOP_DEMO_WINE} wineboot --init
    COMMAND ${CMAKE_COMMAND} -E touch ${wine_prefix_made}
    COMMENT "Making the wine prefix")
add_custom_target(wine_prefix ALL DEPENDS ${wine_prefix_made})
