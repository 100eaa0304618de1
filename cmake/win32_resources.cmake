# The Windows module's resources: the icon and bitmap are drawn at build time by
# our own script into the build folder, and windres compiles the script with the
# templates, string table, manifest and version resource into the module.
enable_language(RC)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(ZUB_ART_DIR ${CMAKE_BINARY_DIR}/art)
add_custom_command(
  OUTPUT ${ZUB_ART_DIR}/zubsfx.ico ${ZUB_ART_DIR}/zubsfx.bmp
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/art/draw_art.py ${ZUB_ART_DIR}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/art/draw_art.py
  COMMENT "Drawing the module icon and bitmap")

set(ZUB_RC ${CMAKE_SOURCE_DIR}/src/ui/win32/zubsfx.rc)
set_source_files_properties(${ZUB_RC} PROPERTIES
  OBJECT_DEPENDS "${ZUB_GENERATED_DIR}/zub_version.h;${ZUB_ART_DIR}/zubsfx.ico;${ZUB_ART_DIR}/zubsfx.bmp;${CMAKE_SOURCE_DIR}/src/ui/win32/zubsfx.manifest;${CMAKE_SOURCE_DIR}/src/ui/win32/resource_ids.h")
target_sources(zubsfx PRIVATE ${ZUB_RC})
# windres looks for the files the script names in the include folders.
set(CMAKE_RC_FLAGS "${CMAKE_RC_FLAGS} -I${ZUB_ART_DIR} -I${CMAKE_SOURCE_DIR}/src/ui/win32 -I${CMAKE_SOURCE_DIR}/src -I${ZUB_GENERATED_DIR}")
