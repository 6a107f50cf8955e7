# The Debian package wareloom_<version>_<arch>.deb, built by scripts/package
# with CPack from an optimised build of its own: every install rule (the
# programs, help.htm and the pictures, and what the desktop and Debian expect
# beside them: desktop entry, icon, AppStream metainfo, manual pages,
# copyright and changelog), CPack's settings, and the package test.
#
# Installed layout (prefix /usr): bin/{wareloom,wareloom-cli,dbftool},
# share/wareloom/{help.htm,images/}, share/applications/wareloom.desktop,
# share/icons/hicolor/<size>/apps/wareloom.png, share/metainfo/,
# share/man/man1/, share/doc/wareloom/{copyright,changelog.gz}. An installed
# program finds its shared files in ../share/wareloom and keeps the user's
# data in $XDG_DATA_HOME/wareloom (platform/program_folder.h).
if(NOT WARELOOM_GUI)
  return()
endif()

set(WARELOOM_PACKAGING_DIR "${CMAKE_SOURCE_DIR}/packaging")
set(packaged_programs wareloom dbftool)
if(TARGET wareloom-cli)
  list(APPEND packaged_programs wareloom-cli)
endif()
set(manual_pages ${packaged_programs})
install(TARGETS ${packaged_programs} RUNTIME DESTINATION bin)
# help.htm and the pictures go to the shared folder, where the installed
# program finds help.htm.
install(FILES "${CMAKE_SOURCE_DIR}/app/help.htm" DESTINATION share/wareloom)
install(DIRECTORY "${CMAKE_SOURCE_DIR}/app/images/" DESTINATION share/wareloom/images
        FILES_MATCHING PATTERN "*.png")

# Manual pages and the changelog are shipped gzip'd; -n leaves out the name
# and time stamp, so that a rebuild gives the same bytes.
set(gzipped "")
foreach(page IN LISTS manual_pages)
  list(APPEND gzipped "${WARELOOM_PACKAGING_DIR}/${page}.1")
endforeach()
list(APPEND gzipped "${WARELOOM_PACKAGING_DIR}/changelog")
set(gzipped_outputs "")
foreach(source IN LISTS gzipped)
  get_filename_component(name "${source}" NAME)
  set(output "${CMAKE_BINARY_DIR}/packaging/${name}.gz")
  add_custom_command(OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/packaging"
    COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" "${source}" "${output}"
    DEPENDS "${source}" VERBATIM)
  list(APPEND gzipped_outputs "${output}")
endforeach()
# Everything the package holds; scripts/package builds this target only.
add_custom_target(wareloom_package_contents ALL DEPENDS ${gzipped_outputs})
add_dependencies(wareloom_package_contents ${packaged_programs})

foreach(page IN LISTS manual_pages)
  install(FILES "${CMAKE_BINARY_DIR}/packaging/${page}.1.gz" DESTINATION share/man/man1)
endforeach()
install(FILES "${WARELOOM_PACKAGING_DIR}/wareloom.desktop" DESTINATION share/applications)
install(FILES "${WARELOOM_PACKAGING_DIR}/example.wareloom.Wareloom.metainfo.xml"
        DESTINATION share/metainfo)
foreach(size 48 128 256)
  install(FILES "${CMAKE_SOURCE_DIR}/app/images/icon${size}.png"
          DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME wareloom.png)
endforeach()
install(FILES "${WARELOOM_PACKAGING_DIR}/copyright" "${CMAKE_BINARY_DIR}/packaging/changelog.gz"
        DESTINATION share/doc/wareloom)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME wareloom)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Wareloom maintainers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "put a product list on a web site without writing HTML")
# CPack puts the summary on the first line itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Wareloom keeps a small product table (one to five columns, such as item,\n"
    "size and price) in a grid, and writes one web page with all the products\n"
    "in a table under the company's heading, with its texts and colours. The\n"
    "page can be previewed in the browser and sent to the web site by FTP.\n"
    "The product table is a dBASE III file that other programs can open too.\n"
    "\n"
    "The package also holds dbftool, a command-line tool for dBASE table\n"
    "files, and wareloom-cli, which builds and uploads the page from scripts.")
string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER
    "Wareloom maintainers <maintainers@users.noreply.c-seed-ca919a41.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies from the shared libraries the programs link, as dpkg-shlibdeps
# finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Preview and Help open their pages with xdg-open, which starts the desktop's
# web browser: without it the program runs, but shows no page.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)

# The package test (label `package`): builds the package in a second,
# optimised build folder inside this one, checks and installs it, and removes
# it again. Only where dpkg-deb is present; it runs alone, since it builds
# with every core and installs into the machine.
find_program(WARELOOM_DPKG_DEB dpkg-deb)
if(WARELOOM_DPKG_DEB AND NOT WARELOOM_FUZZ)
  set(package_test "${WARELOOM_PACKAGING_DIR}/package_test.sh")
  set(package_build "${CMAKE_BINARY_DIR}/package-release")
  add_test(NAME package.BuildAndCheck
           COMMAND bash "${package_test}" build "${CMAKE_SOURCE_DIR}" "${package_build}")
  set_tests_properties(package.BuildAndCheck PROPERTIES
    LABELS package RUN_SERIAL TRUE TIMEOUT 900 FIXTURES_SETUP wareloom_deb)
  add_test(NAME package.InstallRunRemove COMMAND bash "${package_test}" install "${package_build}")
  set_tests_properties(package.InstallRunRemove PROPERTIES
    LABELS package RUN_SERIAL TRUE TIMEOUT 300 FIXTURES_REQUIRED wareloom_deb
    SKIP_RETURN_CODE 77)
endif()
