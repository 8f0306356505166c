# A front-end check of the MSVC route from Linux: Debian's clang in MSVC mode
# (clang-cl, package clang) configures CMakeLists.txt as MSVC would, so that
# its MSVC flags (/W4 /permissive- /utf-8 /WX /EHs-c- /Zc:threadSafeInit-)
# compile every source against Windows headers: Wine's MSVC-compatible C
# headers (package libwine-dev), libc++'s C++ headers (package libc++-dev of
# the same LLVM) and the stand-in in clang-cl/ for what Wine's <math.h>
# lacks. Nothing is linked: `make lint-msvc` runs each compile command of the
# configured tree with /Zs (syntax and semantics only).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

find_program(LOGICA_CLANG_CL NAMES clang-cl clang-cl-19 clang-cl-18 clang-cl-17 clang-cl-16 clang-cl-15 clang-cl-14
             REQUIRED)
set(CMAKE_CXX_COMPILER ${LOGICA_CLANG_CL})
set(CMAKE_CXX_COMPILER_TARGET x86_64-pc-windows-msvc)
# The compiler checks compile without linking: there is no MSVC runtime to
# link against here.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# libc++ of the LLVM that this clang-cl belongs to.
get_filename_component(LOGICA_LLVM "${LOGICA_CLANG_CL}" REALPATH)
get_filename_component(LOGICA_LLVM "${LOGICA_LLVM}" DIRECTORY)
set(LOGICA_LIBCXX "${LOGICA_LLVM}/../include/c++/v1")
set(LOGICA_WINE /usr/include/wine/wine)
foreach(carpeta "${LOGICA_LIBCXX}/__config" "${LOGICA_WINE}/msvcrt/corecrt.h" "${LOGICA_WINE}/windows/sal.h")
  if(NOT EXISTS "${carpeta}")
    message(FATAL_ERROR "${carpeta} is missing: apt-get install libc++-dev libwine-dev")
  endif()
endforeach()

# /X: none of the build machine's headers. libc++ without the vcruntime
# headers and without threads (the code uses neither).
set(CMAKE_CXX_FLAGS_INIT "/X -imsvc ${LOGICA_LIBCXX} -imsvc ${CMAKE_CURRENT_LIST_DIR}/clang-cl \
-imsvc ${LOGICA_WINE}/msvcrt -imsvc ${LOGICA_WINE}/windows /D_LIBCPP_NO_VCRUNTIME /D_LIBCPP_HAS_NO_THREADS")
