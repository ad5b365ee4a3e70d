# How UNSPOOLX.EXE is put together beyond compiling: the icon drawn from its
# pixel map, the module settings, and the post-link step that installs the DOS
# header and DOS program in front of the Windows header.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(UNSPOOL_ICON ${CMAKE_CURRENT_BINARY_DIR}/unspool.ico)
add_custom_command(OUTPUT ${UNSPOOL_ICON}
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/make_icon.py
          ${CMAKE_CURRENT_SOURCE_DIR}/ui/icon/spool.txt ${UNSPOOL_ICON}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/make_icon.py ${CMAKE_CURRENT_SOURCE_DIR}/ui/icon/spool.txt
  COMMENT "Drawing the program's icon")
target_sources(UNSPOOLX PRIVATE ${UNSPOOL_ICON})
set_source_files_properties(ui/unspool.rc PROPERTIES
  OBJECT_DEPENDS ${UNSPOOL_ICON}
  INCLUDE_DIRECTORIES ${CMAKE_CURRENT_BINARY_DIR})

# A Windows GUI program marked for Windows 3.10, with a 10 KiB stack and a
# 1 KiB heap (reserved and committed alike: a commit above the reserve would
# contradict it). -Xlinker keeps the comma of "reserve,commit" for ld.
target_link_options(UNSPOOLX PRIVATE
  -Wl,--subsystem,windows:3.10 -Wl,--stack,10240 "SHELL:-Xlinker --heap -Xlinker 1024,1024")

add_custom_command(TARGET UNSPOOLX POST_BUILD
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/postlink.py $<TARGET_FILE:UNSPOOLX>
  COMMENT "Installing the DOS header and DOS program")
# The step rewrites the linked file in place, so a change to it must link
# the EXE again for the step to run over a fresh image.
set_property(TARGET UNSPOOLX APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/tools/postlink.py)
