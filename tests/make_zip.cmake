# Makes the ZIP as the package step does, in a folder of its own, emptied
# first, so that it holds this ZIP alone:
#
#     cmake -D CPACK=... -D CONFIG_FILE=... -D CONFIG=... -D FOLDER=... -P make_zip.cmake
file(REMOVE_RECURSE "${FOLDER}")
execute_process(COMMAND "${CPACK}" --config "${CONFIG_FILE}" -C "${CONFIG}" -B "${FOLDER}"
                COMMAND_ERROR_IS_FATAL ANY)
