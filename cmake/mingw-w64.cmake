# Cross-compiling for Windows x64 with Debian's MinGW-w64 g++ (package
# g++-mingw-w64-x86-64-posix):
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake ...
# The Python hints (Python_INCLUDE_DIR, Python_LIBRARY, Python_SOABI) come on
# the command line; `make windows` gives them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(LOGICA_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LOGICA_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LOGICA_MINGW}-g++-posix)

# Libraries and headers from the MinGW-w64 tree and from the given hints
# only, never from the build machine's /usr.
set(CMAKE_FIND_ROOT_PATH /usr/${LOGICA_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
