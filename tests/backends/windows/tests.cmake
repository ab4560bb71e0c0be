# The Win32 backend's tests under Wine (Windows builds): real Win32 windows of
# a stand-in modelling program built under the executable names the tracker
# knows, and the desktop services. Every program of these tests lies in one
# folder, where the tests look for the stand-ins.
if(NOT WIN32)
  return()
endif()
set(KAVELO_WIN32_TEST_DIR ${CMAKE_BINARY_DIR}/win32-tests)

add_executable(win_modeller ${PROJECT_SOURCE_DIR}/tools/win_modeller.cpp
                            ${PROJECT_SOURCE_DIR}/tools/win_modeller_window.cpp)
target_link_options(win_modeller PRIVATE -municode)
target_link_libraries(win_modeller PRIVATE user32 gdi32)
foreach(name Rhino SketchUp Revit 3dsmax blender)
  add_custom_command(TARGET win_modeller POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:win_modeller> ${KAVELO_WIN32_TEST_DIR}/${name}.exe)
endforeach()

add_executable(instance_probe ${CMAKE_CURRENT_LIST_DIR}/instance_probe.cpp)
target_link_options(instance_probe PRIVATE -municode)
target_link_libraries(instance_probe PRIVATE kavelo_windows)

# kavelo.exe beside a stand-in of the WebView2 loader, as Wine has no
# WebView2 Runtime: the program runs with its windows, tray icon, link and
# single-instance guard, only without pages.
set(KAVELO_STANDIN_DIR ${CMAKE_BINARY_DIR}/standin-program)
add_library(webview2_standin SHARED ${CMAKE_CURRENT_LIST_DIR}/webview2_standin.cpp)
set_target_properties(webview2_standin PROPERTIES PREFIX "" OUTPUT_NAME WebView2Loader
                                                  RUNTIME_OUTPUT_DIRECTORY ${KAVELO_STANDIN_DIR})
target_link_options(webview2_standin PRIVATE -static)
target_link_libraries(webview2_standin PRIVATE ole32 user32)
set(KAVELO_STANDIN_PROGRAM ${KAVELO_STANDIN_DIR}/kavelo.exe)
add_custom_command(OUTPUT ${KAVELO_STANDIN_PROGRAM}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:kavelo> ${KAVELO_STANDIN_PROGRAM}
  DEPENDS kavelo)
add_custom_target(kavelo_standin_program ALL DEPENDS ${KAVELO_STANDIN_PROGRAM} webview2_standin)

add_library(win32_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/win32_test_support.cpp
                                      ${PROJECT_SOURCE_DIR}/tools/win_modeller_window.cpp)
target_include_directories(win32_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/tools
                                                     ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(win32_test_support PUBLIC kavelo_windows kavelo_capture kavelo_fake GTest::gtest GTest::gtest_main)

# The first window of a Wine session starts its desktop process, which keeps
# the standard output and error of whoever started it open for the rest of
# the session; a window shown once here, with both sent nowhere, starts it
# before the tests, whose output CTest reads to the end.
add_test(NAME windows.win32_desktop
         COMMAND sh -c "\"$@\" --once >/dev/null 2>&1 </dev/null" sh ${CMAKE_CROSSCOMPILING_EMULATOR}
                 $<TARGET_FILE:win_modeller>)
set_tests_properties(windows.win32_desktop PROPERTIES FIXTURES_REQUIRED wine FIXTURES_SETUP win32_desktop
                                                      TIMEOUT 120)

foreach(suite window_capture desktop_services capture_job shell_window)
  add_executable(win32_${suite}_test ${CMAKE_CURRENT_LIST_DIR}/${suite}_test.cpp
                                    ${PROJECT_SOURCE_DIR}/tests/capture/worker_pool_environment_test.cpp)
  target_link_libraries(win32_${suite}_test PRIVATE win32_test_support)
  add_dependencies(win32_${suite}_test win_modeller instance_probe)
  add_test(NAME windows.win32_${suite} COMMAND win32_${suite}_test)
  # One at a time: they share the foreground window, the cursor and the keys.
  set_tests_properties(windows.win32_${suite} PROPERTIES LABELS e2e TIMEOUT 300
                                                         FIXTURES_REQUIRED "wine;win32_desktop"
                                                         RESOURCE_LOCK win32_desktop
                                                         ENVIRONMENT "${KAVELO_TEST_FOLDERS}")
endforeach()
# The sign-in kept through the service client in Credential Manager.
target_link_libraries(win32_desktop_services_test PRIVATE kavelo_api)
# The capture job through the program's capture routine and link.
target_link_libraries(win32_capture_job_test PRIVATE kavelo_app)
# The program itself on the stand-in web view.
set_property(TEST windows.win32_desktop_services APPEND PROPERTY ENVIRONMENT
             "KAVELO_STANDIN_PROGRAM=${KAVELO_STANDIN_PROGRAM}")
add_dependencies(win32_desktop_services_test kavelo_standin_program)
# The shell's windows, and the resources of the program itself.
set_property(TEST windows.win32_shell_window APPEND PROPERTY ENVIRONMENT "KAVELO_PROGRAM=$<TARGET_FILE:kavelo>")
target_link_libraries(win32_shell_window_test PRIVATE version)
add_dependencies(win32_shell_window_test kavelo)
set_target_properties(win_modeller instance_probe win32_window_capture_test win32_desktop_services_test
                      win32_capture_job_test win32_shell_window_test
  PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KAVELO_WIN32_TEST_DIR})

# kavelo.exe where no WebView2 Runtime is installed (as under Wine): the
# message, the log line, the exit status, nothing started.
add_executable(no_runtime_probe ${CMAKE_CURRENT_LIST_DIR}/no_runtime_probe.cpp)
target_link_options(no_runtime_probe PRIVATE -municode)
target_link_libraries(no_runtime_probe PRIVATE kavelo_windows)
set_target_properties(no_runtime_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KAVELO_WIN32_TEST_DIR})
add_test(NAME windows.no_runtime
         COMMAND no_runtime_probe $<TARGET_FILE:kavelo> ${CMAKE_CURRENT_BINARY_DIR}/no_runtime.log)
# The same program alone in a folder, without the loader DLL beside it.
set(KAVELO_LONE_PROGRAM ${CMAKE_BINARY_DIR}/lone-program/kavelo.exe)
add_custom_command(OUTPUT ${KAVELO_LONE_PROGRAM}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:kavelo> ${KAVELO_LONE_PROGRAM}
  DEPENDS kavelo)
add_custom_target(kavelo_lone_program ALL DEPENDS ${KAVELO_LONE_PROGRAM})
add_test(NAME windows.no_loader
         COMMAND no_runtime_probe ${KAVELO_LONE_PROGRAM} ${CMAKE_CURRENT_BINARY_DIR}/no_loader.log --loader-missing)
set_tests_properties(windows.no_runtime windows.no_loader PROPERTIES LABELS e2e TIMEOUT 300
                                                   FIXTURES_REQUIRED "wine;win32_desktop"
                                                   RESOURCE_LOCK win32_desktop)

# The installer: install, run, uninstall, in a Wine session of its own.
add_test(NAME windows.installer
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/installer_test.sh ${PROJECT_SOURCE_DIR}/scripts/wine-run
                 ${CMAKE_BINARY_DIR}/installer-test ${KAVELO_INSTALLER} $<TARGET_FILE:no_runtime_probe>
                 ${CMAKE_BINARY_DIR}/WebView2Loader.dll $<TARGET_FILE:webview2_standin> $<TARGET_FILE:instance_probe>)
set_tests_properties(windows.installer PROPERTIES LABELS e2e TIMEOUT 600)

# The WebView2 shell against a stand-in web view: stubs of the SDK's
# interfaces generated from its header, which the test's fakes complete.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(KAVELO_WEBVIEW2_STUBS ${CMAKE_BINARY_DIR}/generated/webview2_stubs.h)
add_custom_command(
  OUTPUT ${KAVELO_WEBVIEW2_STUBS}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/webview2_stubs.py
          ${KAVELO_WEBVIEW2_SDK}/build/native/include/WebView2.h ${KAVELO_WEBVIEW2_STUBS}
          ICoreWebView2Environment ICoreWebView2Controller ICoreWebView2 ICoreWebView2Settings
          ICoreWebView2WebMessageReceivedEventArgs ICoreWebView2WebResourceRequestedEventArgs
          ICoreWebView2WebResourceRequest ICoreWebView2WebResourceResponse ICoreWebView2NavigationStartingEventArgs
          ICoreWebView2ProcessFailedEventArgs ICoreWebView2ContentLoadingEventArgs
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/webview2_stubs.py ${KAVELO_WEBVIEW2_SDK}/build/native/include/WebView2.h
  COMMENT "Generating the WebView2 stubs for the tests"
  VERBATIM)
add_executable(win32_webview_shell_test ${CMAKE_CURRENT_LIST_DIR}/window_shell_test.cpp ${KAVELO_WEBVIEW2_STUBS})
target_include_directories(win32_webview_shell_test SYSTEM PRIVATE ${CMAKE_BINARY_DIR}/generated
                           ${KAVELO_WEBVIEW2_SHIM} ${KAVELO_WEBVIEW2_SDK}/build/native/include)
# The stubs name every parameter and use none.
target_compile_options(win32_webview_shell_test PRIVATE -Wno-unused-parameter)
target_link_libraries(win32_webview_shell_test PRIVATE kavelo_windows GTest::gtest GTest::gtest_main)
set_target_properties(win32_webview_shell_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KAVELO_WIN32_TEST_DIR})
add_test(NAME windows.win32_webview_shell COMMAND win32_webview_shell_test)
set_tests_properties(windows.win32_webview_shell PROPERTIES LABELS e2e TIMEOUT 300
                                                            FIXTURES_REQUIRED "wine;win32_desktop"
                                                            RESOURCE_LOCK win32_desktop)
