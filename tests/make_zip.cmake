# Makes the ZIP as the package step does, into a folder that then holds
# this ZIP alone:
#
#     cmake -D CPACK=... -D CONFIG_FILE=... -D CONFIG=... -D FOLDER=... -P make_zip.cmake
#
# Runs of the tests at once on one build each make it: each in a folder of
# its own beside FOLDER, where CPack keeps what it packs, from which the
# ZIP is then moved into FOLDER in one step.  Where another run's ZIP is
# already there, the same bytes, it is kept, so that a run that reads it
# reads it whole, whichever run made it.

string(RANDOM LENGTH 16 run)
set(making "${FOLDER}.making-${run}")
execute_process(COMMAND "${CPACK}" --config "${CONFIG_FILE}" -C "${CONFIG}" -B "${making}"
                RESULT_VARIABLE failed)
file(GLOB made LIST_DIRECTORIES false RELATIVE "${making}" "${making}/*.zip")
list(LENGTH made count)
if(failed OR NOT count EQUAL 1)
    file(REMOVE_RECURSE "${making}")
    message(FATAL_ERROR "cpack, in ${making}, exited '${failed}' and made ${count} ZIPs: "
                        "'${made}'")
endif()

file(MAKE_DIRECTORY "${FOLDER}")
file(GLOB others LIST_DIRECTORIES true "${FOLDER}/*")
list(REMOVE_ITEM others "${FOLDER}/${made}")
if(others)
    file(REMOVE_RECURSE ${others})
endif()
file(RENAME "${making}/${made}" "${FOLDER}/${made}" NO_REPLACE RESULT moved)
if(NOT moved STREQUAL "0")
    file(SHA256 "${making}/${made}" ours)
    file(SHA256 "${FOLDER}/${made}" theirs)
    if(NOT ours STREQUAL theirs)
        # A ZIP of the build as it was before it changed.
        file(RENAME "${making}/${made}" "${FOLDER}/${made}")
    endif()
endif()
file(REMOVE_RECURSE "${making}")
