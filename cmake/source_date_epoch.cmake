# The time that the build stamps into what it makes (the Windows program's
# header, the ZIP's file times), as SOURCE_DATE_EPOCH, seconds since 1970:
# the one in the environment at configure time; else, in a git checkout of
# the project, the date of the commit that HEAD names; else, in a tree that
# is no checkout of its own, such as a source archive made by git, the time
# CMakeLists.txt last changed, which there is the commit's too.  Never the
# clock, so that a build of one commit is the same whenever and wherever it
# is made.
#
# A checkout whose commit git cannot read (git missing, a worktree whose
# repository is not there, or a checkout that git will not read for the
# user, such as root's build in another user's folder) gives no time, and
# source_date_epoch_missing says why, rather than give another time and so
# another ZIP.  Only what is stamped needs it: a build for Windows, whose
# program and ZIP are, stops configuring, saying why; any other builds its
# program, and its ZIP, which cpack makes, stops there
# (cmake/cpack_options.cmake.in).

set(source_date_epoch)
set(source_date_epoch_missing)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(source_date_epoch "$ENV{SOURCE_DATE_EPOCH}")
elseif(EXISTS ${PROJECT_SOURCE_DIR}/.git)
    set(stamped "what it makes")
    if(NOT WIN32)
        set(stamped "the ZIP that cpack makes")
    endif()
    string(CONCAT what_to_do "Or configure with SOURCE_DATE_EPOCH in the environment set to "
                             "the commit's date (git log -1 --format=%ct).")
    find_package(Git QUIET)
    if(NOT Git_FOUND)
        string(CONCAT source_date_epoch_missing
               "This is a git checkout, whose commit's date the build stamps into ${stamped}, "
               "and git is not installed.  On Debian and Ubuntu:\n"
               "  sudo apt-get install git\n"
               "and configure again.  ${what_to_do}")
    else()
        execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                        RESULT_VARIABLE failed OUTPUT_VARIABLE source_date_epoch
                        ERROR_VARIABLE why OUTPUT_STRIP_TRAILING_WHITESPACE)
        # A worktree's .git, or a submodule's, is a file that names git's
        # folder for it, which may be elsewhere: not there when the
        # checkout alone was copied, or mounted in a container.
        set(gitdir)
        if(failed AND NOT IS_DIRECTORY ${PROJECT_SOURCE_DIR}/.git)
            file(STRINGS ${PROJECT_SOURCE_DIR}/.git gitdir LIMIT_COUNT 1 REGEX "^gitdir: ")
            string(REGEX REPLACE "^gitdir: " "" gitdir "${gitdir}")
            if(gitdir)
                get_filename_component(gitdir "${gitdir}" ABSOLUTE
                                       BASE_DIR ${PROJECT_SOURCE_DIR})
            endif()
        endif()
        if(failed AND gitdir AND NOT IS_DIRECTORY "${gitdir}")
            set(source_date_epoch)
            string(CONCAT source_date_epoch_missing
                   "This is a git worktree or submodule, whose commit's date the build "
                   "stamps into ${stamped}, and the folder of git's that its .git names is "
                   "not there:\n  ${gitdir}\nBuild where that folder is, as in the checkout "
                   "that it was made from.  ${what_to_do}")
        elseif(failed)
            # git's words, each of its lines indented, which CMake then
            # leaves whole where it folds the rest: a command that git gives
            # (safe.directory's) can be pasted, whatever blanks and letters
            # its folder's name holds.
            string(REPLACE "\t" "    " why "${why}")
            string(STRIP "${why}" why)
            string(REGEX REPLACE "\n+" "\n  " why "  ${why}")
            set(source_date_epoch)
            string(CONCAT source_date_epoch_missing
                   "This is a git checkout, whose commit's date the build stamps into "
                   "${stamped}, and git cannot read it:\n${why}\n"
                   "Configure as the user who owns the checkout, or do as git says.  "
                   "${what_to_do}")
        else()
            execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --path-format=absolute
                                    --git-path logs/HEAD
                            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                            OUTPUT_VARIABLE head_log OUTPUT_STRIP_TRAILING_WHITESPACE)
            if(EXISTS "${head_log}")
                # A new commit, or another one checked out, configures anew.
                set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${head_log})
            endif()
        endif()
    endif()
else()
    file(TIMESTAMP ${PROJECT_SOURCE_DIR}/CMakeLists.txt source_date_epoch "%s" UTC)
endif()
if(source_date_epoch_missing AND WIN32)
    message(FATAL_ERROR "${source_date_epoch_missing}")
elseif(NOT source_date_epoch_missing AND NOT source_date_epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is '${source_date_epoch}', not a whole number of "
                        "seconds since 1970")
endif()
