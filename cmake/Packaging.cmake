# The Debian package of what packaging/CMakeLists.txt installs:
#   cpack --preset deb     (or: cd build && cpack -G DEB)
# writes vantor_<version>_<architecture>.deb. The architecture is the
# build machine's (dpkg --print-architecture), or, when cross-compiling,
# the one of CMAKE_SYSTEM_PROCESSOR; VANTOR_DEB_ARCHITECTURE overrides both.
# Dependencies come from dpkg-shlibdeps; for a cross build it needs the
# target's libraries where dpkg can find them (VANTOR_DEB_SHLIBDEPS OFF
# leaves them to CPACK_DEBIAN_PACKAGE_DEPENDS).

function(vantor_deb_architecture out)
  if(VANTOR_DEB_ARCHITECTURE)
    set(arch ${VANTOR_DEB_ARCHITECTURE})
  elseif(NOT CMAKE_CROSSCOMPILING)
    find_program(DPKG_EXECUTABLE dpkg)
    if(DPKG_EXECUTABLE)
      execute_process(COMMAND ${DPKG_EXECUTABLE} --print-architecture
                      OUTPUT_VARIABLE arch OUTPUT_STRIP_TRAILING_WHITESPACE)
    endif()
  endif()
  if(NOT arch)
    string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" cpu)
    if(cpu MATCHES "^(x86_64|amd64)$")
      set(arch amd64)
    elseif(cpu MATCHES "^(aarch64|arm64)")
      set(arch arm64)
    elseif(cpu MATCHES "^arm")
      set(arch armhf)
    elseif(cpu MATCHES "^i[3-6]86$")
      set(arch i386)
    elseif(cpu MATCHES "^riscv64")
      set(arch riscv64)
    else()
      set(arch ${cpu})
    endif()
  endif()
  set(${out} ${arch} PARENT_SCOPE)
endfunction()

set(VANTOR_DEB_ARCHITECTURE "" CACHE STRING "Debian architecture of the package (empty: the build's)")
option(VANTOR_DEB_SHLIBDEPS "Find the package's dependencies with dpkg-shlibdeps" ON)
vantor_deb_architecture(vantor_deb_arch)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${VANTOR_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "laserdisc bridge between an arcade game board and a laserdisc player")
set(CPACK_PACKAGE_DESCRIPTION
    "Vantor lets the game board of the European Dragon's Lair and Space Ace,
built for a Philips laserdisc player, drive a Pioneer, Sony or other Philips
player over two serial ports. The package holds the bridge vantor with its
systemd service, the simulator vantor-sim that runs the bridge against an
emulated board and player, and the same bridge as the DOS program VANTOR.COM.")
# The install's own paths (/usr, and /etc for the settings) under DESTDIR.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${vantor_deb_arch})
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ${VANTOR_DEB_SHLIBDEPS})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/packaging/debian/conffiles
    ${CMAKE_SOURCE_DIR}/packaging/debian/postinst
    ${CMAKE_SOURCE_DIR}/packaging/debian/prerm
    ${CMAKE_SOURCE_DIR}/packaging/debian/postrm)
include(CPack)
