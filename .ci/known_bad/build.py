"""Known-bad cases for CMake and the packaging, on machines that lack what
they need."""



from known_bad import Bad


BUILD = (
    # A machine without git: a PATH that lacks it, and CMake told not to look
    # in the system's folders for programs, where it looks beyond PATH.
    Bad("the zip preset, in a git checkout on a machine without git, asks for git",
        'python3 .ci/proof.py copy-tree "$TMP/tree" && git init -q "$TMP/tree" && '
        'PATH=$(python3 .ci/proof.py path-without "$TMP" git) '
        'cmake --preset zip -S "$TMP/tree" -B "$TMP/build" '
        '"-DCMAKE_IGNORE_PATH=/usr/local/bin;/usr/bin;/bin"', 1,
        r"and git is not\s+installed\.\s+On Debian and Ubuntu:\s+sudo apt-get install git\n"),
    # A machine without mingw-w64: a PATH that lacks the compilers that the
    # toolchain file looks for, where CMake then looks for no other.  It must
    # name the package, and not claim that Ninja, which is there, is not.
    Bad("the win32 preset, on a machine without mingw-w64, names its package",
        'PATH=$(python3 .ci/proof.py path-without "$TMP" i686-w64-mingw32-gcc-posix '
        'i686-w64-mingw32-gcc i686-w64-mingw32-g++-posix i686-w64-mingw32-g++) '
        'cmake --preset win32 -B "$TMP/build"', 1,
        r"\A(?![\s\S]*unable to find a build program)[\s\S]*needs mingw-w64's i686 compiler"
        r"[\s\S]*\n +sudo apt-get install g\+\+-mingw-w64-i686\n"),
)


CASES = BUILD
