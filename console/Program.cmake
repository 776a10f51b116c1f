# The program Tessaly -> bin/Tessaly. It finds libQuaylink.so in ../lib ($ORIGIN RPATH)
# and its window templates in resources/ (platform/ui's ResourceDirectory).
file(GLOB CONSOLE_UI_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.cpp)
# The windows, shared by the program and the window tests.
add_library(tessaly_console_ui STATIC ${CONSOLE_UI_SOURCES})
target_link_libraries(tessaly_console_ui PUBLIC tessaly_console_logic tessaly_controls tessaly_ui tessaly_protocol
                      tessaly_remoteconfig)
if(TARGET Quaylink)
  target_link_libraries(tessaly_console_ui PUBLIC Quaylink)
endif()

add_executable(Tessaly ${CMAKE_CURRENT_SOURCE_DIR}/Main.cpp)
target_link_libraries(Tessaly PRIVATE tessaly_console_ui)
set_target_properties(Tessaly PROPERTIES
  BUILD_RPATH "$ORIGIN/../lib" INSTALL_RPATH "$ORIGIN/../lib" BUILD_WITH_INSTALL_RPATH ON)

# A fresh build gets a default settings file beside the program; an existing one stays.
add_custom_command(TARGET Tessaly POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DINI=$<TARGET_FILE_DIR:Tessaly>/DataCenter.ini
          -P ${CMAKE_CURRENT_SOURCE_DIR}/DefaultIni.cmake
  VERBATIM)
