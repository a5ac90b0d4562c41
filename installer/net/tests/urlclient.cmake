# Tests of the FTP and HTTP client and the URL layer (included by
# installer/net/CMakeLists.txt): in-process cases against scripted servers on
# loopback, and url-driver runs beside vsftpd, tinyproxy and a "user@host"
# FTP proxy inside private roots.
set(url_tests ${CMAKE_CURRENT_LIST_DIR})
add_executable(url-driver ${url_tests}/url_driver.cpp)
target_link_libraries(url-driver PRIVATE qninstaller)
set_target_properties(url-driver PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

qn_gtest(installer_url_test SOURCES ${url_tests}/url_test.cpp LIBS qninstaller qntestsupport
         LABELS installer TIMEOUT 300)
add_dependencies(installer_url_test url-driver)
qn_gtest(installer_url_servers_test SOURCES ${url_tests}/url_servers_test.cpp LIBS qntestsupport
         LABELS "installer;root;netns" TIMEOUT 300)
add_dependencies(installer_url_servers_test url-driver privroot)

qn_fuzz(installer_ftpreply_fuzz SOURCES ${url_tests}/ftpreply_fuzz.cpp LIBS qninstaller
        CORPUS ${url_tests}/corpus/ftpreply LABELS installer)
qn_fuzz(installer_url_fuzz SOURCES ${url_tests}/url_fuzz.cpp LIBS qninstaller
        CORPUS ${url_tests}/corpus/url LABELS installer)
