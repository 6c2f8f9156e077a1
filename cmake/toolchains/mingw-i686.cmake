# Cross build for i686 Windows with Debian's mingw-w64:
#   cmake -S . -B build-win/i686 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-i686.cmake
# after scripts/install-windows-toolchain.sh and scripts/build-boost-mingw.sh i686.
set(CVM_MINGW_ARCH i686)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake")
