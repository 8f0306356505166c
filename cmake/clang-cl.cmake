# Windows x64 through the MSVC ABI, cross-built from Linux with Debian's
# packages alone:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/clang-cl.cmake ...
# Debian's clang in MSVC mode (clang-cl, package clang) compiles, so that
# CMakeLists.txt takes its MSVC branch (/W4 /permissive- /utf-8, /EHs-c-
# /Zc:threadSafeInit-, /GS as MSVC's default), against Windows headers:
# Wine's MSVC-compatible C headers (package libwine-dev), libc++'s C++
# headers (package libc++-dev of the same LLVM) and the stand-in in clang-cl/
# for what Wine's <math.h> lacks. lld-link (package lld) links against the
# import libraries of the DLLs an MSVC build loads: vcruntime140.dll (Wine's,
# libwine-dev), the Universal CRT's api-ms-win-crt-*.dll and KERNEL32.dll
# (MinGW-w64's, package mingw-w64-x86-64-dev). MSVC's start-up library is in
# no package: the modules run no code of their own when loaded (every global
# is constant-initialised), so they are linked without an entry point, and
# comun/galleta.cpp stands in for its stack-protection part.
# The Python hints (Python_INCLUDE_DIR, Python_LIBRARY, Python_SOABI) come on
# the command line; `make windows-msvc` gives them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(LOGICA_VERSIONES_LLVM 19 18 17 16 15 14)
list(TRANSFORM LOGICA_VERSIONES_LLVM PREPEND clang-cl- OUTPUT_VARIABLE LOGICA_NOMBRES_CLANG_CL)
find_program(LOGICA_CLANG_CL NAMES clang-cl ${LOGICA_NOMBRES_CLANG_CL} REQUIRED)
list(TRANSFORM LOGICA_VERSIONES_LLVM PREPEND lld-link- OUTPUT_VARIABLE LOGICA_NOMBRES_LLD_LINK)
find_program(LOGICA_LLD_LINK NAMES lld-link ${LOGICA_NOMBRES_LLD_LINK})
if(NOT LOGICA_LLD_LINK)
  message(FATAL_ERROR "lld-link not found: apt-get install lld")
endif()
set(CMAKE_CXX_COMPILER ${LOGICA_CLANG_CL})
set(CMAKE_CXX_COMPILER_TARGET x86_64-pc-windows-msvc)
set(CMAKE_LINKER ${LOGICA_LLD_LINK} CACHE FILEPATH "" FORCE)
# The compiler checks compile without linking: there is no MSVC start-up
# library to link a test program with.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# libc++ of the LLVM that this clang-cl belongs to.
get_filename_component(LOGICA_LLVM "${LOGICA_CLANG_CL}" REALPATH)
get_filename_component(LOGICA_LLVM "${LOGICA_LLVM}" DIRECTORY)
set(LOGICA_LIBCXX "${LOGICA_LLVM}/../include/c++/v1")
set(LOGICA_WINE /usr/include/wine/wine)
set(LOGICA_WINE_LIB /usr/lib/x86_64-linux-gnu/wine/x86_64-windows)
set(LOGICA_MINGW_LIB /usr/x86_64-w64-mingw32/lib)
foreach(archivo "${LOGICA_LIBCXX}/__config" "${LOGICA_WINE}/msvcrt/corecrt.h" "${LOGICA_WINE}/windows/sal.h")
  if(NOT EXISTS "${archivo}")
    message(FATAL_ERROR "${archivo} is missing: apt-get install libc++-dev libwine-dev")
  endif()
endforeach()

# /X: none of the build machine's headers. libc++ without the vcruntime
# headers and without threads (the code uses neither).
set(CMAKE_CXX_FLAGS_INIT "/X -imsvc ${LOGICA_LIBCXX} -imsvc ${CMAKE_CURRENT_LIST_DIR}/clang-cl \
-imsvc ${LOGICA_WINE}/msvcrt -imsvc ${LOGICA_WINE}/windows /D_LIBCPP_NO_VCRUNTIME /D_LIBCPP_HAS_NO_THREADS")

# The import libraries, in the order the linker searches them: memcpy and
# its kin from vcruntime140.dll, as MSVC's own libraries resolve them, the
# rest of the C library from the Universal CRT.
set(LOGICA_IMPORTACIONES "${LOGICA_WINE_LIB}/libvcruntime140.a" "${LOGICA_MINGW_LIB}/libucrt.a"
                         "${LOGICA_MINGW_LIB}/libkernel32.a")
foreach(archivo ${LOGICA_IMPORTACIONES})
  if(NOT EXISTS "${archivo}")
    message(FATAL_ERROR "${archivo} is missing: apt-get install libwine-dev mingw-w64-x86-64-dev")
  endif()
endforeach()
list(JOIN LOGICA_IMPORTACIONES " " LOGICA_IMPORTACIONES)
# In place of the Windows SDK's libraries that CMake would name.
set(CMAKE_CXX_STANDARD_LIBRARIES "${LOGICA_IMPORTACIONES}" CACHE STRING "" FORCE)
# No default libraries (MSVC's, which no package has) and no manifest (no
# mt.exe); no entry point: see above.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "/NODEFAULTLIB /MANIFEST:NO /NOENTRY")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${CMAKE_SHARED_LINKER_FLAGS_INIT}")
# The stack-protection stand-in of comun/galleta.cpp.
set(LOGICA_ARRANQUE_PROPIO ON)
