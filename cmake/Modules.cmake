# Helpers that turn the folder layout into targets, so that adding a source
# file never needs an edit here.
#
#   src/<name>/*.cpp        -> static library winmirl_<name>       (core, no Qt)
#   src/<name>/ui/*.cpp     -> static library winmirl_<name>_ui    (Qt Widgets)
#   tests/<name>/*.cpp      -> test executable test_<name>, linked with
#                              winmirl_<name>_ui when <name> ends in _ui,
#                              else with winmirl_<name>

set(WM_CORE_MODULES "" CACHE INTERNAL "")

# The Qt headers nearly every screen includes: precompiled once per screen
# library and screen test, which saves most of their compile time.
set(WM_QT_PCH_HEADERS
  <QString> <QStringList> <QWidget> <QDialog> <QLabel> <QPushButton> <QLineEdit>
  <QComboBox> <QTableView> <QHeaderView> <QGroupBox> <QBoxLayout> <QGridLayout>
  <QKeyEvent> <QApplication> <QPainter> <QMessageBox> <QTimer>)

function(wm_qt_pch target)
  if(WINMIRL_USE_PCH)
    target_precompile_headers(${target} PRIVATE ${WM_QT_PCH_HEADERS} ${ARGN})
  endif()
endfunction()

function(wm_core_module name)
  cmake_parse_arguments(A "" "" "DEPS;LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp)
  if(NOT srcs)
    set(empty ${CMAKE_BINARY_DIR}/empty_${name}.cpp)
    file(WRITE ${empty} "// module ${name} has no sources yet\n")
    set(srcs ${empty})
  endif()
  add_library(winmirl_${name} STATIC ${srcs})
  target_include_directories(winmirl_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  foreach(d ${A_DEPS})
    target_link_libraries(winmirl_${name} PUBLIC winmirl_${d})
  endforeach()
  target_link_libraries(winmirl_${name} PUBLIC ${A_LIBS})
  set(WM_CORE_MODULES ${WM_CORE_MODULES} ${name} CACHE INTERNAL "")
  set(WM_DEPS_${name} ${A_DEPS} CACHE INTERNAL "")
endfunction()

function(wm_ui_modules)
  # The screen kit (src/ui, winmirl_ui): what every screen and program window
  # uses (prompter, date edit, window fit, query model, progress, help, the
  # print kit), over the store alone.
  file(GLOB kit CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/ui/*.cpp ${CMAKE_SOURCE_DIR}/src/ui/*.h)
  add_library(winmirl_ui STATIC ${kit})
  target_include_directories(winmirl_ui PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(winmirl_ui PUBLIC winmirl_store Qt6::Widgets Qt6::PrintSupport Qt6::Network)
  wm_qt_pch(winmirl_ui)
  foreach(name ${WM_CORE_MODULES} app)
    file(GLOB srcs CONFIGURE_DEPENDS
         ${CMAKE_SOURCE_DIR}/src/${name}/ui/*.cpp ${CMAKE_SOURCE_DIR}/src/${name}/ui/*.h)
    list(FILTER srcs INCLUDE REGEX "\\.cpp$|\\.h$")
    set(cpps ${srcs})
    list(FILTER cpps INCLUDE REGEX "\\.cpp$")
    if(cpps)
      add_library(winmirl_${name}_ui STATIC ${srcs})
      target_include_directories(winmirl_${name}_ui PUBLIC ${CMAKE_SOURCE_DIR}/src)
      # a screen library depends on its own core module and the kit (and,
      # below, the screens of that module's dependencies); the main
      # program's shell (app/ui) on the kit
      if(NOT name STREQUAL "app")
        target_link_libraries(winmirl_${name}_ui PUBLIC winmirl_${name})
      endif()
      target_link_libraries(winmirl_${name}_ui PUBLIC winmirl_ui)
      wm_qt_pch(winmirl_${name}_ui)
    endif()
  endforeach()
  # the screens of the modules a screen library's core module depends on
  foreach(name ${WM_CORE_MODULES})
    if(TARGET winmirl_${name}_ui)
      foreach(dep ${WM_DEPS_${name}})
        if(TARGET winmirl_${dep}_ui)
          target_link_libraries(winmirl_${name}_ui PUBLIC winmirl_${dep}_ui)
        endif()
      endforeach()
    endif()
  endforeach()
endfunction()

# A test that the desktop program target answers --help on a terminal without
# a display (Qt would stop it there): its output must match pattern.
function(wm_add_desktop_help_test target pattern)
  add_test(NAME DesktopHelp.${target}
           COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb
                   $<TARGET_FILE:${target}> --help)
  set_tests_properties(DesktopHelp.${target} PROPERTIES PASS_REGULAR_EXPRESSION "${pattern}" TIMEOUT 20)
endfunction()
# Registered once the whole project is read (after enable_testing).
function(wm_desktop_help_test target pattern)
  if(WINMIRL_BUILD_TESTS)
    # (bracket arguments: the deferred call reads its arguments again)
    cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL wm_add_desktop_help_test [[${target}]] [[${pattern}]])")
  endif()
endfunction()

function(wm_test_suites)
  file(GLOB dirs LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/tests/*)
  foreach(dir ${dirs})
    if(NOT IS_DIRECTORY ${dir})
      continue()
    endif()
    get_filename_component(name ${dir} NAME)
    if(name STREQUAL "support")
      continue()
    endif()
    file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
    if(NOT srcs)
      continue()
    endif()
    if(name MATCHES "_ui$")
      if(NOT TARGET winmirl_${name})
        continue()
      endif()
    endif()
    add_executable(test_${name} ${srcs})
    target_include_directories(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
    if(TARGET winmirl_${name})
      target_link_libraries(test_${name} PRIVATE winmirl_${name})
      # screens are driven inside the main window too
      if(name MATCHES "_ui$" AND TARGET winmirl_app_ui)
        target_link_libraries(test_${name} PRIVATE winmirl_app_ui)
      endif()
    else()
      target_link_libraries(test_${name} PRIVATE winmirl_core)
    endif()
    if(TARGET wm_test_support)
      target_link_libraries(test_${name} PRIVATE wm_test_support)
    endif()
    target_link_libraries(test_${name} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(test_${name} PRIVATE
      WM_SOURCE_DIR="${CMAKE_SOURCE_DIR}" WM_BINARY_DIR="${CMAKE_BINARY_DIR}")
    # No test reaches the developer's own desktop session (its keyring):
    # the tests that need a secret store start their own bus.
    set(props ENVIRONMENT_MODIFICATION "DBUS_SESSION_BUS_ADDRESS=set:unix:path=/nonexistent/winmirl-test-bus")
    if(name MATCHES "_ui$")
      wm_qt_pch(test_${name} <gtest/gtest.h>)
      list(APPEND props ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endif()
    gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${props} TIMEOUT 300)
  endforeach()
endfunction()
